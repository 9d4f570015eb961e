#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each one for
# a while from the seed corpus in tests/fuzz/corpus/<name>; the targets run
# side by side. Any crash, leak, sanitizer report or broken invariant fails
# the run and leaves the input in build-fuzz/crashes/<name>/: keep it in
# tests/fuzz/regressions/<name>/ once the fault is mended.
# Usage: scripts/test-fuzz.sh [SECONDS] [TARGET...]   (default 20 s, all)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(numbers settings picture operations exr)
build=build-fuzz
root=$PWD

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_FUZZ=ON -DKELVANE_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

pids=()
for t in "${targets[@]}"; do
  work=$build/fuzz-corpus/$t crashes=$build/crashes/$t
  mkdir -p "$work" "$crashes"
  options=(-max_len=8192) seeds=("tests/fuzz/corpus/$t")
  [ -f tests/fuzz/$t.dict ] && options+=(-dict=tests/fuzz/$t.dict)
  # The shared BMP corpus seeds the picture target with every kind of bitmap.
  corpus=${KELVANE_TESTDATA:-../shared/testdata}/bmpsuite
  if [ "$t" = picture ] && [ -d "$corpus" ]; then
    options=(-max_len=65536) seeds+=("$corpus"/{g,q,b})
  fi
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "${options[@]}" "$work" "${seeds[@]}" >"$build/fuzz-$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$t.log")
    echo "fuzz_$t: ${runs:-?} executions in ${seconds} s, no fault"
  else
    status=1
    echo "fuzz_$t: FAILED (input kept in $build/crashes/$t/), log $build/fuzz-$t.log:" >&2
    grep -E 'ERROR|broken invariant|runtime error|SUMMARY|Test unit written' "$build/fuzz-$t.log" | head -20 >&2
  fi
done
exit $status
