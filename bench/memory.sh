#!/usr/bin/env bash
# Peak memory a message of corvane-index and of the program (offscreen, up
# to the painted window with every line) at 10k, 100k, 130k, 132k and 1M
# messages: the first four are the 1M benchmark mailbox cut at a From_
# line, made into a temporary directory.  The sizes either side of a power
# of two (131,072) show a table that doubles.
#
#   bench/memory.sh [BUILD_DIR] [MAILBOX_1M]
#
# BUILD_DIR (default build-bench/) holds bin/corvane-index and
# bin/corvane-startup-bench, Release without sanitizers.
set -euo pipefail
TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$TOP/build-bench}"
BIG="${2:-/work/benchdata/bench-1000000.mbox}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ "$BUILD" = "$TOP/build-bench" ]; then
  [ -f "$BUILD/build.ninja" ] ||
    cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF -DCORVANE_TESTS=OFF >/dev/null
  ninja -C "$BUILD" corvane-index corvane-startup-bench >/dev/null
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf "%-9s %12s %9s %12s %9s\n" messages "index KB" "B/msg" "program KB" "B/msg"
for n in 10000 100000 130000 132000 1000000; do
  box="$BIG"
  if [ "$n" != 1000000 ]; then
    box="$work/cut.mbox"
    off=$(grep -b -m $((n + 1)) '^From ' "$BIG" | tail -n 1 | cut -d: -f1)
    head -c "$off" "$BIG" >"$box"
  fi
  /usr/bin/time -o "$work/t1" -f %M "$BUILD/bin/corvane-index" "$box" >/dev/null
  /usr/bin/time -o "$work/t2" -f %M "$BUILD/bin/corvane-startup-bench" "$box" >/dev/null 2>&1
  awk -v n="$n" -v i="$(cat "$work/t1")" -v g="$(cat "$work/t2")" \
    'BEGIN { printf "%-9s %12d %9.0f %12d %9.0f\n", n, i, i * 1024 / n, g, g * 1024 / n }'
done
