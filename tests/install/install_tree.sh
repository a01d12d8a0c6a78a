#!/usr/bin/env bash
# install_tree.sh BUILD BINDIR LIBDIR DATADIR: installs BUILD into a fresh
# prefix and checks the tree.
set -euo pipefail
BUILD="$1" BINDIR="$2" LIBDIR="$3" DATADIR="$4"
PREFIX="$(mktemp -d)"
trap 'rm -rf "$PREFIX"' EXIT

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null

failed=0
need() {
  if [ ! -f "$PREFIX/$1" ]; then
    echo "missing: $1"
    failed=1
  fi
}
for program in corvane corvane-pad corvane-send corvane-view; do need "$BINDIR/$program"; done
need "$LIBDIR/libcorvane-platform.so"
need "$LIBDIR/libfilsel.so"
need "$LIBDIR/libcorvane-mime-gmime.so"
need "$LIBDIR/libcorvane-mime-html.so"
need "$DATADIR/corvane/help/index.html"
need "$DATADIR/corvane/help/keys"
while IFS=$'\t' read -r key page; do
  need "$DATADIR/corvane/help/$page"
done <"$PREFIX/$DATADIR/corvane/help/keys"
need "$DATADIR/applications/corvane.desktop"
need "$DATADIR/icons/hicolor/48x48/apps/corvane.png"

# The desktop entry starts the program by its name and shows the icon.
desktop="$PREFIX/$DATADIR/applications/corvane.desktop"
grep -qx 'Exec=corvane' "$desktop" || { echo "desktop entry: no Exec=corvane"; failed=1; }
grep -qx 'Icon=corvane' "$desktop" || { echo "desktop entry: no Icon=corvane"; failed=1; }
grep -qx 'Type=Application' "$desktop" || { echo "desktop entry: no Type"; failed=1; }

# Installed programs find the layer and the library in the installed tree.
for program in corvane corvane-pad; do
  if ldd "$PREFIX/$BINDIR/$program" | grep -q 'not found'; then
    echo "$program: a library is not found"
    failed=1
  fi
  if ldd "$PREFIX/$BINDIR/$program" | grep -E 'lib(corvane-platform|filsel)\.so' | grep -qv "$PREFIX"; then
    echo "$program: uses a library outside the installed tree"
    failed=1
  fi
done
# The installed pager loads its MIME decoder from the installed tree.
printf 'MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n\nPHA+aGk8L3A+\n' >"$PREFIX/probe.eml"
if ! LD_LIBRARY_PATH= "$PREFIX/$BINDIR/corvane-view" --text "$PREFIX/probe.eml" 2>&1 | cmp -s - <(printf 'Subject: Gr\303\274\303\237e\n\nhi\n'); then
  echo "corvane-view: the installed decoder is not used"
  failed=1
fi
exit $failed
