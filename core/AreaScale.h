#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Surface.h"

namespace kelvane {

// Shrinks an RGB32 picture by `scale` (0 < scale <= 1) by area averaging.
// Pixel (i, j) of the shrunk picture covers the source square
// [i / scale, (i + 1) / scale) x [j / scale, (j + 1) / scale), cut at the
// source's edges, and takes the mean colour of the source under it, each source
// pixel weighted by how much of it is covered, rounded to the nearest level.
// So a one-pixel seam line stays in view as a fainter line instead of vanishing
// between samples. Only the part of the shrunk picture at (left, top) of
// width x height is made, into `out` (rows `outStride` words apart, alpha
// 0xFF). Rows are shared out over the cores.
// Example: the 4 x 1 row 0, 0, 255, 255 (grey levels) at scale 0.5 gives 0, 255;
// at scale 0.4 it gives 51, 255: the first pixel covers 2.5 source pixels of
// which the half-covered third is 255 ((0 + 0 + 0.5 * 255) / 2.5 = 51).
void AreaScale(const ImageView& source, double scale, int left, int top, int width, int height, std::uint32_t* out,
               std::size_t outStride);

// The length of a side of `side` source pixels once shrunk: the pixels that
// cover any of it, ceil(side * scale) less rounding noise, at least 1.
int ScaledSide(int side, double scale);

}  // namespace kelvane
