#!/usr/bin/env bash
# Writes the small seeds of the EXR fuzz target into corpus/exr/ with
# oiiotool: each layout the reader here takes, scanlines and tiles, every
# packing the seeds can show, an offset data window, and a layered file left
# to the picture library. Run it again after changing it; the outputs are committed.
set -euo pipefail
cd "$(dirname "$0")/corpus/exr"
top=0.1,0.5,0.9 bottom=0.8,0.2,0.3
oiiotool --pattern fill:top=$top:bottom=$bottom 16x8 3 -d half --compression zip -o rgb_half_zip.exr
oiiotool --pattern checker:width=2:height=2 8x8 4 -d float --compression piz -o rgba_float_piz.exr
oiiotool --pattern fill:top=0.1:bottom=0.9 8x8 1 --chnames Y -d half --tile 4 4 --compression rle -o y_half_tiled.exr
oiiotool --pattern fill:top=0.1,1:bottom=0.9,0 6x5 2 --chnames Y,A -d uint32 --compression none -o ya_uint_none.exr
oiiotool --pattern fill:top=$top:bottom=$bottom 16x16 3 -d half --compression dwaa -o rgb_half_dwaa.exr
oiiotool --pattern fill:top=$top,1:bottom=$bottom,0 12x4 4 -d half --origin +3+5 --compression pxr24 \
  -o rgba_offset_pxr24.exr
oiiotool --pattern fill:top=$top:bottom=$bottom 8x4 3 --chnames diffuse.R,diffuse.G,diffuse.B -d half -o layer.exr
