#!/usr/bin/env bash
# Start-up to the panel showing every line of the 100,000-message benchmark
# mailbox, beside corvane-index, grep -c '^From ' and wc -l on the same
# file in the same run.  Run by hand:
#   bench/startup.sh [BUILD_DIR] [MESSAGES]
# BENCH_MBOX names another mailbox (the 1M ones of bench/genmbox.py).
# The build should be an optimised one without sanitizers.  Prints the best
# and the median of RUNS runs (5) of each, taken in turn: grep, wc,
# corvane-index's whole run, and the program's start-up both as measured
# inside it (from main to the painted window with every line) and as the
# whole process (loading, start-up, closing and ending).
set -euo pipefail
TOP="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$TOP/build}"
MESSAGES="${2:-100000}"
MBOX="${BENCH_MBOX:-/tmp/corvane-bench-$MESSAGES.mbox}"
RUNS="${RUNS:-5}"
[ -f "$MBOX" ] || python3 "$TOP/bench/genmbox.py" "$MBOX" --messages "$MESSAGES"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

python3 - "$BUILD" "$MBOX" "$RUNS" <<'PY'
import re, statistics, subprocess, sys, time
build, mbox, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def wall(cmd):
    t = time.monotonic()
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    return time.monotonic() - t, out.decode(errors="replace")

subprocess.run(["cat", mbox], stdout=subprocess.DEVNULL, check=True)  # warm the cache
# The four in turn, run after run, so that the machine's drift falls on all.
times = {"grep": [], "wc": [], "index": [], "inside": [], "whole": []}
for _ in range(runs):
    times["grep"].append(wall(["grep", "-c", "^From ", mbox])[0])
    times["wc"].append(wall(["wc", "-l", mbox])[0])
    times["index"].append(wall([f"{build}/bin/corvane-index", mbox])[0])
    t, out = wall([f"{build}/bin/corvane-startup-bench", mbox])
    m = re.search(r"start-up ([0-9.]+) s, (\d+) lines shown of (\d+)", out)
    if not m or m.group(2) != m.group(3):
        sys.exit(f"the panel did not show every line: {out.strip()}")
    times["inside"].append(float(m.group(1)))
    times["whole"].append(t)
best = {k: min(v) for k, v in times.items()}
med = {k: statistics.median(v) for k, v in times.items()}
print(f"{mbox} ({m.group(3)} messages), best and median of {runs}:")
for key, name in (("grep", "grep -c '^From '"), ("wc", "wc -l"), ("index", "corvane-index"),
                  ("inside", "full list, in the program"), ("whole", "full list, whole process")):
    print(f"  {name:28} {best[key]:7.3f} s  {med[key]:7.3f} s")
g = best["grep"]
print(f"  corvane-index / grep          {best['index'] / g:.2f} (median {med['index'] / med['grep']:.2f}); target at most 0.5")
print(f"  full list after the index     {best['inside'] - best['index']:.3f} s; target at most 0.2 s")
print(f"  full list against grep        {best['inside']:.3f} s = {best['inside'] / g:.2f} x grep "
      f"(0.6 x grep + 0.2 s = {0.6 * g + 0.2:.3f} s); whole process {best['whole']:.3f} s")
PY
