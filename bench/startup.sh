#!/usr/bin/env bash
# Start-up to the panel showing every line of the 100,000-message benchmark
# mailbox, beside corvane-index's time on the same file.  Run by hand:
#   bench/startup.sh [BUILD_DIR] [MESSAGES]
# The build should be an optimised one without sanitizers.  Prints the best
# of RUNS runs (5) of each: corvane-index's whole run, and the program's
# start-up both as measured inside it (from main to the painted window) and
# as the whole process (loading, start-up, closing and ending).
set -euo pipefail
TOP="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$TOP/build}"
MESSAGES="${2:-100000}"
MBOX="${BENCH_MBOX:-/tmp/corvane-bench-$MESSAGES.mbox}"
RUNS="${RUNS:-5}"
[ -f "$MBOX" ] || python3 "$TOP/bench/genmbox.py" "$MBOX" --messages "$MESSAGES"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

python3 - "$BUILD" "$MBOX" "$RUNS" <<'PY'
import re, subprocess, sys, time
build, mbox, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def wall(cmd):
    t = time.monotonic()
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    return time.monotonic() - t, out.decode(errors="replace")

index = min(wall([f"{build}/bin/corvane-index", mbox])[0] for _ in range(runs))
inside, whole = [], []
for _ in range(runs):
    t, out = wall([f"{build}/bin/corvane-startup-bench", mbox])
    m = re.search(r"start-up ([0-9.]+) s, (\d+) lines shown of (\d+)", out)
    if not m or m.group(2) != m.group(3):
        sys.exit(f"the panel did not show every line: {out.strip()}")
    inside.append(float(m.group(1)))
    whole.append(t)
s, w = min(inside), min(whole)
print(f"{mbox} ({m.group(3)} messages), best of {runs}:")
print(f"  corvane-index                 {index:.3f} s")
print(f"  start-up to the full panel    {s:.3f} s in the program, {w:.3f} s the whole process")
print(f"  added over corvane-index      {s - index:.3f} s = {(s - index) / index * 100:.0f}% "
      f"({(w - index) / index * 100:.0f}% for the whole process); target at most 50%")
PY
