#!/usr/bin/env bash
# The command line of each installed program, run for real: --help and
# --version on stdout with status 0, a wrong option on stderr in the form
# "program: message" with the usage status, and a clear end with status 1
# where no display can be opened (none set, or one nobody serves).
set -u
BIN="$1" VERSION="$2"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# program  usage-status  whether it opens a window
PROGRAMS=(
  "corvane 2 window"
  "corvane-view 2 window"
  "corvane-pad 2 window"
  "corvane-send 64 none"
  "corvane-index 2 none"
)

for row in "${PROGRAMS[@]}"; do
  read -r prog usage window <<<"$row"
  for opt in --help -h; do
    out="$("$BIN/$prog" "$opt" 2>err)"; rc=$?
    [ $rc -eq 0 ] || fail "$prog $opt: status $rc"
    [[ "$out" == "usage: $prog"* ]] || fail "$prog $opt: stdout does not start with the usage: $out"
    [ -s err ] && fail "$prog $opt: wrote to stderr: $(cat err)"
  done
  out="$("$BIN/$prog" --version 2>err)"; rc=$?
  [ $rc -eq 0 ] && [ "$out" = "$prog $VERSION" ] || fail "$prog --version: status $rc, said '$out'"

  "$BIN/$prog" --no-such-option >out 2>err; rc=$?
  [ $rc -eq "$usage" ] || fail "$prog --no-such-option: status $rc, not $usage"
  [ -s out ] && fail "$prog --no-such-option: wrote to stdout"
  grep -q "^$prog: " err || fail "$prog --no-such-option: stderr not in the form '$prog: message': $(cat err)"

  if [ "$window" = window ]; then
    echo "hello" >note.txt
    for display in "" ":93"; do
      env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" timeout 30 "$BIN/$prog" note.txt >out 2>err
      rc=$?
      [ $rc -eq 1 ] || fail "$prog with DISPLAY='$display': status $rc, not 1 ($(cat err))"
      grep -q "^$prog: cannot open display" err || fail "$prog with DISPLAY='$display': $(cat err)"
      [ "$(wc -l <err)" -eq 1 ] || fail "$prog with DISPLAY='$display': more than its one line: $(cat err)"
    done
  fi
done

# The companions take one file, "--" ending their options.
echo "hello" >note.txt
echo "dashed" >./-dash.txt
for prog in corvane-view corvane-pad; do
  for args in "" "note.txt note.txt"; do
    "$BIN/$prog" $args >out 2>err; rc=$?
    [ $rc -eq 2 ] && grep -q "^$prog: \(no file named\|one file at a time\)" err ||
      fail "$prog $args: status $rc, said $(cat err)"
  done
done
out="$("$BIN/corvane-view" --text -- -dash.txt 2>err)"; rc=$?
[ $rc -eq 0 ] && [[ "$out" == *dashed* ]] || fail "corvane-view --text -- -dash.txt: status $rc, said '$out' $(cat err)"
# After "--" the flag is the file's name: the viewer goes on to its window.
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY= timeout 30 "$BIN/corvane-view" -- --text >out 2>err; rc=$?
[ $rc -eq 1 ] && grep -q "^corvane-view: cannot open display" err ||
  fail "corvane-view -- --text: the word after -- was not taken for a file: status $rc, $(cat err)"

# Nothing was made of an option taken for a file name.
[ -e --help ] || [ -e -h ] && fail "a file was made for an option"
# corvane without a display ends before it writes any settings.
[ -e "$XDG_CONFIG_HOME/corvane/corvane.ini" ] && fail "corvane wrote settings without a display"

exit $failed
