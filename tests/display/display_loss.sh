#!/usr/bin/env bash
# The display goes away under a running corvane (the X server is killed):
# the program ends with status 1 and no crash, leaves nothing in its runtime
# directory, and a commit it was in the middle of is finished or kept by the
# next start.
#   display_loss.sh CORVANE GENMBOX
set -uo pipefail
CORVANE=$1
GENMBOX=$2
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
WORK=$(mktemp -d)
CPID=""
cleanup() {
  [ -n "$CPID" ] && kill -9 "$CPID" 2>/dev/null
  [ -n "$XPID" ] && end_display
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/home" "$WORK/run" "$WORK/config/corvane" "$WORK/state"
chmod 700 "$WORK/run"
fail() { echo "FAIL: $*"; echo "--- corvane's stderr:"; cat "$WORK/err" 2>/dev/null; exit 1; }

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

start_corvane() {
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" \
    XDG_CONFIG_HOME="$WORK/config" XDG_STATE_HOME="$WORK/state" DISPLAY=":$DISPLAYNUM" \
    "$CORVANE" >"$WORK/out" 2>"$WORK/err" &
  CPID=$!
  WINDOW=""
  for _ in $(seq 300); do
    WINDOW=$(DISPLAY=":$DISPLAYNUM" xdotool search --onlyvisible --class corvane 2>/dev/null | head -n 1)
    [ -n "$WINDOW" ] && [ -S "$WORK/run/corvane/corvane-x_$DISPLAYNUM.socket" ] && return 0
    kill -0 "$CPID" 2>/dev/null || fail "corvane ended before its window showed"
    sleep 0.1
  done
  fail "corvane's window did not show"
}

# Waits until the program has done what it was doing (indexing a large
# mailbox): its processor time stops growing.
wait_idle() {
  local last="" now
  for _ in $(seq 600); do
    now=$(awk '{print $14 + $15}' "/proc/$CPID/stat" 2>/dev/null) || return 0
    [ "$now" = "$last" ] && return 0
    last=$now
    sleep 0.5
  done
}

# Ends the display; corvane must end by itself, with status 1 (or 0 when it
# was ending anyway and got there first).
kill_display_and_wait() {
  local allowed=${1:-1}
  end_display
  local status=""
  for _ in $(seq 600); do
    if ! kill -0 "$CPID" 2>/dev/null; then
      wait "$CPID"
      status=$?
      break
    fi
    sleep 0.1
  done
  [ -n "$status" ] || fail "corvane still runs 60 s after its display went away"
  CPID=""
  grep -q 'AddressSanitizer\|Segmentation\|runtime error' "$WORK/err" && fail "a crash at the end"
  if [ "$status" -eq 1 ]; then
    grep -q "corvane: the connection to the display :$DISPLAYNUM was lost" "$WORK/err" ||
      fail "stderr does not say why the program ended"
  elif [ "$status" -ne 0 ] || [ "$allowed" != "0or1" ]; then
    fail "exit status $status after the display went away"
  else
    echo "(the program ended by itself before it saw the display go)"
  fi
  local left
  left=$(ls -A "$WORK/run/corvane" 2>/dev/null)
  [ -z "$left" ] || fail "left in the runtime directory: $left"
}

# 1. An idle window.
python3 "$GENMBOX" --messages 200 "$WORK/mailbox" >/dev/null || fail "genmbox"
start_display
start_corvane
kill_display_and_wait
echo "ok: idle window"

# 2. In the middle of a commit of a large mailbox: the first message marked
# deleted, so that the whole file is written again.
python3 "$GENMBOX" --messages "${CORVANE_DISPLAY_LOSS_MESSAGES:-60000}" "$WORK/mailbox" >/dev/null || fail "genmbox"
cp "$WORK/mailbox" "$WORK/old"
python3 - "$WORK/old" "$WORK/new" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
second = data.index(b'\n\nFrom ') + 2
open(sys.argv[2], 'wb').write(data[second:])
PY
start_display
start_corvane
wait_idle
export DISPLAY=":$DISPLAYNUM"
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
# A click on the first line of the list selects message 1 and gives the
# list the keyboard.
xdotool mousemove --window "$WINDOW" 120 52 click 1
sleep 0.3
xdotool key Delete
[ -n "${DEBUG_SHOTS:-}" ] && import -window root "$DEBUG_SHOTS/after-delete.png"
sleep 0.3
xdotool key alt+F4
# The close question ("Save modifications?") takes Enter as its Yes.
for _ in $(seq 50); do
  [ "$(xdotool search --onlyvisible --class corvane 2>/dev/null | wc -l)" -gt 1 ] && break
  sleep 0.1
done
xdotool key Return
# The commit writes its private copy first: end the display while it does.
for _ in $(seq 200); do
  ls "$WORK/state/corvane/"* >/dev/null 2>&1 && break
  sleep 0.05
done
unset DISPLAY
kill_display_and_wait 0or1
echo "ok: display lost during the commit"

# The next start (on a new display) finishes or keeps the commit.
start_display
start_corvane
kill "$CPID"
wait "$CPID" 2>/dev/null
CPID=""
if cmp -s "$WORK/mailbox" "$WORK/old"; then
  echo "ok: the mailbox is as it was"
elif cmp -s "$WORK/mailbox" "$WORK/new"; then
  echo "ok: the commit was finished"
else
  fail "the mailbox is neither the old nor the committed one ($(stat -c %s "$WORK/mailbox") bytes)"
fi
exit 0
