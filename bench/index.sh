#!/usr/bin/env bash
# The index benchmark: corvane-index on a mailbox of 100,000 messages
# (about 170 MB) beside grep -c '^From ' and wc -l on the same file, warm
# cache, in one run.  Prints the best and median times of each, the ratios,
# the peak memory of corvane-index and its bytes a message, and how it read
# the file.
#
#   bench/index.sh [RUNS]          (default 7 runs of each, alternating)
#
# BENCH_MBOX names another mailbox; CORVANE_INDEX another corvane-index
# (the build of before, for figures beside today's), which is then not built;
# INDEX_ARGS options for it (--threads 1: read in one sequence).
#
# Builds a Release tree in build-bench/ (no sanitizers) and makes the mailbox
# there with bench/genmbox.py when it is missing.
set -euo pipefail

TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVANE_BENCH_BUILD:-$TOP/build-bench}"
RUNS="${1:-7}"
MESSAGES=100000
MBOX="${BENCH_MBOX:-$BUILD/bench-$MESSAGES.mbox}"

if [ -z "${CORVANE_INDEX:-}" ] && [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF -DCORVANE_TESTS=OFF >/dev/null
fi
INDEX="${CORVANE_INDEX:-$BUILD/bin/corvane-index}"
[ -n "${CORVANE_INDEX:-}" ] || ninja -C "$BUILD" corvane-index >/dev/null
if [ ! -f "$MBOX" ]; then
  echo "making $MBOX"
  python3 "$TOP/bench/genmbox.py" --messages "$MESSAGES" --seed 1 "$MBOX.part"
  mv "$MBOX.part" "$MBOX"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The counts first: both must find every message.
grep_count=$(grep -c '^From ' "$MBOX")
"$INDEX" "$MBOX" >"$work/lines"
index_count=$(tail -n 1 "$work/lines" | cut -d' ' -f1)
size=$(stat -L -c %s "$MBOX")
echo "mailbox: $MBOX, $size bytes; grep counts $grep_count, corvane-index $index_count messages"
if [ "$grep_count" != "$index_count" ]; then
  echo "the counts differ" >&2
  exit 1
fi

cat "$MBOX" >/dev/null  # warm the cache

# One timed run: elapsed seconds and peak RSS in KB.  grep's output goes to
# a file: with standard output on /dev/null it would stop at the first match.
measure() {
  local out=$1
  shift
  /usr/bin/time -o "$work/time" -f "%e %M" "$@" >"$out"
  cat "$work/time"
}
for i in $(seq 1 "$RUNS"); do
  measure "$work/grep.out" grep -c '^From ' "$MBOX" >>"$work/grep"
  measure "$work/wc.out" wc -l "$MBOX" >>"$work/wc"
  # shellcheck disable=SC2086
  measure /dev/null "$INDEX" ${INDEX_ARGS:-} "$MBOX" >>"$work/index"
done

# How the file was read: bytes read from it (the pieces read on threads share
# one descriptor), and any seek or second open of it.
reads="not measured (no strace)"
if command -v strace >/dev/null 2>&1; then
  strace -f -o "$work/trace" -e trace=openat,read,pread64,lseek,close "$INDEX" "$MBOX" >/dev/null
  reads=$(awk -v path="$MBOX" '
    /openat\(/ && index($0, "\"" path "\"") { n = $NF; fds[n] = 1; opens++ }
    /^[0-9]+ +(read|pread64)\(/ { split($2, a, "[(,]"); if (a[2] in fds && $NF + 0 > 0) { bytes += $NF; calls++ } }
    /^[0-9]+ +pread64\(/ { split($2, a, "[(,]"); if (a[2] in fds) positioned++ }
    /^[0-9]+ +lseek\(/ { split($2, a, "[(,]"); if (a[2] in fds) seeks++ }
    /^[0-9]+ +close\(/ { split($2, a, "[()]"); delete fds[a[2]] }
    END { printf "%d bytes in %d reads (%d of them positioned, by the threads that read pieces), %d opens, %d seeks", bytes, calls, positioned + 0, opens, seeks + 0 }
  ' "$work/trace")
fi

awk -v runs="$RUNS" -v messages="$index_count" -v reads="$reads" '
  function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
  FILENAME ~ /grep$/ { g[++ng] = $1; gm = $2 > gm ? $2 : gm }
  FILENAME ~ /index$/ { x[++nx] = $1; xm = $2 > xm ? $2 : xm }
  FILENAME ~ /wc$/ { w[++nw] = $1; wm = $2 > wm ? $2 : wm }
  END {
    sort(g, ng); sort(x, nx); sort(w, nw)
    gmed = g[int((ng + 1) / 2)]; xmed = x[int((nx + 1) / 2)]; wmed = w[int((nw + 1) / 2)]
    printf "%-24s best %6.3f s  median %6.3f s  peak RSS %8d KB\n", "grep -c '\''^From '\''", g[1], gmed, gm
    printf "%-24s best %6.3f s  median %6.3f s  peak RSS %8d KB\n", "wc -l", w[1], wmed, wm
    printf "%-24s best %6.3f s  median %6.3f s  peak RSS %8d KB\n", "corvane-index", x[1], xmed, xm
    printf "time ratio (corvane-index / grep): best %.2f, median %.2f (target at most 0.5)\n", x[1] / g[1], xmed / gmed
    printf "time ratio (wc -l / grep): best %.2f, median %.2f\n", w[1] / g[1], wmed / gmed
    printf "peak memory of corvane-index: %.1f MB, %.0f bytes a message (target at most 146)\n", xm / 1024, xm * 1024 / messages
    printf "reading of the mailbox: %s\n", reads
  }' "$work/grep" "$work/wc" "$work/index"
