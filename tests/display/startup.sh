#!/usr/bin/env bash
# Startup notification on an X server of its own: a launcher's busy cursor
# stops when corvane shows its window, and when a second start hands over
# to the first copy, which then comes forward as of the second launch's
# time (the window manager's rule against windows that steal the focus).
#   startup.sh CORVANE STARTUP_LISTEN
set -uo pipefail
CORVANE=$1
LISTEN=$2
for tool in Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  [ -n "$XPID" ] && end_display
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- what the root window heard:"; cat "$WORK/heard" 2>/dev/null
  for f in "$WORK"/*.err; do [ -s "$f" ] && { echo "--- $f"; head -n 40 "$f"; }; done
  exit 1
}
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

# What the system's X and D-Bus libraries keep to the end is not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

# Waits up to 10 s for a line of the root window's log.
heard() {
  for _ in $(seq 100); do
    grep -qxF "$1" "$WORK/heard" && return 0
    sleep 0.1
  done
  return 1
}

run_corvane() {  # NAME STARTUP_ID: starts corvane in the background
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u XDG_ACTIVATION_TOKEN HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" \
    XDG_CONFIG_HOME="$WORK/config" XDG_STATE_HOME="$WORK/state" DISPLAY=":$DISPLAYNUM" DESKTOP_STARTUP_ID="$2" \
    "$CORVANE" >"$WORK/$1.out" 2>"$WORK/$1.err" &
  LAST=$!
  PIDS+=("$LAST")
}

# Far from display_loss.sh's numbers: the two may run at the same time.
start_display 430 520
export DISPLAY=":$DISPLAYNUM"
# There is no window manager: the root says that one takes activation
# requests, so that they are sent (Qt sets the focus itself otherwise).
"$LISTEN" --claim-active >"$WORK/heard" 2>"$WORK/listen.err" &
PIDS+=("$!")
heard ready || fail "the listener did not start"

# The first start ends its own startup as its window shows.
FIRST_ID="corvane-first-$$_TIME123"
run_corvane first "$FIRST_ID"
FIRST=$LAST
WINDOW=""
for _ in $(seq 300); do
  WINDOW=$(xdotool search --onlyvisible --class corvane 2>/dev/null | head -n 1)
  [ -n "$WINDOW" ] && [ -S "$WORK/run/corvane/corvane-x_$DISPLAYNUM.socket" ] && break
  kill -0 "$FIRST" 2>/dev/null || fail "corvane ended before its window showed"
  sleep 0.1
done
[ -n "$WINDOW" ] || fail "corvane's window did not show"
heard "startup remove: ID=$FIRST_ID" || fail "the first start did not end its startup"
echo "ok: the first start ends its startup"

# A second start: its startup is ended for it, once, and the first copy's
# window is asked for as of the second launch's time, which is also the
# window's user time.
LAUNCH=2000000000
SECOND_ID="corvane-second-$$_TIME$LAUNCH"
run_corvane second "$SECOND_ID"
SECOND=$LAST
wait "$SECOND"
status=$?
[ "$status" -eq 0 ] || fail "the second start ended with $status"
heard "startup remove: ID=$SECOND_ID" || fail "the second start's startup was not ended"
heard "$(printf 'activate 0x%x %s' "$WINDOW" "$LAUNCH")" ||
  fail "the first copy's window was not activated as of the second launch"
time=$(xprop -id "$WINDOW" _NET_WM_USER_TIME | sed -n 's/.* = //p')
[ "$time" = "$LAUNCH" ] || fail "the window's user time is '$time', not the launch's $LAUNCH"
sleep 0.5
removed=$(grep -cxF "startup remove: ID=$SECOND_ID" "$WORK/heard")
[ "$removed" -eq 1 ] || fail "the second start's startup was ended $removed times"
kill -0 "$FIRST" 2>/dev/null || fail "the first copy ended"
for f in first second; do
  [ -s "$WORK/$f.err" ] && fail "the $f start wrote to stderr"
done
echo "ok: a second start's startup ends, and the first copy comes forward as of its launch"

# Under a real window manager (openbox, when installed) a second start
# brings back a first copy that the user minimized, and gives it the focus.
if ! command -v openbox >/dev/null; then
  echo "(openbox is not installed: no run under a window manager)"
  exit 0
fi
kill -9 "$FIRST" 2>/dev/null
wait "$FIRST" 2>/dev/null
end_display
rm -rf "$WORK/run/corvane"
start_display 430 520
export DISPLAY=":$DISPLAYNUM"
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
PIDS+=("$!")
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
run_corvane first-wm "corvane-first-wm-$$_TIME1"
FIRST=$LAST
WINDOW=""
for _ in $(seq 300); do
  WINDOW=$(xdotool search --onlyvisible --class corvane 2>/dev/null | head -n 1)
  [ -n "$WINDOW" ] && [ -S "$WORK/run/corvane/corvane-x_$DISPLAYNUM.socket" ] && break
  kill -0 "$FIRST" 2>/dev/null || fail "corvane ended before its window showed (under openbox)"
  sleep 0.1
done
[ -n "$WINDOW" ] || fail "corvane's window did not show under openbox"
state() { xprop -id "$WINDOW" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
xdotool windowminimize --sync "$WINDOW"
[ "$(state)" = Iconic ] || fail "the window manager did not minimize the window ($(state))"
run_corvane second-wm "corvane-second-wm-$$_TIME$LAUNCH"
wait "$LAST" || fail "the second start under openbox ended with $?"
for _ in $(seq 50); do
  [ "$(state)" = Normal ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$WINDOW" ] && break
  sleep 0.1
done
[ "$(state)" = Normal ] || fail "the minimized first copy was not brought back ($(state))"
[ "$(xdotool getactivewindow 2>/dev/null)" = "$WINDOW" ] || fail "the first copy's window is not the active one"
# The launch's time is the window's user time last of all (Qt, which
# activates the window again as it is mapped, uses its own older one).
sleep 0.5
timewin=$(xprop -id "$WINDOW" _NET_WM_USER_TIME_WINDOW 2>/dev/null | sed -n 's/.*window id # //p')
time=$(xprop -id "${timewin:-$WINDOW}" _NET_WM_USER_TIME | sed -n 's/.* = //p')
[ "$time" = "$LAUNCH" ] || fail "the window's user time is '$time' after it came back, not the launch's $LAUNCH"
echo "ok: under a window manager a second start brings a minimized first copy back"
exit 0
