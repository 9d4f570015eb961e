#pragma once

#include <cstddef>
#include <string_view>

#include "core/Image.h"
#include "core/Progress.h"
#include "ops/Periodize.h"

namespace kelvane::ops {

// Equalize takes the large-scale lighting out of a texture (a bright corner,
// a dark blotch, a slope from a window) so that its copies do not carry it
// into a grid when it repeats; the detail smaller than the radius stays.
//
// The lighting is a low-pass of the log-luminance. For a W x H texture:
// - Samples are taken as light: integer samples sRGB-decoded, half and float
//   as they are (linear). The luminance Y is 0.2126 R + 0.7152 G + 0.0722 B
//   of the linear values (a grey channel is its own; a negative or
//   non-finite sample counts as 0).
// - sigma = radius / 100 * min(W, H) pixels. Y is averaged over square cells
//   of k = max(1, floor(sigma / 4)) pixels (the last row and column of cells
//   may be narrower), and l = log(Y_cell + mean(Y) / 1000) on that grid.
// - l is split into its periodic and smooth parts, l = p + s, as Periodize
//   does: s carries the jumps across the wrap, taken from the pixels' own
//   log-luminance on the border (last row less first, last column less
//   first) averaged over each cell's stretch of it. The lighting is p
//   blurred with a Gaussian of sigma that wraps around (its transform
//   multiplied by exp(-2 pi^2 sigma^2 ((q / W)^2 + (r / H)^2))), plus the
//   smooth part of the jumps blurred by the same Gaussian along the edges: a
//   slope from side to side is lighting and goes, a jump made of the edges'
//   own detail stays for Periodize, and a texture that already wraps gets a
//   lighting that wraps, so no seam is made.
// - gain = m exp(-strength / 100 * lighting) on the grid, m such that the
//   cells' mean luminance stays. Each pixel takes the gain bilinearly
//   between the cells' centres: the blurred periodic part's around the
//   wrap, the smooth part's carried on straight past the outer centres.
//   It is held to the limits below, and the gains are scaled once more so
//   that the held gains keep the mean luminance too.
// - Every colour channel of a pixel is multiplied by its gain in linear
//   light, so hue is kept, and the result encoded and rounded to the nearest
//   value again. The gain of a pixel is first held so that no sample below
//   the top of its type reaches it and no sample above 0 rounds to 0
//   (float and half: no sample below 1 rises above 0.99951171875, the largest
//   half below 1): nothing is newly clipped. Alpha is never touched.
//
// Parameters: radius, percent of the shorter side, bounded to kRadiusLeast
// .. kRadiusMost (default kRadiusDefault); strength, 0 .. 100 percent
// (default 100; 0 gives back every sample as it was). threads: how many
// threads share the work, 0 for the calling thread's ParallelLimit; the
// output is byte for byte the same for any count. Black textures, and
// textures of 0 or 1 pixels, come out unchanged. Besides the image it holds
// the cell grid (about 16 bytes a cell), a few megabytes of tables for 16
// bits, and a row of gains per thread; a single row or column, whose cells
// are its pixels, holds one line of 8 bytes a pixel instead (and FFTW's work
// memory, little for lengths of small factors), and so does a texture whose
// cells are its pixels and whose long side is at least 64 times its short
// side (8388608 x 2), worked as a few lines. There the values may differ
// from the grid's in the last bits, which moves a sample by 1 where the
// exact one lies next to a half. It makes no random draws.
//
// Example (from the tests): a 64 x 64 float grey texture
// 0.5 (1 + 0.5 sin(2 pi x / 64)), a bright band and a dark band, comes out
// within 0.01 of a flat 0.5 at radius 2, keeping its mean to 1e-4.

inline constexpr double kRadiusLeast = 0.5;
inline constexpr double kRadiusMost = 50;
// On photographed ground (soil, grass, sand, stone) 10 takes their light
// figure below a third of what it was while the detail under the radius keeps
// its spread within 5 %; at 12.5 sand, soil and gravel keep more than a third.
inline constexpr double kRadiusDefault = 10;

struct EqualizeParams {
    double Radius = kRadiusDefault;  // percent of the shorter side
    double Strength = 100;           // percent
};

inline constexpr std::string_view kEqualizeCaption = "Kelvane - Equalizing";

// Equalizes the colour channels of every pixel of `image` in place, at its
// type (half as floats, rounded back to half); alpha is left alone.
// Announces kEqualizeCaption, then kRestCaption when done. Returns false,
// without the closing caption, when `cancel` (null: never) stops it
// part-way; the image is then part done. Throws std::bad_alloc when memory
// runs out and std::length_error for a side of 2^31 or more.
bool Equalize(Image& image, const EqualizeParams& params, unsigned threads, const CaptionFn& caption,
              const CancelFlag* cancel = nullptr);

}  // namespace kelvane::ops
