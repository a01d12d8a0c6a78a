#!/usr/bin/env bash
# New mail on a large mailbox: start-up (first window, full list), a
# new-mail tick that finds nothing, a tick after 1 and after 1,000 appended
# messages, and Reload answered No on the unchanged file, each timed to the
# repainted window, on the Qt backend (offscreen unless QT_QPA_PLATFORM
# says otherwise).  Each run works on a fresh copy of the mailbox, since
# mail is appended to it.
#
#   bench/refresh.sh [BUILD_DIR] [MAILBOX] [RUNS]
#
# BUILD_DIR (default build-bench/, made Release without sanitizers when
# missing) holds bin/corvane-startup-bench.  MAILBOX defaults to the
# 1,000,000-message benchmark mailbox.  Prints the best of RUNS (3) of each,
# and beside them grep -c '^From ' and wc -l on the mailbox in the same run.
set -euo pipefail
TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$TOP/build-bench}"
MBOX="${2:-/work/benchdata/bench-1000000.mbox}"
RUNS="${3:-3}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF -DCORVANE_TESTS=OFF >/dev/null
fi
[ "$BUILD" != "$TOP/build-bench" ] || ninja -C "$BUILD" corvane-startup-bench >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for i in $(seq 1 "$RUNS"); do
  cp --reflink=auto "$MBOX" "$work/mbox"
  sync "$work/mbox"            # the copy on disk, so that its writing slows nothing measured
  cat "$work/mbox" >/dev/null  # warm the cache
  "$BUILD/bin/corvane-startup-bench" --refresh "$work/mbox" >>"$work/out"
  /usr/bin/time -o "$work/t" -f "%e" grep -c '^From ' "$MBOX" >"$work/grep.out"
  echo "grep $(cat "$work/t")" >>"$work/out"
  /usr/bin/time -o "$work/t" -f "%e" wc -l "$MBOX" >"$work/wc.out"
  echo "wc $(cat "$work/t")" >>"$work/out"
done
awk -v mbox="$MBOX" -v runs="$RUNS" '
  function keep(name, v) { if (!(name in best) || v < best[name]) best[name] = v; if (!(name in order)) { order[name] = ++n; names[n] = name } }
  /^first window/ { keep("first window", $3) }
  /^start-up/ { keep("start-up, full list", $2 + 0); lines = $4 }
  /^tick, nothing new/ { keep("tick, nothing new", $4) }
  /^tick after 1 new/ { keep("tick after 1 new message", $6); if ($0 ~ /WRONG/) wrong = 1 }
  /^tick after 1000 new/ { keep("tick after 1000 new messages", $6); if ($0 ~ /WRONG/) wrong = 1 }
  /^reload no/ { keep("Reload No, unchanged file", $4) }
  /^grep / { keep("grep -c '\''^From '\''", $2) }
  /^wc / { keep("wc -l", $2) }
  END {
    printf "%s (%s messages), best of %d:\n", mbox, lines, runs
    for (i = 1; i <= n; i++) printf "  %-30s %8.1f ms\n", names[i], best[names[i]] * 1000
    if (wrong) print "  the list did not show every appended message"
  }' "$work/out"
