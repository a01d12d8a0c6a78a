#!/usr/bin/env bash
# What the MIME reader adds to a small program's peak memory: at start, on
# the first plain text (nothing may be loaded), on the first encoded word
# (GMime, GLib, GIO) and on the first HTML part (libxml2 as well).  Best of
# RUNS fresh processes for each step, in KB.
#
#   bench/mime_rss.sh [RUNS]        (default 5)
set -euo pipefail

TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVANE_BENCH_BUILD:-$TOP/build-bench}"
RUNS="${1:-5}"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF -DCORVANE_TESTS=OFF >/dev/null
fi
ninja -C "$BUILD" mime-rss-bench >/dev/null
base=""
for step in none plain word html; do
  best=""
  for _ in $(seq "$RUNS"); do
    kb=$("$BUILD/bin/mime-rss-bench" "$step" | cut -d' ' -f2)
    if [ -z "$best" ] || [ "$kb" -lt "$best" ]; then best=$kb; fi
  done
  [ -z "$base" ] && base=$best
  printf '%-6s peak %6d KB  (+%d KB)\n' "$step" "$best" "$((best - base))"
done
