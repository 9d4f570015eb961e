#!/usr/bin/env bash
# Makes docs/equalize.png: a photographed ground texture tiled 2 x 2 three
# ways, side by side: as made, after periodize, and after equalize then
# periodize. The texture is dirt01.png of Debian's extremetuxracer-data
# (GPL-2+, as this picture then is). Needs that package, ImageMagick
# (convert, montage) and a built kelvane-cli.
#
#   scripts/make-equalize-picture.sh [BUILD_DIR] [OUTPUT]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/docs/equalize.png}
cli=$build/kelvane-cli
texture=/usr/share/games/etr/terrains/dirt01.png
[ -x "$cli" ] || { echo "make-equalize-picture: no $cli (build first)" >&2; exit 1; }
[ -f "$texture" ] || { echo "make-equalize-picture: no $texture (apt-get install extremetuxracer-data)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$texture" "$work/texture.png"
"$cli" periodize -q -o "$work/periodize.png" "$work/texture.png"
"$cli" equalize -q -o "$work/equalized.png" "$work/texture.png"
"$cli" periodize -q -o "$work/both.png" "$work/equalized.png"
for name in texture periodize both; do
  "$cli" tile -q -o "$work/$name-tiled.png" "$work/$name.png"
done

# Each 512 x 512 tiling shown at 320 x 320, in 256 colours: a small file.
montage -background white -fill black -pointsize 18 \
  -label "as made" "$work/texture-tiled.png" \
  -label "periodize" "$work/periodize-tiled.png" \
  -label "equalize, then periodize" "$work/both-tiled.png" \
  -resize 320x320 -tile 3x1 -geometry +8+6 "$work/montage.png"
convert "$work/montage.png" -dither None -colors 256 "PNG8:$work/small.png"
mv "$work/small.png" "$out"
echo "$out"
