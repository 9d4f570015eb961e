#!/usr/bin/env bash
# Runs every benchmark binary, then the whole-process CLI comparison.
set -euo pipefail
build=${1:-build}
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen "$b" --benchmark_counters_tabular=true
done
if [ -x bench/cli_bench.sh ]; then
  bench/cli_bench.sh "$build"
fi
bench/many_files_bench.sh "$build"
bench/batch_decoder_bench.sh "$build"
bench/large_bench.sh "$build"
