#!/usr/bin/env bash
# Whole-process figures for kelvane-cli on large textures: every operation on
# 4096, 8192 and 16384 square PNGs of 8-bit RGB and 16-bit RGB, wall time and
# peak memory (GNU time's maximum resident size) against the aim of three
# times the picture's raw bytes plus 150 MB; tile on 8192 (its output is
# 16384 x 16384); periodize on 8192 x 8192 beside G'MIC's periodize_poisson in
# the same run; and each whole process's time at 16384 against its time at
# 4096 (each operation alone, against the aim of 20 times: growth_bench).
# The pictures are made here, in a temporary folder, and removed at the end;
# the runs hold /tmp/kelvane-mem.lock, as every run over 3 GB on a shared
# machine does.
# Usage: bench/large_bench.sh [build folder]   (needs ImageMagick and GNU time;
# G'MIC for its row)
# KELVANE_BENCH_BASELINE=/path/to/an/older/kelvane-cli runs weighted, offset
# and speckle with it too, in the same run, for before-and-after figures, and
# checks that both write the same bytes.
set -euo pipefail

build=${1:-build}
cli="$build/kelvane-cli"
[ -x "$cli" ] || { echo "large_bench: no $cli; build it first" >&2; exit 1; }
im=$(command -v magick || command -v convert || true)
[ -n "$im" ] || { echo "large_bench: ImageMagick is needed (scripts/install-deps.sh bench)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "large_bench: GNU time is needed (scripts/install-deps.sh bench)" >&2; exit 1; }
lock=/tmp/kelvane-mem.lock

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure COMMAND...: "seconds max-rss-kB" of one run, under the memory lock.
measure() {
  flock "$lock" /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { echo "large_bench: failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  cat "$work/time"
}
row() { printf '%-34s %9s %11s %9s %s\n' "$1" "$2" "$3" "$4" "${5:-}"; }
within() { [ "$(mb "$1")" -le "$2" ] && echo "within" || echo "OVER"; }
base=${KELVANE_BENCH_BASELINE:-}
[ -z "$base" ] || [ -x "$base" ] || { echo "large_bench: no baseline $base" >&2; exit 1; }
mb() { awk -v kb="$1" 'BEGIN { printf "%.0f", kb / 1024 }'; }

# A photo-like 4096 x 4096 picture at each depth, tiled up to 8192 and 16384
# (tiling keeps its seams: the wrap-around edges are the original's).
echo "large_bench: making the textures ..."
"$im" -size 4096x4096 -seed 7 plasma:fractal -type TrueColor "PNG24:$work/4096-8.png"
"$im" -size 4096x4096 -seed 7 plasma:fractal -depth 16 "PNG48:$work/4096-16.png"
for depth in 8 16; do
  flock "$lock" "$cli" tile -o "$work/8192-$depth.png" "$work/4096-$depth.png"
  flock "$lock" "$cli" tile -o "$work/16384-$depth.png" "$work/8192-$depth.png"
done

declare -A wall
echo
row "kelvane-cli, PNG in and out" "wall s" "max RSS MB" "aim MB"
for depth in 8 16; do
  for side in 4096 8192 16384; do
    in="$work/$side-$depth.png"
    for verb in weighted offset speckle periodize equalize heal score tile; do
      [ "$verb" = tile ] && [ "$side" -ne 8192 ] && continue
      # The picture tile holds is its output, twice the side each way.
      out=$side
      [ "$verb" = tile ] && out=$((2 * side))
      raw=$((out * out * 3 * depth / 8))
      aim=$(((3 * raw >> 20) + 150))
      case $verb in
        score) read -r s kb < <(measure "$cli" score "$in") ;;
        *) read -r s kb < <(measure "$cli" "$verb" --seed 1 -o "$work/out.png" "$in") ;;
      esac
      wall[$verb-$side-$depth]=$s
      row "$verb $side x $side $depth-bit" "$s" "$(mb "$kb")" "$aim" "$(within "$kb" "$aim")"
      case $verb in
        weighted | offset | speckle)
          [ -n "$base" ] || continue
          read -r bs bkb < <(measure "$base" "$verb" --seed 1 -o "$work/base.png" "$in")
          same=$(cmp -s "$work/out.png" "$work/base.png" && echo "same bytes" || echo "BYTES DIFFER")
          row "  baseline" "$bs" "$(mb "$bkb")" "$aim" "$same"
          ;;
      esac
    done
  done
done

echo
echo "cost growth, whole process with the PNG read and written: time at 16384 x 16384 over time at 4096 x 4096"
echo "(the aim of <= 20x is for each operation alone: growth_bench)"
for depth in 8 16; do
  for verb in weighted offset speckle periodize equalize heal score; do
    awk -v v="$verb $depth-bit" -v a="${wall[$verb-4096-$depth]}" -v b="${wall[$verb-16384-$depth]}" \
      'BEGIN { printf "%-22s %6.1fx\n", v, (a > 0 ? b / a : 0) }'
  done
done

echo
echo "periodize, 8192 x 8192 8-bit RGB PNG in and out, beside G'MIC (aim: <= 0.1x its time, below its memory)"
if command -v gmic >/dev/null 2>&1; then
  read -r ks kkb < <(measure "$cli" periodize -o "$work/k.png" "$work/8192-8.png")
  read -r gs gkb < <(measure gmic "$work/8192-8.png" -periodize_poisson -o "$work/g.png")
  row "kelvane-cli periodize" "$ks" "$(mb "$kkb")" ""
  row "G'MIC -periodize_poisson" "$gs" "$(mb "$gkb")" ""
  awk -v k="$ks" -v g="$gs" -v km="$kkb" -v gm="$gkb" \
    'BEGIN { printf "kelvane / G'"'"'MIC: time %.3fx, memory %.2fx\n", k / g, km / gm }'
else
  echo "large_bench: no gmic (scripts/install-deps.sh bench): its row skipped"
fi
