#!/usr/bin/env bash
# How soon kelvane-cli starts writing when given many files: `tile -o out/`
# over 500, 2,000 and 10,000 small bitmaps, the time from the start to the
# first output file (the planning of every output before any work) and to
# the last. Usage: bench/many_files_bench.sh [build folder]
set -euo pipefail

build=${1:-build}
cli="$build/kelvane-cli"
[ -x "$cli" ] || { echo "many_files_bench: no $cli; build it first" >&2; exit 1; }
cli=$(readlink -f "$cli")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One 8 x 8 24-bit bitmap, copied under many names.
printf 'BM\xf6\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x08\x00\x00\x00\x08\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\xc0\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$work/one.bmp"
head -c 192 /dev/urandom >>"$work/one.bmp"

now() { date +%s.%N; }
printf '%-8s %14s %12s\n' files "first output" "all done"
for n in 500 2000 10000; do
  rm -rf "$work/in" "$work/out"
  mkdir "$work/in" "$work/out"
  for ((i = 0; i < n; i++)); do cp "$work/one.bmp" "$work/in/t$i.bmp"; done
  start=$(now)
  (cd "$work/in" && "$cli" tile -q -j 2 -o "$work/out" ./*.bmp) &
  pid=$!
  first=""
  while kill -0 "$pid" 2>/dev/null; do
    if [ -z "$first" ] && [ -n "$(ls -A "$work/out" | head -c 1)" ]; then first=$(now); fi
    sleep 0.01
  done
  wait "$pid"
  end=$(now)
  [ -n "$first" ] || first=$end
  awk -v n="$n" -v s="$start" -v f="$first" -v e="$end" 'BEGIN { printf "%-8s %13.2fs %11.2fs\n", n, f - s, e - s }'
done
