#!/usr/bin/env bash
# One copy per user and display, with real X servers: the same user runs
# corvane on two Xvfb displays and each shows its own window; a later start
# on the first display shows that display's copy and ends with 0, and the
# mailto: link it brings opens the Mail dialog on that display only.
set -u
BIN="$1"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
WORK="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

free_display() {
  for n in $(seq "$1" 250); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then echo "$n"; return; fi
  done
}
start_x() {
  Xvfb ":$1" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$1" ] && return 0; sleep 0.1; done
  echo "FAIL: Xvfb :$1 did not start"; exit 1
}
# The windows of that display with that exact title.
windows() { DISPLAY=":$1" xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | wc -l; }
wait_window() {
  for _ in $(seq 150); do [ "$(windows "$1" "$2")" -ge 1 ] && return 0; sleep 0.1; done
  return 1
}

A=$(free_display 60); start_x "$A"
B=$(free_display $((A + 1))); start_x "$B"

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/run" XDG_STATE_HOME="$WORK/state"
export TEMP="$WORK/temp" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_CONFIG_HOME/corvane" "$TEMP" && mkdir -m 700 "$XDG_RUNTIME_DIR"
cat >"$WORK/mbox" <<'END'
From ann@example.org Mon Jan  6 14:05:09 1992
From: Ann <ann@example.org>
Subject: Hello

Hi.
END
printf '[Corvane]\nUSER=ann\n[ann]\nMAILBOX=%s\n' "$WORK/mbox" >"$XDG_CONFIG_HOME/corvane/corvane.ini"

DISPLAY=":$A" "$BIN/corvane" >"$WORK/a.out" 2>&1 &
pids+=($!); first_a=$!
wait_window "$A" Corvane || fail "no window on :$A ($(cat "$WORK/a.out"))"
DISPLAY=":$B" "$BIN/corvane" >"$WORK/b.out" 2>&1 &
pids+=($!); first_b=$!
wait_window "$B" Corvane || fail "no window on :$B: the copy on :$A kept it from starting ($(cat "$WORK/b.out"))"
kill -0 "$first_b" 2>/dev/null || fail "the copy on :$B ended"
[ "$(windows "$A" Corvane)" -eq 1 ] || fail ":$A shows $(windows "$A" Corvane) main windows"

# A later start on :A (another screen of it) hands its link to :A's copy.
DISPLAY=":$A.0" timeout 30 "$BIN/corvane" "mailto:bob@example.org,carl@example.org?subject=Gr%C3%BC%C3%9Fe" \
  >"$WORK/later.out" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "the later copy ended with $rc ($(cat "$WORK/later.out"))"
wait_window "$A" "Mail message" || fail "no Mail dialog on :$A"
[ "$(windows "$B" "Mail message")" -eq 0 ] || fail "the Mail dialog opened on :$B too"
[ "$(windows "$A" Corvane)" -eq 1 ] || fail "the later copy opened a main window of its own"
kill -0 "$first_a" 2>/dev/null && kill -0 "$first_b" 2>/dev/null || fail "a first copy ended"

exit $failed
