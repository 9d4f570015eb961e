#pragma once

#include <string_view>
#include <vector>

#include "core/Parameters.h"
#include "core/PixelRec.h"
#include "core/Progress.h"
#include "ops/CompactPixel.h"

namespace kelvane::ops {

// The texts of the fields the offset seam reads.
struct OffsetSeamTexts {
    std::string_view MaxPer;   // txtPer, MaxPer times 100
    std::string_view DistPer;  // txtMaxDist, DistPer times 100
};

inline constexpr std::string_view kOddSizeMessage = "Textures dimentions must be of even lengths.";

// The offset seam first brightens a ring around the texture's rim, then
// averages the texture with itself shifted by half its width and half its
// height, so the old wrap-around seams land in the middle and the edges
// that now meet were neighbours before. A pixel at distance d from the
// centre (W/2, H/2), with D the half diagonal, lies on the ring when
// d >= (1 - DistPer) D; there each channel c becomes min(255, c^e) with
// e = (d - (1 - DistPer) D) / (DistPer D) * MaxPer + 1. Then the pixel and
// its partner (x + W/2, y + H/2, wrapping) both take round((a + b) / 2),
// half to even. Needs an even width and height (HasEvenSize).
//
// Parameters (read by ReadOffsetSeamParams):
// - MaxPer: the rim's brightening exponent step; txtPer / 100. Default 0.2
//   (text "20"). 0 leaves only the average.
// - DistPer: how far in the ring reaches, as a share of the half diagonal;
//   txtMaxDist / 100, at least 0.001. Default 0.75 (text "75").
//
// Random draws: none. Reads the records' X and Y for their distance.
//
// Example (from the tests): a 2 x 2 texture of (200, 100, 0) at the
// defaults becomes (228, 176, 0) at (0, 0) and (1, 1) and (255, 175, 0) at
// (1, 0) and (0, 1): (0, 0) is brightened with e = 1.2 to (255, 251.2, 0)
// and averaged with the unbrightened centre pixel (1, 1).

// Reads MaxPer and DistPer (texts / 100) into `params`; DistPer at least 0.001.
void ReadOffsetSeamParams(const OffsetSeamTexts& texts, Parameters& params);

// The offset seam needs an even width and an even height.
bool HasEvenSize(float texWidth, float texHeight);

// Runs the offset seam over `pixels` (texWidth x texHeight records, row by
// row); writes only R, G, B and A; a texture without HasEvenSize is left as it
// is. Captions: "Kelvane - Offset Seeming", then "Kelvane". Returns false,
// without another caption, when `cancel` (null: never) stops it part-way.
bool OffsetSeam(PixelBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                const CaptionFn& caption, const CancelFlag* cancel = nullptr);

// The same over a picture's own samples (texWidth x texHeight records, see
// ops/CompactPixel.h; positions from the slots), with the same captions and
// values. A 16-bit sample v on the ring is brightened on the 8-bit scale,
// BrightenedOnByteScale(v, 257, e), as the same picture at 8 bits would be,
// and averaged at 16 bits, round((a + b) / 2) halves to even; float samples
// as on a FloatBuffer at `precision`.
template <CompactPixel Pixel>
bool OffsetSeam(Pixel* pixels, float texWidth, float texHeight, const Parameters& params, const CaptionFn& caption,
                const CancelFlag* cancel = nullptr, FloatPrecision precision = FloatPrecision::Single);

// The same over a half or float texture (positions from the slots), at the
// scale of a channel: a value v in 0..1 is brightened as the 8-bit channel
// 255 v would be, BrightenedOnByteScale(v, 1 / 255, e), at most 1; a value
// above 1 or below 0 is already beyond white or black and is only averaged.
// Averages (a + b) / 2 are stored as 32-bit floats, then for a half texture
// as the nearest half. Example: 9.0 on the rim and 0.5 at the centre both
// become 4.75.
bool OffsetSeam(FloatBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                FloatPrecision precision, const CaptionFn& caption, const CancelFlag* cancel = nullptr);

// A channel of value v, where 255 * scale is white (1 for 8 bits, 257 for
// 16, 1 / 255 for float), on the ring with exponent e: (v / scale)^e * scale,
// the power at most 255 as for 8 bits, stored as a 32-bit float. 0 stays 0
// (0^0 is 1 * scale); NaN gives 0; v outside 0..255 * scale is returned as
// it is. Example: 4112 at 16 bits (16 on the 8-bit scale) with e = 1.5 is
// 16^1.5 * 257 = 16448; 0.5 in float with e = 1.2 is 127.5^1.2 / 255 = 1.3...,
// at most 1: 1.
double BrightenedOnByteScale(double value, double scale, float exponent);

// The exponent each pixel's channels are raised to on the ring, from its X and
// Y, computed as OffsetSeam computes it; NaN for a pixel inside the inner
// circle, which is not brightened. One entry per record of `pixels`.
std::vector<float> OffsetSeamExponents(const PixelBuffer& pixels, float texWidth, float texHeight,
                                       const Parameters& params);

}  // namespace kelvane::ops
