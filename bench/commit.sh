#!/usr/bin/env bash
# A commit of the 100,000-message benchmark mailbox, one message in ten
# marked deleted and one in ten read (moved to a read-mail file), beside cp
# of the same file, in one run.  Run by hand:
#   bench/commit.sh [MESSAGES]
# Builds an optimised tree without sanitizers in build-bench-commit/.  The
# commit's time is DeleteMessages alone (the driver indexes first), and it
# includes its fsync calls; "cp + sync" is cp followed by a flush of the copy.
set -euo pipefail
TOP="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$TOP/build-bench-commit}"
MESSAGES="${1:-100000}"
MBOX="${BENCH_MBOX:-/tmp/corvane-bench-$MESSAGES.mbox}"
RUNS="${RUNS:-5}"

cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF > /dev/null
ninja -C "$BUILD" commit_driver > /dev/null
[ -f "$MBOX" ] || python3 "$TOP/bench/genmbox.py" "$MBOX" --messages "$MESSAGES"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench-commit-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
python3 -c "
import sys
n = int(sys.argv[1])
sys.stdout.write(''.join('d' if i % 10 == 0 else 'r' if i % 10 == 5 else '.' for i in range(n)))
" "$MESSAGES" > "$WORK/marks"

now() { date +%s.%N; }
best() { python3 -c "import sys; print(min(float(x) for x in sys.argv[1:]))" "$@"; }

cps=() syncs=() commits=()
for _ in $(seq "$RUNS"); do
  rm -f "$WORK/mbox" "$WORK/read" "$WORK/copy"
  cp "$MBOX" "$WORK/mbox"
  t0=$(now); cp "$WORK/mbox" "$WORK/copy"; t1=$(now)
  sync "$WORK/copy"; t2=$(now)
  cps+=("$(python3 -c "print($t1 - $t0)")")
  syncs+=("$(python3 -c "print($t2 - $t0)")")
  rm -f "$WORK/copy"
  out=$("$BUILD/bin/commit_driver" "$WORK/mbox" --mailread "$WORK/read" --marks-file "$WORK/marks")
  grep -q '^result 1$' <<< "$out" || { echo "the commit failed: $out" >&2; exit 1; }
  commits+=("$(sed -n 's/^seconds //p' <<< "$out")")
done

CP=$(best "${cps[@]}") SYNC=$(best "${syncs[@]}") COMMIT=$(best "${commits[@]}")
python3 - "$MBOX" "$MESSAGES" "$CP" "$SYNC" "$COMMIT" "$WORK" <<'PY'
import os, sys
mbox, n, cp, sync, commit, work = sys.argv[1], int(sys.argv[2]), *map(float, sys.argv[3:6]), sys.argv[6]
size = os.path.getsize(mbox)
print(f"mailbox: {mbox}, {n} messages, {size / 1e6:.1f} MB")
print(f"after the commit: mailbox {os.path.getsize(work + '/mbox') / 1e6:.1f} MB, "
      f"read-mail file {os.path.getsize(work + '/read') / 1e6:.1f} MB")
print(f"cp:          {cp:.3f} s")
print(f"cp + sync:   {sync:.3f} s")
print(f"commit:      {commit:.3f} s  ({commit / cp:.2f} x cp, {commit / sync:.2f} x cp + sync)")
PY
