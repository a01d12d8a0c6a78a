#!/usr/bin/env bash
# The commit of the benchmark mailboxes, beside cp of the same file, in one
# run: one message in ten marked deleted and one in ten read (moved to a
# read-mail file), spread through the file; then only the last ten
# messages changed (five deleted, five moved); then, without a read-mail
# file, the last ten marked read, which stay and get their Status field
# ("stamp").  Run by hand:
#   bench/commit.sh [MESSAGES...]          (default: 100000 1000000)
# The mailboxes are /work/benchdata/bench-N.mbox when they exist (else made
# with genmbox.py).  Builds an optimised tree without sanitizers in
# build-bench/ (BUILD=... for another; DRIVER=... to time another build's
# commit_driver).  "commit" is DeleteMessages alone, its fsync calls
# included; "process" is the whole driver run: start, indexing, marking
# every line in one pass, the commit.  "cp + sync" is cp followed by a
# flush of the copy.  The best of RUNS runs (default 3) is shown.  "peak"
# is the driver's peak resident memory (GNU time's %M) with the commit, and
# "index alone" the same driver's peak with nothing marked (no commit): the
# commit keeps within what indexing took when the first is not above it.
set -euo pipefail
TOP="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$TOP/build-bench}"
RUNS="${RUNS:-3}"
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(100000 1000000)

if [ -z "${DRIVER:-}" ]; then
  cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_SANITIZE=OFF -DCORVANE_TESTS=ON > /dev/null
  ninja -C "$BUILD" -j"${JOBS:-6}" commit_driver > /dev/null
  DRIVER="$BUILD/bin/commit_driver"
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench-commit-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export XDG_STATE_HOME="$WORK/state"

now() { date +%s.%N; }
best() { python3 -c "import sys; print(min(float(x) for x in sys.argv[1:]))" "$@"; }
since() { python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$1" "$(now)"; }

for MESSAGES in "${SIZES[@]}"; do
  MBOX="/work/benchdata/bench-$MESSAGES.mbox"
  if [ ! -f "$MBOX" ]; then
    MBOX="$WORK/bench-$MESSAGES.mbox"
    python3 "$TOP/bench/genmbox.py" "$MBOX" --messages "$MESSAGES"
  fi
  python3 - "$MESSAGES" "$WORK" <<'PY'
import sys
n, work = int(sys.argv[1]), sys.argv[2]
open(work + "/spread", "w").write("".join("d" if i % 10 == 0 else "r" if i % 10 == 5 else "." for i in range(n)))
open(work + "/last", "w").write("." * (n - 10) + "drdrdrdrdr")
open(work + "/stamp", "w").write("." * (n - 10) + "rrrrrrrrrr")
open(work + "/none", "w").write("." * n)
PY
  cps=() syncs=() spread=() spreadProc=() last=() lastProc=() stamp=() stampProc=() peaks=() indexPeaks=()
  for _ in $(seq "$RUNS"); do
    for kind in spread last stamp; do
      rm -f "$WORK/mbox" "$WORK/read" "$WORK/copy"
      cp "$MBOX" "$WORK/mbox"
      sync "$WORK/mbox"
      if [ "$kind" = spread ]; then
        /usr/bin/time -o "$WORK/peak" -f %M "$DRIVER" "$WORK/mbox" --marks-file "$WORK/none" > /dev/null
        indexPeaks+=("$(cat "$WORK/peak")")
        t0=$(now); cp "$WORK/mbox" "$WORK/copy"; cps+=("$(since "$t0")")
        sync "$WORK/copy"; syncs+=("$(since "$t0")")
        rm -f "$WORK/copy"
      fi
      t0=$(now)
      if [ "$kind" = stamp ]; then
        out=$("$DRIVER" "$WORK/mbox" --marks-file "$WORK/$kind")
      else
        out=$(/usr/bin/time -o "$WORK/peak" -f %M "$DRIVER" "$WORK/mbox" --mailread "$WORK/read" --marks-file "$WORK/$kind")
      fi
      took=$(since "$t0")
      grep -q '^result 1$' <<< "$out" || { echo "the commit failed: $out" >&2; exit 1; }
      commit=$(sed -n 's/^seconds //p' <<< "$out")
      if [ "$kind" = spread ]; then
        spread+=("$commit"); spreadProc+=("$took"); peaks+=("$(cat "$WORK/peak")")
        sizes="$(stat -c %s "$WORK/mbox") $(stat -c %s "$WORK/read")"
      elif [ "$kind" = last ]; then
        last+=("$commit"); lastProc+=("$took")
      else
        stamp+=("$commit"); stampProc+=("$took")
        grep -c '^Status: RO$' "$WORK/mbox" > "$WORK/stamped"
      fi
    done
  done
  python3 - "$MBOX" "$MESSAGES" "$(best "${cps[@]}")" "$(best "${syncs[@]}")" "$(best "${spread[@]}")" \
    "$(best "${spreadProc[@]}")" "$(best "${last[@]}")" "$(best "${lastProc[@]}")" $sizes \
    "$(best "${stamp[@]}")" "$(best "${stampProc[@]}")" "$(cat "$WORK/stamped")" \
    "$(best "${peaks[@]}")" "$(best "${indexPeaks[@]}")" <<'PY'
import os, sys
mbox, n = sys.argv[1], int(sys.argv[2])
cp, sync, spread, spreadProc, last, lastProc = map(float, sys.argv[3:9])
newSize, readSize = int(sys.argv[9]), int(sys.argv[10])
stamp, stampProc, stamped = float(sys.argv[11]), float(sys.argv[12]), int(sys.argv[13])
peak, indexPeak = int(float(sys.argv[14])), int(float(sys.argv[15]))
print(f"mailbox: {mbox}, {n} messages, {os.path.getsize(mbox) / 1e6:.1f} MB "
      f"(after the spread commit: {newSize / 1e6:.1f} MB, read-mail file {readSize / 1e6:.1f} MB)")
print(f"  cp:                   {cp:8.3f} s")
print(f"  cp + sync:            {sync:8.3f} s")
print(f"  commit, 10%+10% spread: {spread:8.3f} s  ({spread / cp:.2f} x cp, {spread / sync:.2f} x cp + sync); "
      f"process {spreadProc:.3f} s")
print(f"  peak, spread commit:  {peak / 1024:8.1f} MB  (index alone, nothing marked: {indexPeak / 1024:.1f} MB; "
      f"{peak * 1024 / n:.0f} B a message)")
print(f"  commit, last 10 only:   {last:8.3f} s  ({last / cp:.4f} x cp, {spread / last:.0f} x faster than spread); "
      f"process {lastProc:.3f} s")
print(f"  commit, last 10 read, kept: {stamp:8.3f} s  ({stamp / cp:.4f} x cp; {stamped} messages say Status: RO); "
      f"process {stampProc:.3f} s")
PY
done
