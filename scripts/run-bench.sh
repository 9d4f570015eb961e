#!/usr/bin/env bash
# Runs every benchmark binary, the window's redraw and memory at 16384 x 16384
# and its X scenario, then the whole-process CLI comparisons. Benchmarks that may take
# more than 3 GB (the display and the growth at 16384 x 16384, the window at
# 16384) hold /tmp/kelvane-mem.lock, as every such run on a shared machine does.
set -euo pipefail
build=${1:-build}
lock=/tmp/kelvane-mem.lock
large="display_bench growth_bench"
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  case " $large " in
    *" $name "*) QT_QPA_PLATFORM=offscreen flock "$lock" "$b" --benchmark_counters_tabular=true ;;
    *) QT_QPA_PLATFORM=offscreen "$b" --benchmark_counters_tabular=true ;;
  esac
done
echo "== window_bench, the redraw after a change, 16384 x 16384"
KELVANE_WINDOW_SIDE=16384 QT_QPA_PLATFORM=offscreen flock "$lock" "$build/bench/window_bench" \
  --benchmark_filter=ScaledViewRedraw --benchmark_counters_tabular=true
echo "== window_memory_bench, 16384 x 16384"
KELVANE_WINDOW_SIDE=16384 QT_QPA_PLATFORM=offscreen flock "$lock" "$build/bench/window_memory_bench" \
  --benchmark_counters_tabular=true
if command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xdotool >/dev/null; then
  echo "== the window's X scenario, 16384 x 16384"
  bench/window_x11_scenario.sh "$build" 16384
else
  echo "run-bench: no Xvfb, openbox or xdotool (scripts/install-deps.sh): the window's X scenario skipped"
fi
if [ -x bench/cli_bench.sh ]; then
  bench/cli_bench.sh "$build"
fi
bench/many_files_bench.sh "$build"
bench/batch_decoder_bench.sh "$build"
bench/large_bench.sh "$build"
