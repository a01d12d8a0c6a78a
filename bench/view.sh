#!/usr/bin/env bash
# The viewer on hostile messages: DEPTH (600) message/rfc822 attachments
# nested in one another (about 9.9 MB), and one body line of LINE bytes
# (2 MB) without a place to break it, and a plain text of LINES lines
# (131072 of 76 bytes, about 10 MB).  For each: the window's time to its
# first painting and its peak memory (offscreen), and the same for --text.
# The floor is a small MIME message (the decoder loaded): what Qt, its
# fonts and the libraries take whatever the file; "+N KB" is the peak above
# it, and "x" that part over the file's size.
#
#   bench/view.sh [DEPTH] [LINE] [LINES]
set -euo pipefail

TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${CORVANE_BENCH_BUILD:-$TOP/build-bench}"
DEPTH="${1:-600}"
LINE="${2:-2097152}"
LINES="${3:-131072}"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF -DCORVANE_TESTS=OFF >/dev/null
fi
ninja -C "$BUILD" view-bench corvane-view >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$TOP/bench/hostile_mail.py" nested "$work/floor.eml" 1 76
python3 "$TOP/bench/hostile_mail.py" nested "$work/nested.eml" "$DEPTH"
python3 "$TOP/bench/hostile_mail.py" longline "$work/long.eml" "$LINE"
python3 "$TOP/bench/hostile_mail.py" lines "$work/lines.eml" "$LINES"
window() { "$BUILD/bin/view-bench" "$1" 2>/dev/null; }
text() {
  /usr/bin/time -o "$work/time" -f 'done in %e s, peak %M KB' "$BUILD/bin/corvane-view" --text "$1" >/dev/null 2>&1
  cat "$work/time"
}
peak() { sed -n 's/.*peak \([0-9]*\) KB.*/\1/p' <<<"$1"; }
floorWindow=$(peak "$(window "$work/floor.eml")")
floorText=$(peak "$(text "$work/floor.eml")")
printf '%-7s %9d bytes  window: peak %d KB   --text: peak %d KB\n' floor "$(stat -c %s "$work/floor.eml")" \
  "$floorWindow" "$floorText"
above() {  # RESULT FLOOR SIZE
  local kb; kb=$(peak "$1")
  awk -v r="$1" -v kb="$kb" -v f="$2" -v s="$3" 'BEGIN { printf "%s (+%d KB, %.2fx the file)", r, kb - f, (kb - f) * 1024 / s }'
}
for f in nested long lines; do
  size=$(stat -c %s "$work/$f.eml")
  printf '%-7s %9d bytes  window: %s\n' "$f" "$size" "$(above "$(window "$work/$f.eml")" "$floorWindow" "$size")"
  printf '%-7s %9s        --text: %s\n' "" "" "$(above "$(text "$work/$f.eml")" "$floorText" "$size")"
done
