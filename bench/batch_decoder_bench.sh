#!/usr/bin/env bash
# What the picture decoders cost a whole batch: kelvane-cli offset over 10,000
# 64 x 64 PNGs, its pictures read through the decoder processes, against
# kelvane-cli-in-process, the same tool reading them in the program as it did
# before. Each is run five times, in turn; the medians and the bests are
# compared (aim: at most 20 % slower).
# Usage: bench/batch_decoder_bench.sh [build folder] [files] [rounds]
set -euo pipefail

build=${1:-build}
count=${2:-10000}
rounds=${3:-5}
cli="$build/kelvane-cli"
in_process="$build/bench/kelvane-cli-in-process"
for program in "$cli" "$in_process"; do
  [ -x "$program" ] || { echo "batch_decoder_bench: no $program; build with -DKELVANE_BENCH=ON first" >&2; exit 1; }
done
cli=$(readlink -f "$cli")
in_process=$(readlink -f "$in_process")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One 64 x 64 24-bit bitmap of noise, made a PNG by the tool itself, then
# copied under many names (split cuts the copies apart in one process).
{
  printf 'BM\x36\x30\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x40\x00\x00\x00\x40\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x00\x30\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  head -c 12288 /dev/urandom
} >"$work/noise.bmp"
"$cli" offset -q -o "$work/one.png" "$work/noise.bmp"
size=$(stat -c %s "$work/one.png")
mkdir "$work/in"
for ((i = 0; i < count; i++)); do cat "$work/one.png"; done |
  split -b "$size" -a 6 -d --additional-suffix=.png - "$work/in/t"

now() { date +%s.%N; }
run() {  # program: seconds for the whole batch
  rm -rf "$work/out"
  mkdir "$work/out"
  local start
  start=$(now)
  (cd "$work/in" && "$1" offset -q -o "$work/out" ./*.png)
  awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.3f", e - s }'
}

decoder_times=() in_process_times=()
for ((round = 1; round <= rounds; round++)); do
  d=$(run "$cli")
  p=$(run "$in_process")
  echo "round $round: through the decoders ${d} s, in the program ${p} s"
  decoder_times+=("$d")
  in_process_times+=("$p")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
for what in median best; do
  awk -v n="$count" -v what="$what" -v d="$($what "${decoder_times[@]}")" -v p="$($what "${in_process_times[@]}")" 'BEGIN {
    printf "%d 64 x 64 PNGs, offset, %s of the rounds: through the decoders %.2f s (%.0f us a file), in the program %.2f s (%.0f us a file): %+.1f %% (aim: at most +20 %%)\n",
           n, what, d, d / n * 1e6, p, p / n * 1e6, (d / p - 1) * 100 }'
done
