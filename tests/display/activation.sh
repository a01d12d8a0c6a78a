#!/usr/bin/env bash
# A second start brings the first copy forward under a compositor that
# takes activation requests (sway, headless): the token the launcher gave
# the second start reaches the first copy, which activates its window with
# it, and the compositor gives it the focus back.  Without a token the
# compositor keeps the focus where it is, which shows that the token is
# what does it.
#   activation.sh CORVANE
set -uo pipefail
CORVANE=$1
HERE=$(dirname "${BASH_SOURCE[0]}")
for tool in sway swaymsg python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
ls /usr/lib/*/qt6/plugins/platforms/libqwayland*.so >/dev/null 2>&1 ||
  { echo "SKIP: Qt's Wayland plugin is not installed"; exit 77; }

WORK=$(mktemp -d)
# sway refuses to run as root: there it runs as nobody, in a directory of
# that user's (the test, as root, may still use its sockets).
SWAYDIR=$(mktemp -d)
AS=()
if [ "$(id -u)" -eq 0 ]; then
  AS=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
SPID=""
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  [ -n "$SPID" ] && kill -9 "$SPID" 2>/dev/null
  rm -rf "$WORK" "$SWAYDIR"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$WORK"/*.err; do [ -s "$f" ] && { echo "--- $f"; grep -v '^\[' "$f" | head -n 40; }; done
  echo "--- sway:"; tail -n 20 "$SWAYDIR/sway.log"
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
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

# An activation request moves the focus (sway's own default only marks
# the window urgent).
cat >"$SWAYDIR/config" <<'CONFIG'
xwayland disable
focus_on_window_activation focus
CONFIG
[ ${#AS[@]} -gt 0 ] && chown -R 65534:65534 "$SWAYDIR"
env -i PATH="$PATH" HOME="$SWAYDIR" XDG_RUNTIME_DIR="$SWAYDIR" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
  WLR_RENDERER=pixman "${AS[@]}" sway -c "$SWAYDIR/config" >"$SWAYDIR/sway.log" 2>&1 &
SPID=$!
SOCKET="" IPC=""
for _ in $(seq 100); do
  SOCKET=$(ls "$SWAYDIR"/wayland-[0-9]* 2>/dev/null | grep -v '\.lock$' | head -n 1)
  IPC=$(ls "$SWAYDIR"/sway-ipc.*.sock 2>/dev/null | head -n 1)
  [ -S "$SOCKET" ] && [ -S "$IPC" ] && break
  kill -0 "$SPID" 2>/dev/null || break
  sleep 0.1
done
[ -S "$SOCKET" ] && [ -S "$IPC" ] || { echo "SKIP: sway did not start"; tail -n 5 "$SWAYDIR/sway.log"; exit 77; }

# What has the keyboard focus: the app id of the window, or the workspace.
focused() {
  swaymsg -s "$IPC" -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("focused"):
        print(node.get("app_id") or "workspace %s" % node.get("name"))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}

run_corvane() {  # NAME [ENV=VALUE...]: starts corvane in the background
  local name=$1
  shift
  env -u DISPLAY -u XDG_ACTIVATION_TOKEN -u DESKTOP_STARTUP_ID QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$SOCKET" \
    XDG_RUNTIME_DIR="$WORK/run" HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_STATE_HOME="$WORK/state" \
    "$@" "$CORVANE" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  LAST=$!
  PIDS+=("$LAST")
}

run_corvane first WAYLAND_DEBUG=client
FIRST=$LAST
for _ in $(seq 200); do
  [ -S "$WORK/run/corvane/corvane-wayland-$(basename "$SOCKET").socket" ] && [ "$(focused)" = org.corvane.Corvane ] && break
  kill -0 "$FIRST" 2>/dev/null || fail "the first copy ended"
  sleep 0.1
done
[ "$(focused)" = org.corvane.Corvane ] || fail "the first copy's window did not get the focus"

# The user goes to another workspace; corvane is started again from there.
second_start() {  # NAME [ENV=VALUE...]
  swaymsg -s "$IPC" workspace 2 >/dev/null
  [ "$(focused)" = "workspace 2" ] || fail "the focus did not move away"
  run_corvane "$@"
  wait "$LAST"
  local status=$?
  [ "$status" -eq 0 ] || fail "the second start ($1) ended with $status"
  kill -0 "$FIRST" 2>/dev/null || fail "the first copy ended"
}

second_start untokened
sleep 1
[ "$(focused)" = "workspace 2" ] || fail "without a token the focus went to '$(focused)'"
echo "ok: without a token the focus stays"

TOKEN=$(python3 "$HERE/activation_token.py" "$SOCKET" org.corvane.Corvane) || fail "no token from the compositor"
second_start tokened XDG_ACTIVATION_TOKEN="$TOKEN"
for _ in $(seq 50); do
  [ "$(focused)" = org.corvane.Corvane ] && break
  sleep 0.1
done
grep -q "xdg_activation_v1@[0-9]*\.activate(\"$TOKEN\", wl_surface@[0-9]*)" "$WORK/first.err" ||
  fail "the first copy did not activate its window with the second start's token"
[ "$(focused)" = org.corvane.Corvane ] || fail "the focus is on '$(focused)', not on the first copy"
for f in untokened tokened; do
  [ -s "$WORK/$f.err" ] && fail "the $f start wrote to stderr"
done
echo "ok: with the launcher's token the first copy comes forward"
exit 0
