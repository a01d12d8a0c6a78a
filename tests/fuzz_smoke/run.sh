#!/usr/bin/env bash
# run.sh SOURCE_DIR BUILD_DIR CLANGXX: builds every fuzzer of
# SOURCE_DIR/tests/fuzz with CLANGXX into BUILD_DIR and runs each for
# CORVANE_FUZZ_SECONDS (20) seconds over its seeds (and NAME.dict, the
# words of its input's format, when there is one).  Exit 77: skipped.
set -euo pipefail
src=$1
build=$2
clangxx=${3:-}
seconds=${CORVANE_FUZZ_SECONDS:-20}

if [ -z "$clangxx" ] || ! command -v "$clangxx" >/dev/null 2>&1; then
  echo "clang++ not found: the fuzzers are not run"
  exit 77
fi
clang=$(dirname "$(command -v "$clangxx")")/$(basename "$clangxx" | sed 's/clang++/clang/')
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/probe.cpp"
if ! "$clangxx" -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/err"; then
  echo "clang++ cannot link libFuzzer targets (is clang's runtime installed?): the fuzzers are not run"
  cat "$probe/err"
  exit 77
fi

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_C_COMPILER="$clang" \
  -DCORVANE_FUZZ=ON -DCORVANE_SANITIZE=ON -DCORVANE_TESTS=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
ninja -C "$build" fuzzers

artifacts="$build/artifacts"
mkdir -p "$artifacts"
failed=0
for fuzzer in "$build"/fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer" _fuzz)
  work="$probe/$name"
  mkdir -p "$work"
  corpora=("$work")
  [ -d "$src/tests/fuzz/corpus/$name" ] && corpora+=("$src/tests/fuzz/corpus/$name")
  dict=()
  [ -f "$src/tests/fuzz/$name.dict" ] && dict=(-dict="$src/tests/fuzz/$name.dict")
  echo "== $name: ${seconds}s"
  log="$artifacts/$name.log"
  if (cd "$work" && "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$artifacts/$name-" -print_final_stats=1 "${dict[@]}" "${corpora[@]}" >"$log" 2>&1); then
    grep -E '^#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
  else
    tail -n 60 "$log"
    echo "== $name FAILED; its log and the input that failed are in $artifacts"
    failed=1
  fi
done
exit $failed
