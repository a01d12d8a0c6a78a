#!/usr/bin/env bash
# Find beside grep on the same mailboxes, in one run: the sender and the
# subject (searched in memory), and whole messages (read from the file),
# each with and without case; beside them `grep -c TEXT` and `grep -ci
# TEXT` on the file.  The file is read once first, so both find it in the
# page cache.  Run by hand:
#   bench/find.sh [MESSAGES...]          (default: 100000 1000000)
# TEXT=... sets the text (default "kowalski").  The mailboxes are
# /work/benchdata/bench-N.mbox when they exist (else made with
# genmbox.py).  Builds an optimised tree without sanitizers in
# build-bench/ (BUILD=... for another).  The best of RUNS runs (default 3).
set -euo pipefail
TOP="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$TOP/build-bench}"
RUNS="${RUNS:-3}"
TEXT="${TEXT:-kowalski}"
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(100000 1000000)

cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF > /dev/null
ninja -C "$BUILD" -j"${JOBS:-6}" find_bench > /dev/null

OUT="$(mktemp "${TMPDIR:-/tmp}/corvane-bench-find-XXXXXX")"
trap 'rm -f "$OUT"' EXIT

# Output goes to a file: grep writing to /dev/null stops at the first match.
best() {  # best() CMD...: the least wall time of RUNS runs, in ms
  local best=""
  for _ in $(seq "$RUNS"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" > "$OUT" || true
    t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

for n in "${SIZES[@]}"; do
  box="/work/benchdata/bench-$n.mbox"
  if [ ! -f "$box" ]; then
    mkdir -p /work/benchdata
    python3 "$TOP/bench/genmbox.py" "$box" --messages "$n"
  fi
  cat "$box" > /dev/null
  echo "== $n messages, $(du -h "$box" | cut -f1), text \"$TEXT\""
  # Find's own figures: the best of RUNS for each search.
  for _ in $(seq "$RUNS"); do "$BUILD/bin/find_bench" "$box" "$TEXT"; done |
    awk '/ ms / { key = $1 " " ($2 == "case" || $2 == "case," ? "case" : "");
                  for (i = 1; i <= NF; i++) if ($i == "ms") { ms = $(i - 1); found = $(i + 1) }
                  label = substr($0, 1, 22)
                  if (!(label in b) || ms < b[label]) { b[label] = ms; f[label] = found }
                  if (!(label in order)) { order[label] = ++k; names[k] = label } }
         END { for (i = 1; i <= k; i++) printf "find %-22s %9.1f ms %9d messages\n", names[i], b[names[i]], f[names[i]] }'
  printf "grep -c %-19s %9d ms %9s lines\n" "" "$(best grep -c -- "$TEXT" "$box")" "$(grep -c -- "$TEXT" "$box" || true)"
  printf "grep -ci %-18s %9d ms %9s lines\n" "" "$(best grep -ci -- "$TEXT" "$box")" "$(grep -ci -- "$TEXT" "$box" || true)"
done
