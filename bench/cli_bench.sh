#!/usr/bin/env bash
# Whole-process figures for kelvane-cli: wall time and peak memory on a
# 4096 x 4096 texture beside ImageMagick doing the same half-size offset blend
# and a plain cp; periodize beside G'MIC's periodic-plus-smooth, equalize beside
# its lighting blur; a 16-bit PNG
# and a half-float EXR read and written at their depth beside ImageMagick and
# oiiotool; then the speed-up of --jobs on a batch of 64 textures.
# Usage: bench/cli_bench.sh [build folder]   (needs ImageMagick and GNU time;
# G'MIC for the periodize and equalize comparisons, oiiotool for the EXR rows)
# KELVANE_BENCH_BASELINE=/path/to/an/older/kelvane-cli runs the PNG, Targa and
# offset rows with it too, in the same run, for before-and-after figures.
set -euo pipefail

build=${1:-build}
cli="$build/kelvane-cli"
runs=${KELVANE_BENCH_RUNS:-3}   # each figure is the fastest of this many runs
[ -x "$cli" ] || { echo "cli_bench: no $cli; build it first" >&2; exit 1; }
im=$(command -v magick || command -v convert || true)
[ -n "$im" ] || { echo "cli_bench: ImageMagick is needed (scripts/install-deps.sh bench)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "cli_bench: GNU time is needed (scripts/install-deps.sh bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A photo-like picture: plasma fractal noise, written as a 24-bit BMP.
echo "cli_bench: making a 4096 x 4096 texture and 64 of 512 x 512 ..."
"$im" -size 4096x4096 -seed 7 plasma:fractal -type TrueColor "BMP3:$work/in.bmp"
mkdir "$work/batch" "$work/out"
"$im" "$work/in.bmp" -crop 512x512 +repage -type TrueColor "BMP3:$work/batch/tex%02d.bmp"

# measure NAME COMMAND...: the fastest of $runs runs, "seconds max-rss-kB".
measure() {
  local best_s="" best_kb=""
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
      { echo "cli_bench: failed: $*" >&2; cat "$work/err" >&2; exit 1; }
    read -r s kb <"$work/time"
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; fi
    if [ -z "$best_kb" ] || [ "$kb" -lt "$best_kb" ]; then best_kb=$kb; fi
  done
  echo "$best_s $best_kb"
}

row() { printf '%-44s %9s %10s\n' "$1" "$2" "$3"; }
mb() { awk -v kb="$1" 'BEGIN { printf "%.0f", kb / 1024 }'; }

# The offset seam averages each pixel with the one half a width and half a
# height away (after brightening a rim). ImageMagick's equivalent: the picture
# and a copy of it rolled by half its size (-roll +2048+2048, wrapping round),
# averaged channel by channel (-evaluate-sequence mean): the same read, the
# same pairing and blend of every pixel and the same write, without the rim.
echo
echo "4096 x 4096, 24-bit BMP in and out (fastest of $runs runs)"
row "process" "wall s" "max RSS MB"
declare -A wall rss
while IFS='|' read -r name cmd; do
  read -r s kb < <(eval measure "$cmd")
  wall[$name]=$s
  rss[$name]=$kb
  row "$name" "$s" "$(mb "$kb")"
done <<EOF
kelvane-cli offset|"$cli" offset -o "$work/o1.bmp" "$work/in.bmp"
kelvane-cli weighted|"$cli" weighted --seed 1 -o "$work/o2.bmp" "$work/in.bmp"
ImageMagick roll + mean|"$im" "$work/in.bmp" \( +clone -roll +2048+2048 \) -evaluate-sequence mean "$work/o3.bmp"
cp|cp "$work/in.bmp" "$work/o4.bmp"
EOF
awk -v k="${wall[kelvane-cli offset]}" -v m="${wall[ImageMagick roll + mean]}" \
    -v kr="${rss[kelvane-cli offset]}" -v mr="${rss[ImageMagick roll + mean]}" 'BEGIN {
  printf "offset / ImageMagick: time %.2fx (aim <= 0.35x), memory %.2fx (aim < 1x)\n", k / m, kr / mr }'

# The periodic-plus-smooth decomposition: G'MIC's command against ours, each
# row where its program (or verb) is at hand.
echo
echo "periodize, 4096 x 4096, 24-bit BMP in and out (fastest of $runs runs)"
row "process" "wall s" "max RSS MB"
gmic_s="" gmic_kb=""
if command -v gmic >/dev/null 2>&1; then
  read -r gmic_s gmic_kb < <(measure gmic "$work/in.bmp" -periodize_poisson -o "$work/g1.bmp")
  row "G'MIC -periodize_poisson" "$gmic_s" "$(mb "$gmic_kb")"
else
  echo "cli_bench: no gmic (scripts/install-deps.sh bench): its row skipped"
fi
"$im" -size 8x8 xc:gray "BMP3:$work/probe.bmp"
if "$cli" periodize -q -o "$work/probe-out.bmp" "$work/probe.bmp" >/dev/null 2>&1; then
  read -r per_s per_kb < <(measure "$cli" periodize -o "$work/p1.bmp" "$work/in.bmp")
  row "kelvane-cli periodize" "$per_s" "$(mb "$per_kb")"
  if [ -n "$gmic_s" ]; then
    awk -v k="$per_s" -v g="$gmic_s" -v kr="$per_kb" -v gr="$gmic_kb" 'BEGIN {
      printf "periodize / G'"'"'MIC: time %.2fx (aim <= 0.1x), memory %.2fx (aim < 1x)\n", k / g, kr / gr }'
  fi
else
  echo "cli_bench: $cli has no periodize verb: its row skipped"
fi

# Taking the lighting out: G'MIC's own lighting step for its seamless
# filters (a blur of 18.5 % of the size, the low-pass that is divided out)
# against equalize at its default radius, in one run side by side.
echo
echo "equalize, 4096 x 4096, 24-bit BMP in and out (fastest of $runs runs)"
row "process" "wall s" "max RSS MB"
blur_s="" blur_kb=""
if command -v gmic >/dev/null 2>&1; then
  read -r blur_s blur_kb < <(measure gmic "$work/in.bmp" blur 18.5% -o "$work/b1.bmp")
  row "G'MIC blur 18.5%" "$blur_s" "$(mb "$blur_kb")"
else
  echo "cli_bench: no gmic (scripts/install-deps.sh bench): its row skipped"
fi
if "$cli" equalize -q -o "$work/probe-eq.bmp" "$work/probe.bmp" >/dev/null 2>&1; then
  read -r eq_s eq_kb < <(measure "$cli" equalize -o "$work/e1.bmp" "$work/in.bmp")
  row "kelvane-cli equalize" "$eq_s" "$(mb "$eq_kb")"
  if [ -n "$blur_s" ]; then
    awk -v k="$eq_s" -v g="$blur_s" -v kr="$eq_kb" -v gr="$blur_kb" 'BEGIN {
      printf "equalize / G'"'"'MIC blur: time %.2fx (aim <= 0.1x), memory %.2fx\n", k / g, kr / gr }'
  fi
else
  echo "cli_bench: $cli has no equalize verb: its row skipped"
fi

# Heal: the whole process on the 4096 x 4096 bitmap (aim <= 3 s), and at
# 1024 x 1024 beside G'MIC's patch-based seamless frame (aim <= 1/50 of it).
echo
echo "heal, 24-bit BMP in and out (fastest of $runs runs; G'MIC once)"
row "process" "wall s" "max RSS MB"
read -r heal_s heal_kb < <(measure "$cli" heal --seed 1 -o "$work/h1.bmp" "$work/in.bmp")
row "kelvane-cli heal, 4096 x 4096" "$heal_s" "$(mb "$heal_kb")"
"$im" "$work/in.bmp" -crop 1024x1024+0+0 +repage -type TrueColor "BMP3:$work/in1024.bmp"
read -r small_s small_kb < <(measure "$cli" heal --seed 1 -o "$work/h2.bmp" "$work/in1024.bmp")
row "kelvane-cli heal, 1024 x 1024" "$small_s" "$(mb "$small_kb")"
if command -v gmic >/dev/null 2>&1; then
  read -r gs gkb < <(runs=1 measure gmic "$work/in1024.bmp" fx_frame_seamless 32,9,0,0,0 o "$work/g2.bmp")
  row "G'MIC fx_frame_seamless, 1024 x 1024" "$gs" "$(mb "$gkb")"
  awk -v k="$small_s" -v g="$gs" 'BEGIN { printf "heal / G'"'"'MIC: time %.3fx (aim <= 0.02x)\n", k / g }'
else
  echo "cli_bench: no gmic (scripts/install-deps.sh bench): its row skipped"
fi

# Deep pictures through the codecs: `tile` reads a 4096 x 4096 picture and
# writes it 2 x 2 (8192 x 8192) at its own depth, so the rows are a 16-bit PNG
# and a half EXR read and written. Beside it, the same read and write by
# ImageMagick (tile: fills an 8192 x 8192 canvas with the picture; it has no
# EXR coder here) and by oiiotool (four copies put 2 x 2 by --mosaic). The
# encoders' settings are each program's defaults (zlib at level 6 in kelvane-cli
# and oiiotool, ImageMagick's quality 75; EXR zip in both).
echo
echo "16-bit PNG and half EXR, 4096 x 4096 in, 8192 x 8192 out (fastest of $runs runs)"
"$im" -size 4096x4096 -seed 7 plasma:fractal -depth 16 "PNG48:$work/in16.png"
have_oiio=""
if command -v oiiotool >/dev/null 2>&1; then
  have_oiio=1
  oiiotool "$work/in16.png" -d half -o "$work/in.exr"
else
  echo "cli_bench: no oiiotool (scripts/install-deps.sh bench): the EXR and oiiotool rows skipped"
fi
row "process" "wall s" "max RSS MB"
declare -A deep
deep_row() {  # NAME COMMAND...
  local name=$1 s kb
  shift
  read -r s kb < <(measure "$@")
  deep[$name]=$s
  row "$name" "$s" "$(mb "$kb")"
}
deep_row "kelvane-cli tile, 16-bit PNG" "$cli" tile -o "$work/k16.png" "$work/in16.png"
deep_row "ImageMagick tile:, 16-bit PNG" "$im" -size 8192x8192 "tile:$work/in16.png" -depth 16 "PNG48:$work/m16.png"
if [ -n "$have_oiio" ]; then
  deep_row "oiiotool --mosaic, 16-bit PNG" oiiotool "$work/in16.png" --dup --dup --dup --mosaic 2x2 -o "$work/n16.png"
  deep_row "kelvane-cli tile, half EXR" "$cli" tile -o "$work/k.exr" "$work/in.exr"
  deep_row "oiiotool --mosaic, half EXR" oiiotool "$work/in.exr" --dup --dup --dup --mosaic 2x2 -o "$work/n.exr"
  # Like for like: every output at the input's depth with the same pixels.
  for f in k16.png m16.png n16.png k.exr n.exr; do
    printf '  %-10s %s\n' "$f" "$(oiiotool --info "$work/$f" | sed 's/^[^:]*: *//')"
  done
  for pair in "k16.png m16.png" "k16.png n16.png" "k.exr n.exr"; do
    read -r a b <<<"$pair"
    printf '  %s = %s: %s\n' "$a" "$b" "$(oiiotool "$work/$a" "$work/$b" --diff 2>&1 | tail -1)"
  done
  awk -v k="${deep[kelvane-cli tile, 16-bit PNG]}" -v m="${deep[ImageMagick tile:, 16-bit PNG]}" \
      -v o="${deep[oiiotool --mosaic, 16-bit PNG]}" -v ke="${deep[kelvane-cli tile, half EXR]}" \
      -v oe="${deep[oiiotool --mosaic, half EXR]}" 'BEGIN {
    printf "16-bit PNG: kelvane-cli / ImageMagick %.2fx, / oiiotool %.2fx; half EXR: / oiiotool %.2fx\n", k / m, k / o, ke / oe }'
fi
rm -f "$work"/k16.png "$work"/m16.png "$work"/n16.png "$work"/k.exr "$work"/n.exr

# Pictures in and out through the whole process: PNG and Targa are read and
# written without loading OpenImageIO, PNG deflated on every core.
echo
echo "PNG and Targa, whole process, beside the peers (fastest of $runs runs)"
"$im" "$work/in.bmp" "$work/in8.png"
"$im" "$work/in.bmp" "$work/in.tga"
"$im" "$work/in.bmp" -crop 1024x1024+0+0 +repage -type TrueColor "BMP3:$work/small.bmp"
"$im" "$work/small.bmp" "$work/small.png"
mkdir "$work/pngs" "$work/pngs-out"
"$im" "$work/in.bmp" -crop 1024x1024 +repage "$work/pngs/a%02d.png"
for f in "$work"/pngs/a*.png; do
  for c in b c d; do cp "$f" "$work/pngs/$c${f##*/a}"; done
done
row "process" "wall s" "max RSS MB"
declare -A io
io_row() {  # KEY NAME COMMAND...: the figure kept under KEY
  local key=$1 name=$2 s kb
  shift 2
  read -r s kb < <(measure "$@")
  io[$key]=$s
  row "$name" "$s" "$(mb "$kb")"
}
ratio() {  # LABEL A B AIM
  awk -v a="$2" -v b="$3" -v label="$1" -v aim="$4" 'BEGIN { printf "%s: %.2fx (aim <= %s)\n", label, a / b, aim }'
}
io_row p8 "kelvane-cli periodize, 8-bit PNG" "$cli" periodize -q -o "$work/p8.png" "$work/in8.png"
if command -v gmic >/dev/null 2>&1; then
  io_row g8 "G'MIC -periodize_poisson, 8-bit PNG" gmic "$work/in8.png" -periodize_poisson -o "$work/g8.png"
fi
io_row p16 "kelvane-cli periodize, 16-bit PNG" "$cli" periodize -q -o "$work/p16.png" "$work/in16.png"
io_row m16 "ImageMagick convert, 16-bit PNG" "$im" "$work/in16.png" "$work/m16.png"
io_row sp "kelvane-cli periodize, 1024 x 1024 PNG" "$cli" periodize -q -o "$work/ps.png" "$work/small.png"
io_row sb "kelvane-cli periodize, 1024 x 1024 BMP" "$cli" periodize -q -o "$work/ps.bmp" "$work/small.bmp"
io_row batch "kelvane-cli periodize, 64 PNGs -j $(nproc)" "$cli" periodize -q -j "$(nproc)" -o "$work/pngs-out" "$work"/pngs/*.png
io_row tk "kelvane-cli offset, Targa" "$cli" offset -q -o "$work/o.tga" "$work/in.tga"
io_row tm "ImageMagick convert, Targa" "$im" "$work/in.tga" "$work/m.tga"
io_row ob "kelvane-cli offset, 4096 x 4096 BMP" "$cli" offset -q -o "$work/o1.bmp" "$work/in.bmp"
io_row om "ImageMagick roll + mean, BMP" "$im" "$work/in.bmp" \( +clone -roll +2048+2048 \) -evaluate-sequence mean "$work/o3.bmp"
base=${KELVANE_BENCH_BASELINE:-}
if [ -n "$base" ] && [ -x "$base" ]; then
  # A copied build finds its picture library module beside it, in lib/.
  base_run=(env "LD_LIBRARY_PATH=$(dirname "$base")/lib" "$base")
  io_row bp8 "baseline periodize, 8-bit PNG" "${base_run[@]}" periodize -q -o "$work/p8.png" "$work/in8.png"
  io_row bp16 "baseline periodize, 16-bit PNG" "${base_run[@]}" periodize -q -o "$work/p16.png" "$work/in16.png"
  io_row bsp "baseline periodize, 1024 x 1024 PNG" "${base_run[@]}" periodize -q -o "$work/ps.png" "$work/small.png"
  io_row bbatch "baseline periodize, 64 PNGs -j $(nproc)" "${base_run[@]}" periodize -q -j "$(nproc)" -o "$work/pngs-out" "$work"/pngs/*.png
  io_row btk "baseline offset, Targa" "${base_run[@]}" offset -q -o "$work/o.tga" "$work/in.tga"
  io_row bob "baseline offset, 4096 x 4096 BMP" "${base_run[@]}" offset -q -o "$work/o1.bmp" "$work/in.bmp"
fi
[ -n "${io[g8]:-}" ] && ratio "periodize 8-bit PNG / G'MIC" "${io[p8]}" "${io[g8]}" 0.2
ratio "periodize 16-bit PNG / ImageMagick's copy" "${io[p16]}" "${io[m16]}" 0.25
ratio "periodize 1024 x 1024 PNG / BMP" "${io[sp]}" "${io[sb]}" 2
ratio "offset Targa / ImageMagick's copy" "${io[tk]}" "${io[tm]}" 1
ratio "offset BMP / ImageMagick's roll + mean" "${io[ob]}" "${io[om]}" 0.35
[ -n "${io[bbatch]:-}" ] && ratio "64 PNGs / the baseline's" "${io[batch]}" "${io[bbatch]}" 0.4
# Our PNG files beside libpng's own writer at level 6 on the same pixels.
if [ -x "$build/bench/png_bench" ]; then
  for pair in "in8.png 8bit" "in16.png 16bit"; do
    read -r f depth <<<"$pair"
    KELVANE_BENCH_TEXTURE="$work/$f" "$build/bench/png_bench" --benchmark_counters_tabular=true \
      --benchmark_filter="Size/$depth" 2>/dev/null | grep -E 'ratio|Size' || true
  done
fi

cores=$(nproc)
echo
echo "64 textures of 512 x 512 into a folder (fastest of $runs runs)"
row "batch" "wall s" "speed-up"
for op in weighted offset; do
  seed=()
  [ "$op" = offset ] || seed=(--seed 1)
  read -r one _ < <(measure "$cli" "$op" "${seed[@]}" -q -j 1 -o "$work/out" "$work"/batch/*.bmp)
  read -r all _ < <(measure "$cli" "$op" "${seed[@]}" -q -j "$cores" -o "$work/out" "$work"/batch/*.bmp)
  row "$op -j 1" "$one" "1.00x"
  row "$op -j $cores" "$all" "$(awk -v a="$one" -v b="$all" 'BEGIN { printf "%.2fx", a / b }')"
  if [ "$cores" -ge 2 ] && taskset -c 0,1 true 2>/dev/null; then
    read -r one2 _ < <(measure taskset -c 0,1 "$cli" "$op" "${seed[@]}" -q -j 1 -o "$work/out" "$work"/batch/*.bmp)
    read -r two _ < <(measure taskset -c 0,1 "$cli" "$op" "${seed[@]}" -q -j 2 -o "$work/out" "$work"/batch/*.bmp)
    row "$op -j 1 on 2 cores" "$one2" "1.00x"
    row "$op -j 2 on 2 cores (aim >= 1.6x)" "$two" "$(awk -v a="$one2" -v b="$two" 'BEGIN { printf "%.2fx", a / b }')"
  fi
done
