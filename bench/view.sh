#!/usr/bin/env bash
# The viewer on hostile messages: DEPTH (600) message/rfc822 attachments
# nested in one another (about 9.7 MB), and one body line of LINE bytes
# (2 MB) without a place to break it.  For each: the window's time to its
# first painting and its peak memory (offscreen), and the same for --text.
#
#   bench/view.sh [DEPTH] [LINE]
set -euo pipefail

TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVANE_BENCH_BUILD:-$TOP/build-bench}"
DEPTH="${1:-600}"
LINE="${2:-2097152}"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF -DCORVANE_TESTS=OFF >/dev/null
fi
ninja -C "$BUILD" view-bench corvane-view >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$TOP/bench/hostile_mail.py" nested "$work/nested.eml" "$DEPTH"
python3 "$TOP/bench/hostile_mail.py" longline "$work/long.eml" "$LINE"
for f in nested long; do
  size=$(stat -c %s "$work/$f.eml")
  printf '%-7s %9d bytes  window: %s\n' "$f" "$size" "$("$BUILD/bin/view-bench" "$work/$f.eml")"
  printf '%-7s %9s        --text: %s\n' "" "" \
    "$( { /usr/bin/time -f 'done in %e s, peak %M KB' "$BUILD/bin/corvane-view" --text "$work/$f.eml" >/dev/null; } 2>&1 )"
done
