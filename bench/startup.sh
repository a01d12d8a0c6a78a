#!/usr/bin/env bash
# Start-up to the panel showing every line of the 100,000-message benchmark
# mailbox, beside corvane-index's time on the same file.  Run by hand:
#   bench/startup.sh [BUILD_DIR] [MESSAGES]
# The build should be an optimised one without sanitizers.
set -euo pipefail
TOP="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$TOP/build}"
MESSAGES="${2:-100000}"
MBOX="${BENCH_MBOX:-/tmp/corvane-bench-$MESSAGES.mbox}"
RUNS="${RUNS:-5}"
[ -f "$MBOX" ] || python3 "$TOP/bench/genmbox.py" "$MBOX" --messages "$MESSAGES"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

best() {  # the best wall time of RUNS runs of a command, in seconds
  local best=""
  for _ in $(seq "$RUNS"); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" > /dev/null
    t1=$(date +%s.%N)
    best=$(python3 -c "t=$t1-$t0; b='$best'; print(t if b=='' or t<float(b) else b)")
  done
  echo "$best"
}

INDEX=$(best "$BUILD/bin/corvane-index" "$MBOX")
START=$(best "$BUILD/bin/corvane-startup-bench" "$MBOX")
"$BUILD/bin/corvane-startup-bench" "$MBOX"
python3 - "$INDEX" "$START" "$MBOX" <<'PY'
import sys
index, start, mbox = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
added = start - index
print(f"{mbox}: corvane-index {index:.3f} s, start-up to the full panel {start:.3f} s, "
      f"added {added:.3f} s = {added / index * 100:.0f}% of the index time (target: at most 50%)")
PY
