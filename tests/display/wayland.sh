#!/usr/bin/env bash
# corvane on a Wayland compositor of its own (a headless weston): the window
# carries the desktop entry's name as its app id, nothing is warned about on
# stderr, a second start is answered by the first copy, and the end of the
# compositor ends the program cleanly.
#   wayland.sh CORVANE MINIMIZE_PROBE
set -uo pipefail
CORVANE=$1
PROBE=$2
command -v weston >/dev/null || { echo "SKIP: weston is not installed"; exit 77; }
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
  ls /usr/lib/*/qt6/plugins/platforms/libqwayland*.so >/dev/null 2>&1 ||
  { echo "SKIP: Qt's Wayland plugin is not installed"; exit 77; }

WORK=$(mktemp -d)
WPID=""
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  [ -n "$WPID" ] && kill -9 "$WPID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$WORK"/*.err; do echo "--- $f"; grep -v '^\[' "$f" | head -n 40; done; exit 1; }
mkdir -p "$WORK/run" "$WORK/home" "$WORK/config/corvane" "$WORK/state"
chmod 700 "$WORK/run"
printf 'From ann@example.org Thu Dec 31 10:00:00 2026\nFrom: Ann <ann@example.org>\nSubject: hello\n\nbody\n' >"$WORK/mailbox"
cat >"$WORK/config/corvane/corvane.ini" <<INI
[Corvane]
USER=Ann
MAILER=corvane-send
AUTO CHECK=No
PROMPT=Yes
INTERVAL=5
[Ann]
MAILBOX=$WORK/mailbox
REAL NAME=Ann
PAGER=corvane-view
EDITOR=corvane-pad
[Users]
Ann= 
INI

# What the system's Wayland and Qt libraries keep to the end is not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

SOCKET=corvane-test-$$
XDG_RUNTIME_DIR="$WORK/run" weston --backend=headless-backend.so --socket="$SOCKET" --idle-time=0 \
  >"$WORK/weston.log" 2>&1 &
WPID=$!
for _ in $(seq 100); do [ -S "$WORK/run/$SOCKET" ] && break; sleep 0.1; done
[ -S "$WORK/run/$SOCKET" ] || { echo "SKIP: weston did not start"; cat "$WORK/weston.log"; exit 77; }

run_corvane() {  # NAME [ENV=VALUE...]: starts corvane in the background
  local name=$1
  shift
  env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$SOCKET" XDG_RUNTIME_DIR="$WORK/run" HOME="$WORK/home" \
    XDG_CONFIG_HOME="$WORK/config" XDG_STATE_HOME="$WORK/state" "$@" "$CORVANE" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  LAST=$!
  PIDS+=("$LAST")
}

# The app id, read off the protocol the program speaks.
run_corvane traced WAYLAND_DEBUG=client
for _ in $(seq 200); do grep -q 'set_app_id' "$WORK/traced.err" && break; sleep 0.1; done
grep -o 'xdg_toplevel@[0-9]*\.set_app_id("[^"]*")' "$WORK/traced.err" | sort -u >"$WORK/ids"
[ -s "$WORK/ids" ] || fail "no window asked for an app id"
grep -v '"org.corvane.Corvane"' "$WORK/ids" && fail "a window with another app id"
kill "$LAST"; wait "$LAST" 2>/dev/null
echo "ok: app id org.corvane.Corvane"

# A box has a title bar with its caption: its window is larger than what
# it asked for by the frame that Qt draws around it.  A mailbox that is a
# directory brings one up at the start.
mkdir "$WORK/folder"
sed "s|^MAILBOX=.*|MAILBOX=$WORK/folder|" "$WORK/config/corvane/corvane.ini" >"$WORK/boxed.ini"
mkdir -p "$WORK/boxed/corvane"
mv "$WORK/boxed.ini" "$WORK/boxed/corvane/corvane.ini"
run_corvane boxed WAYLAND_DEBUG=client XDG_CONFIG_HOME="$WORK/boxed"
for _ in $(seq 200); do grep -q 'set_title("Error")' "$WORK/boxed.err" && break; sleep 0.1; done
sleep 1
kill "$LAST"; wait "$LAST" 2>/dev/null
python3 - "$WORK/boxed.err" <<'PY' || fail "the box has no title bar"
import re, sys
trace = open(sys.argv[1], errors="replace").read()
top = re.search(r'xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)(?:(?!get_toplevel).)*?xdg_toplevel@\2\.set_title\("Error"\)', trace, re.S)
if not top: sys.exit("no box")
surface, toplevel = top.groups()
low = re.findall(r'xdg_toplevel@%s\.set_min_size\((\d+), (\d+)\)' % toplevel, trace)
geometry = re.findall(r'xdg_surface@%s\.set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\)' % surface, trace)
if not low or not geometry: sys.exit("no sizes")
if int(geometry[-1][1]) <= int(low[-1][1]): sys.exit("window %sx%s, content %sx%s" % (geometry[-1] + low[-1]))
PY
echo "ok: the box shows its caption"

# A dialog and a box minimized from Qt's own title bar (which has the
# button whatever the window asks for) come back as new windows: the
# compositor hid them, and the program would wait for an answer nobody
# can give.
env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$SOCKET" XDG_RUNTIME_DIR="$WORK/run" HOME="$WORK/home" \
  WAYLAND_DEBUG=client timeout 60 "$PROBE" >"$WORK/probe.out" 2>"$WORK/probe.trace"
status=$?
[ "$status" -eq 0 ] || fail "the minimize probe ended with $status: $(cat "$WORK/probe.out")"
python3 - "$WORK/probe.trace" <<'PY' || fail "a minimized window did not come back as a new one"
import re, sys
trace = open(sys.argv[1], errors="replace").read()
for title in ("Mail", "Box"):
    tops = re.findall(r'xdg_toplevel@(\d+)\.set_title\("%s"\)' % title, trace)
    minimized = [t for t in tops if "xdg_toplevel@%s.set_minimized()" % t in trace]
    if not minimized:
        sys.exit("%s was not minimized" % title)
    after = trace.index("xdg_toplevel@%s.set_minimized()" % minimized[0])
    if not re.search(r'xdg_toplevel@\d+\.set_title\("%s"\)' % title, trace[after:]):
        sys.exit("%s did not come back" % title)
PY
echo "ok: a minimized dialog and box come back"

# Warnings: none, from the first start to the second copy's request.
run_corvane first
FIRST=$LAST
for _ in $(seq 200); do [ -S "$WORK/run/corvane/corvane-wayland-$SOCKET.socket" ] && break; sleep 0.1; done
[ -S "$WORK/run/corvane/corvane-wayland-$SOCKET.socket" ] || fail "the first copy does not listen"
sleep 1
run_corvane second XDG_ACTIVATION_TOKEN=token-from-the-launcher
SECOND=$LAST
wait "$SECOND"
status=$?
[ "$status" -eq 0 ] || fail "the second start ended with $status"
kill -0 "$FIRST" 2>/dev/null || fail "the first copy ended"
for f in first second; do
  [ -s "$WORK/$f.err" ] && fail "the $f copy wrote to stderr: $(head -c 400 "$WORK/$f.err")"
done
echo "ok: a second start answered, no warnings"

# The compositor goes away.
kill -9 "$WPID"; wait "$WPID" 2>/dev/null; WPID=""
status=""
for _ in $(seq 300); do
  if ! kill -0 "$FIRST" 2>/dev/null; then wait "$FIRST"; status=$?; break; fi
  sleep 0.1
done
[ "$status" = 1 ] || fail "exit status '$status' after the compositor went away, not 1"
grep -q 'AddressSanitizer\|Segmentation\|runtime error' "$WORK/first.err" && fail "a crash at the end"
left=$(ls -A "$WORK/run/corvane" 2>/dev/null)
[ -z "$left" ] || fail "left in the runtime directory: $left"
echo "ok: the end of the compositor ends the program with 1"
