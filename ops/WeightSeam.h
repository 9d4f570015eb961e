#pragma once

#include <string_view>

#include "core/Parameters.h"
#include "core/PixelRec.h"
#include "core/Progress.h"
#include "core/Random.h"
#include "ops/CompactPixel.h"

namespace kelvane::ops {

// The texts of the fields the weighted seam reads.
struct WeightSeamTexts {
    std::string_view Reach;    // txtReach
    std::string_view Flux;     // txtFlux
    std::string_view Divisor;  // txtDiv, the divisor times 10
    std::string_view Passes;   // txtPasses
};

// The weighted seam blends each pixel near a wrap-around edge with its
// mirror pixel across the edge, in place, so the two sides of every seam
// meet in a smooth ramp. Step k from the edge (1 = the edge pixel) pairs the
// pixel at k with the one at size + 1 - k; each keeps weight
// w = k / Divisor + 1 for its own colour and 1 for its partner's:
// new = round((own * w + partner) / (w + 1)), half to even, both read before
// either is written. The horizontal seam (top and bottom rows, column by
// column) runs before the vertical one (left and right columns, row by row)
// in each pass.
//
// Parameters (read by ReadWeightSeamParams from the window's field texts):
// - Reach: how far in from the edge to blend; the text's number floored,
//   then at most half the width and half the height, at least 1. Default 32.
// - Flux: the random extra reach of each line, up to round(Flux) steps.
//   Default 8.
// - Divisor: the field's text / 10; smaller changes less (a larger own
//   weight). 0 or below becomes 0.001. Default 0.4 (text "4").
// - Passes: how many times the whole blend runs. Default 8.
//
// Random draws: before each column of the horizontal seam and each row of
// the vertical seam, one Reseed() then one Next(); the line's reach is
// L = Reach + round(r * Flux), capped at the size across the seam. Where
// Reach alone meets the cap (across a thin texture's short side) the lines
// of a run are passed over with one Skip(n), which leaves the source as n
// reseeds and draws would.
//
// Example (from the tests): a 6 x 6 texture whose rows are all
// 10 20 30 40 50 60, Reach 2, Flux 0, Divisor 0.4, one pass, vertical seam:
// every row becomes 21 24 30 40 46 49 (step 1: w = 3.5, (10 * 3.5 + 60) / 4.5
// = 21.1 -> 21 and 48.9 -> 49; step 2: w = 6, 24.3 -> 24 and 45.7 -> 46).

// Reads Reach (floored), Flux, Divisor (text / 10) and Passes into `params`
// and bounds them against the texture: Divisor 0 -> 0.001, Reach at most half
// the width and half the height, then at least 1.
void ReadWeightSeamParams(const WeightSeamTexts& texts, float texWidth, float texHeight, Parameters& params);

// Runs the weighted seam over `pixels` (texWidth x texHeight records, row by
// row); writes only R, G, B and A. Captions: "Kelvane - Seeming Pass i of n"
// before each pass, then "Kelvane". Returns false, without another caption,
// when `cancel` (null: never) stops it part-way, between passes and lines.
bool WeightSeam(PixelBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                SeamDirection direction, RandomSource& random, const CaptionFn& caption,
                const CancelFlag* cancel = nullptr);

// The same over a picture's own samples (texWidth x texHeight records, see
// ops/CompactPixel.h), with the same draws, captions and values: a 16-bit
// sample blends as v - 32768 does in a 16-bit map's record, which gives the
// shifted blend of v itself; float samples blend as a FloatBuffer's values
// do at `precision` (Half: a half picture's values widened to float).
template <CompactPixel Pixel>
bool WeightSeam(Pixel* pixels, float texWidth, float texHeight, const Parameters& params, SeamDirection direction,
                RandomSource& random, const CaptionFn& caption, const CancelFlag* cancel = nullptr,
                FloatPrecision precision = FloatPrecision::Single);

// The same over a half or float texture, with the same draws and captions:
// each blend new = (own * w + partner) / (w + 1) is computed in double and
// stored as a 32-bit float, then, for a half texture, as the nearest half.
// No value is clamped: 9.0 blended with 0.5 at w = 3.5 is 7.111111 (7.109375
// in half), and a value below 0 blends as any other.
bool WeightSeam(FloatBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                SeamDirection direction, FloatPrecision precision, RandomSource& random, const CaptionFn& caption,
                const CancelFlag* cancel = nullptr);

}  // namespace kelvane::ops
