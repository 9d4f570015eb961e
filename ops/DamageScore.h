#pragma once

#include <cstddef>

#include "core/Image.h"

namespace kelvane::ops {

// What an operation did to a texture besides its seams, from the texture
// before (original) and after (result), both of the same size. Samples are
// compared on the scale of their type's range (value / Max()), so an 8-bit
// result compares with a 16-bit original; only colour channels count.
//
// - Clipped: the share of colour samples that lie at an extreme of the
//   result's range (0 or Max(); for float, <= 0 or >= 1) and did not lie at
//   that same extreme in the original. 0.58 means 58 % of the samples were
//   driven to black or white by the operation.
// - MeanShift: the mean of result - original over every colour sample, as a
//   share of the range: +0.1 is a tenth of the range brighter on average.
// - Detail: inside the band of `band` pixels along each edge (where the seam
//   operations work; the band is at most half the width and half the
//   height), the mean of |a - b| over horizontally and vertically
//   neighbouring pixels both in the band (not across the wrap), in the
//   result over the same in the original. 1 is detail kept, below 1 blur,
//   above 1 added grain. 1 when both are flat; infinity when only the
//   original is flat.
//
// Example (from the tests): a 4 x 1 grey original 0, 100, 200, 250 and its
// result 0, 100, 255, 250. One sample of four is newly at the top: Clipped
// 0.25; MeanShift (55 / 255) / 4 = 0.0539; a one-row band holds every pixel,
// and its steps sum to 100 + 155 + 5 = 260 against 100 + 100 + 50 = 250:
// Detail 1.04.
struct DamageScore {
    double Clipped = 0;
    double MeanShift = 0;
    double Detail = 1;
};

// The figures above; a size mismatch gives the defaults.
DamageScore CompareDamage(const Image& original, const Image& result, std::size_t band);

}  // namespace kelvane::ops
