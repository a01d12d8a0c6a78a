#!/usr/bin/env bash
# package.sh SOURCE WORK: builds the Debian package as a user gets it (an
# optimised build without sanitizers in WORK/build, kept between runs), and
# checks it: its control fields, its files unpacked into a scratch root
# (check_tree.sh), the unpacked corvane-index on a real mailbox, and the
# unpacked corvane started on the offscreen platform, answering a second
# start while it runs.
set -euo pipefail
SOURCE="$(realpath -- "$1")" WORK="$2"
HERE="$(cd "$(dirname "$0")" && pwd)"
BUILD="$WORK/build"
mkdir -p "$WORK"

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF \
    -DCORVANE_TESTS=OFF >"$WORK/configure.log" 2>&1 || { cat "$WORK/configure.log"; exit 1; }
fi
cmake --build "$BUILD" >"$WORK/build.log" 2>&1 || { tail -n 60 "$WORK/build.log"; exit 1; }
rm -f "$BUILD"/corvane_*.deb
(cd "$BUILD" && cpack -G DEB >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; exit 1; }
debs=("$BUILD"/corvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no corvane_*.deb made"; exit 1; }
deb="${debs[0]}"
echo "package: $deb"

failed=0
bad() {
  echo "$*"
  failed=1
}

# The control fields: the dependencies dpkg-shlibdeps found, and no
# sanitizer runtime among them.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = corvane ] || bad "Package: $(field Package)"
depends="$(field Depends)"
echo "Depends: $depends"
for want in libc6 libqt6widgets6 liblockfile1 qt6-qpa-plugins; do
  grep -qE "(^|, )$want( |,|$)" <<<"$depends" || bad "Depends lacks $want"
done
grep -qE 'libasan|libubsan' <<<"$depends" && bad "Depends names a sanitizer runtime"

# What a Debian packager's check says: nothing, neither error nor warning
# (when lintian is installed).
if command -v lintian >/dev/null; then
  echo "lintian:"
  lintian --tag-display-limit 0 --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' ||
    true
  lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || bad "lintian finds errors or warnings"
fi
for want in "Provides: mail-reader" "Homepage: "; do
  dpkg-deb -I "$deb" control | grep -q "^$want" || bad "the control file has no $want"
done

ROOT="$(mktemp -d)"
RUN="$(mktemp -d)"
corvane_pid=
cleanup() {
  if [ -n "$corvane_pid" ] && kill -0 "$corvane_pid" 2>/dev/null; then
    kill "$corvane_pid" 2>/dev/null
    wait "$corvane_pid" 2>/dev/null || true
  fi
  rm -rf "$ROOT" "$RUN"
}
trap cleanup EXIT
dpkg -x "$deb" "$ROOT"
"$HERE/check_tree.sh" "$ROOT/usr" "$SOURCE" || failed=1
for program in corvane corvane-pad corvane-send corvane-view corvane-index; do
  ldd "$ROOT/usr/bin/$program" | grep -qE 'libasan|libubsan' && bad "$program is built with sanitizers"
  # The distribution's hardening: PIE, bound at start, stack protection.
  # (Read whole first: grep -q ending early would fail the pipe.)
  elf="$(readelf -hdlW "$ROOT/usr/bin/$program")" symbols="$(nm -D "$ROOT/usr/bin/$program")"
  grep -q 'DYN (' <<<"$elf" || bad "$program is not position-independent"
  grep -q 'BIND_NOW' <<<"$elf" || bad "$program is not bound at start"
  grep -q GNU_RELRO <<<"$elf" || bad "$program has no read-only relocations"
  grep -q __stack_chk_fail <<<"$symbols" || bad "$program has no stack protection"
done
if command -v hardening-check >/dev/null; then
  hardening-check "$ROOT"/usr/bin/* || true
fi

# corvane-index, as installed, on the real mailboxes: the lines of the one
# built beside the package (which finds its modules in the build tree).
count="$("$ROOT/usr/bin/corvane-index" "$SOURCE/tests/fixtures/notmuch-lkml.mbox" | tail -n 1)"
[ "$count" = "210 messages" ] || bad "corvane-index on notmuch-lkml.mbox: $count"
for mailbox in "$SOURCE"/tests/fixtures/*.mbox; do
  if ! cmp -s <("$ROOT/usr/bin/corvane-index" "$mailbox" 2>&1) <("$BUILD/bin/corvane-index" "$mailbox" 2>&1); then
    bad "the installed corvane-index lists $(basename "$mailbox") otherwise than the built one"
  fi
done

# corvane, as installed, on a demo-like profile whose mailbox is a real one.
"$SOURCE/scripts/demo-profile" "$RUN/demo" >/dev/null
cp "$SOURCE/tests/fixtures/notmuch-list.mbox" "$RUN/demo/mailbox"
mkdir -m 700 "$RUN/runtime"
export XDG_CONFIG_HOME="$RUN/demo/config" XDG_RUNTIME_DIR="$RUN/runtime" XDG_STATE_HOME="$RUN/state"
export QT_QPA_PLATFORM=offscreen PATH="$ROOT/usr/bin:$PATH" HOME="$RUN"
unset TEMP CORVANE_HELP_DIR CORVANE_PLATFORM
(cd "$RUN" && exec "$ROOT/usr/bin/corvane") >"$RUN/corvane.out" 2>&1 &
corvane_pid=$!

# Up means: its one-copy socket answers a second start's request, and it
# is still running a while later, having said nothing.
socket="$RUN/runtime/corvane/corvane.socket"
answered=no
for _ in $(seq 100); do
  kill -0 "$corvane_pid" 2>/dev/null || break
  if [ -S "$socket" ] && python3 - "$socket" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(2)
try:
    s.connect(sys.argv[1])
    s.sendall(b"show\n")
    reply = b""
    while not reply.endswith(b"\n"):
        got = s.recv(16)
        if not got:
            break
        reply += got
except OSError:
    sys.exit(1)
sys.exit(0 if reply == b"ok\n" else 1)
PY
  then
    answered=yes
    break
  fi
  sleep 0.1
done
[ "$answered" = yes ] || bad "the installed corvane did not come up (no answer on $socket)"
sleep 2
kill -0 "$corvane_pid" 2>/dev/null || bad "the installed corvane ended by itself"
# (The offscreen platform says that it cannot raise a window, which the
# request asks for.)
said="$(grep -v '^This plugin does not support raise()$' "$RUN/corvane.out" || true)"
if [ -n "$said" ]; then
  bad "the installed corvane said:"
  echo "$said"
fi
[ $failed -eq 0 ] && echo "the package installs and its programs run"
exit $failed
