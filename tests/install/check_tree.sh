#!/usr/bin/env bash
# check_tree.sh PREFIX SOURCE: checks an installed Corvane under PREFIX (a
# `cmake --install` prefix, or ROOT/usr of an unpacked package) against the
# source tree SOURCE.  Prints what is wrong; exits 1 if anything is.
set -uo pipefail
PREFIX="$(realpath -- "$1")" SOURCE="$2"
failed=0
bad() {
  echo "$*"
  failed=1
}
need() {
  [ -f "$PREFIX/$1" ] || bad "missing: $1"
}

programs=(corvane corvane-pad corvane-send corvane-index)
[ -d "$SOURCE/companions/view" ] && programs+=(corvane-view)
for program in "${programs[@]}"; do
  [ -x "$PREFIX/bin/$program" ] || bad "missing: bin/$program"
  need "share/man/man1/$program.1.gz"
done

# The libraries are private: in lib/corvane (lib/ARCH/corvane where the
# system has an architecture's directory), and nowhere public.
PRIVATE=lib/corvane
for dir in "$PREFIX"/lib/*/corvane; do
  [ -d "$dir" ] && PRIVATE=${dir#"$PREFIX"/}
done
need $PRIVATE/libcorvane-platform.so
need $PRIVATE/libfilsel.so
for lib in "$PREFIX"/lib/*.so* "$PREFIX"/lib/*/*.so* "$PREFIX"/lib/*/*/*.so*; do
  [ -e "$lib" ] || continue
  case "$lib" in "$PREFIX/$PRIVATE"/*) ;; *) bad "a library in a public directory: ${lib#"$PREFIX"/}" ;; esac
done
# Every installed program and library finds its libraries, ours in the tree.
private=()
for lib in "$PREFIX/$PRIVATE"/*.so; do
  [ -e "$lib" ] && private+=("${lib#"$PREFIX"/}")
done
for file in "${programs[@]/#/bin/}" "${private[@]}"; do
  [ -e "$PREFIX/$file" ] || continue
  deps=$(ldd "$PREFIX/$file" 2>&1)
  if grep -q 'not found' <<<"$deps"; then
    bad "$file: a library is not found: $(grep 'not found' <<<"$deps" | tr -s ' \t' ' ')"
  fi
  while read -r found; do
    case "$(realpath -m -- "$found")" in
      "$PREFIX/$PRIVATE"/*) ;;
      *) bad "$file: uses $found, outside the installed tree" ;;
    esac
  done < <(sed -nE 's@^\s*lib(corvane-platform|filsel)\.so => (/\S+).*@\2@p' <<<"$deps")
done

# Every RUNPATH names a directory of the installed tree that is there.
for file in "$PREFIX"/bin/* "$PREFIX/$PRIVATE"/*.so; do
  [ -f "$file" ] || continue
  runpath=$(readelf -d "$file" 2>/dev/null | sed -nE 's/.*\((RUNPATH|RPATH)\).*\[(.*)\]/\2/p')
  IFS=: read -ra dirs <<<"$runpath"
  for dir in "${dirs[@]}"; do
    resolved=${dir//\$ORIGIN/$(dirname "$file")}
    [ -d "$resolved" ] || bad "${file#"$PREFIX"/}: its RUNPATH $dir names no directory"
  done
done

# The MIME decoder's modules, loaded by the programs from the private
# directory: the installed pager decodes with them.
if [ -d "$SOURCE/mime" ]; then
  need $PRIVATE/libcorvane-mime-gmime.so
  need $PRIVATE/libcorvane-mime-html.so
fi
if [ -x "$PREFIX/bin/corvane-view" ]; then
  probe="$(mktemp -d)"
  printf 'MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n\nPHA+aGk8L3A+\n' >"$probe/probe.eml"
  if ! LD_LIBRARY_PATH= "$PREFIX/bin/corvane-view" --text "$probe/probe.eml" 2>&1 |
       cmp -s - <(printf 'Subject: Gr\303\274\303\237e\n\nhi\n'); then
    bad "corvane-view: the installed decoder is not used"
  fi
  rm -rf "$probe"
fi

# The help: every page its keys name.
need share/corvane/help/index.html
need share/corvane/help/keys
if [ -f "$PREFIX/share/corvane/help/keys" ]; then
  while IFS=$'\t' read -r _ page; do
    need "share/corvane/help/$page"
  done <"$PREFIX/share/corvane/help/keys"
fi

# The desktop entry starts the program by its name with the link it is
# handed, shows the icon, and takes mailto: links.
desktop="$PREFIX/share/applications/org.corvane.Corvane.desktop"
if [ -f "$desktop" ]; then
  grep -qx 'Type=Application' "$desktop" || bad "desktop entry: no Type=Application"
  grep -qx 'Exec=corvane %u' "$desktop" || bad "desktop entry: no Exec=corvane %u"
  grep -qx 'Icon=corvane' "$desktop" || bad "desktop entry: no Icon=corvane"
  grep -qx 'MimeType=x-scheme-handler/mailto;' "$desktop" || bad "desktop entry: not the mailto: handler"
else
  bad "missing: share/applications/org.corvane.Corvane.desktop"
fi

# One icon: the launcher's is the main window's picture.
for size in 32 64 128; do
  icon="share/icons/hicolor/${size}x${size}/apps/corvane.png"
  need "$icon"
  [ -f "$PREFIX/$icon" ] || continue
  got=$(identify -format '%wx%h' "$PREFIX/$icon" 2>&1)
  [ "$got" = "${size}x${size}" ] || bad "$icon is $got"
done
if [ -f "$PREFIX/share/icons/hicolor/32x32/apps/corvane.png" ]; then
  window=$(mktemp -d)
  "$SOURCE/scripts/launcher-icon" "$window" || bad "launcher-icon failed"
  differ=$(compare -metric AE "$window/corvane-32.png" "$PREFIX/share/icons/hicolor/32x32/apps/corvane.png" null: 2>&1)
  [ "$differ" = "0" ] || bad "the launcher's icon is not the window's picture ($differ pixels differ)"
  rm -rf "$window"
fi

# AppStream metainfo that the validator takes, naming the desktop entry.
metainfo="$PREFIX/share/metainfo/org.corvane.Corvane.metainfo.xml"
if [ -f "$metainfo" ]; then
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" >/dev/null 2>&1 ||
      bad "metainfo: $(appstreamcli validate --no-net "$metainfo" 2>&1)"
  fi
  grep -q '<launchable type="desktop-id">org.corvane.Corvane.desktop</launchable>' "$metainfo" ||
    bad "metainfo: does not launch org.corvane.Corvane.desktop"
else
  bad "missing: share/metainfo/org.corvane.Corvane.metainfo.xml"
fi

# Manual pages that man reads without a warning.
for page in "$PREFIX"/share/man/man1/*.1.gz; do
  [ -e "$page" ] || continue
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || bad "${page#"$PREFIX"/}: $warnings"
done

need share/doc/corvane/copyright
need share/doc/corvane/changelog.gz
if [ -f "$PREFIX/share/doc/corvane/copyright" ]; then
  grep -qx 'License: GPL-3+' "$PREFIX/share/doc/corvane/copyright" || bad "copyright: not the GPL"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$PREFIX/share/doc/corvane/copyright" || bad "copyright: not in the machine-readable form"
fi
exit $failed
