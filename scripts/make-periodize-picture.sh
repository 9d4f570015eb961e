#!/usr/bin/env bash
# Makes docs/periodize.png: a generated sandstone texture tiled 2 x 2 three
# ways, side by side: as made, after the weighted seam (its defaults) and
# after periodize. Needs ImageMagick (convert, montage) and a built
# kelvane-cli.
#
#   scripts/make-periodize-picture.sh [BUILD_DIR] [OUTPUT]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/docs/periodize.png}
cli=$build/kelvane-cli
[ -x "$cli" ] || { echo "make-periodize-picture: no $cli (build first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Rock from a seeded fractal plasma, shaded for relief, fine grain on top, and
# light falling off towards the bottom right as in a photograph, which gives
# the wrap-around a strong seam both ways.
convert -size 256x256 -seed 11 plasma:fractal -colorspace gray -auto-level -blur 0x0.7 \
  \( +clone -shade 120x35 -auto-level \) -compose overlay -composite \
  \( -size 256x256 xc:gray50 -seed 3 +noise Gaussian -colorspace gray -blur 0x0.6 -shade 120x45 -auto-level \) \
  -compose softlight -composite \
  \( -size 256x256 -define gradient:direction=SouthEast gradient:gray95-gray45 \) -compose multiply -composite \
  -colorspace sRGB +level-colors "#2a1d12","#e8d2a8" -depth 8 -type TrueColor "$work/texture.png"

"$cli" weighted --seed 1 -q -o "$work/weighted.png" "$work/texture.png"
"$cli" periodize -q -o "$work/periodize.png" "$work/texture.png"
for name in texture weighted periodize; do
  "$cli" tile -q -o "$work/$name-tiled.png" "$work/$name.png"
done

montage -background white -fill black -pointsize 20 \
  -label "before" "$work/texture-tiled.png" \
  -label "weighted seam" "$work/weighted-tiled.png" \
  -label "periodize" "$work/periodize-tiled.png" \
  -tile 3x1 -geometry +8+6 "$work/montage.png"
mv "$work/montage.png" "$out"
echo "$out"
