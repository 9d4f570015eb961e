#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/Parameters.h"
#include "core/PixelRec.h"
#include "core/Progress.h"
#include "core/Random.h"
#include "ops/CompactPixel.h"

namespace kelvane::ops {

// The texts of the fields the speckle reads.
struct SpeckleTexts {
    std::string_view Reach;   // txtReach
    std::string_view Flux;    // txtFlux
    std::string_view MaxOff;  // txtMaxOff
    std::string_view MaxTry;  // txtMaxTry
};

// The speckle scatters colours instead of blending them: each pixel in a
// ragged band along a wrap-around edge takes the colour of another pixel of
// similar brightness, (R + G + B) / 3, searched from a random place. For a
// target, the search starts at index round((count - 1) r + 1) and walks
// forward to the end of the buffer (never wrapping, skipping the target);
// the first candidate whose brightness differs by less than MaxOff is
// copied (R, G, B only). Work is in place and in order, so a copied colour
// can be copied again. The horizontal seam runs column by column, the near
// and far pixel of each step in turn; then the vertical seam row by row.
//
// Parameters (read by ReadSpeckleParams):
// - Reach, Flux: the band's depth per line, as in the weighted seam
//   (defaults 32 and 8). Reach becomes 0.01 when the current Divisor is 0
//   or below, so only the fluctuation sets the depth.
// - MaxOff: the largest brightness difference accepted, exclusive. Default 8.
// - MaxTry: candidates examined per target of the horizontal seam, when a
//   whole number of 1 or more; otherwise, and always for the vertical seam,
//   the search runs to the end of the buffer. Default 1000.
//
// Random draws: per line one Reseed() and one Next() for its depth, then
// one Next() per target for its start.
//
// Example (from the tests): a 4 x 4 texture of (250, 250, 250) with pixel 1
// (90, 60, 30), 8 (200, 190, 180), 9 (70, 70, 70), 10 (64, 61, 59) and
// 13 (60, 60, 60); Reach 1, Flux 0, MaxOff 8, MaxTry 3, horizontal seam,
// draws 0.9, 0.5, 0: pixel 1 starts at 8, rejects 8 and 9 and takes 10's
// (64, 61, 59); pixel 13 starts at 1 and takes that same colour. With
// MaxTry 2 pixel 1 gives up after 9 and pixel 13 takes (90, 60, 30).

// Reads Reach (floored), Flux, MaxOff and MaxTry into `params` and bounds
// Reach: at most half the width and height, at least 1, and 0.01 when the
// current params.Divisor is 0 or below.
void ReadSpeckleParams(const SpeckleTexts& texts, float texWidth, float texHeight, Parameters& params);

// One accepted copy of the speckle: slot `target` took R, G, B and A of slot
// `source` (0-based slots, pixel y * width + x).
struct SpeckleMove {
    std::size_t target = 0;
    std::size_t source = 0;
};

// Runs the speckle over `pixels` (texWidth x texHeight records, row by row);
// writes only R, G, B and A. Captions: "Kelvane - Speckeling", then "Kelvane".
// Returns false, without another caption, when `cancel` (null: never) stops
// it part-way, between lines and targets.
// With `moves`, every accepted copy is appended to it in the order made:
// copying source to target in that order over another buffer of the same
// size repeats the run's decisions there.
bool Speckle(PixelBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
             SeamDirection direction, RandomSource& random, const CaptionFn& caption,
             const CancelFlag* cancel = nullptr, std::vector<SpeckleMove>* moves = nullptr);

// How many targets are looked for together, on every core, before they are
// treated in order: 131,072 unless set (0 sets that again). Tests set a few,
// so that small pictures cross many batches; the pixels never depend on it.
std::size_t SpeckleBatchTargets();
void SetSpeckleBatchTargets(std::size_t targets);

// The same over a picture's own samples (texWidth x texHeight records, see
// ops/CompactPixel.h), with the same draws and captions. A 16-bit or float
// picture searches and accepts on its colours brought to 8 bits as they show
// (16 bits: round(v * 255 / 65535); float: clamped to 0..1, round(v * 255);
// halves to even), so MaxOff means what it means for any picture, and its own
// samples move as those decisions say. Copies keep any `precision`.
template <CompactPixel Pixel>
bool Speckle(Pixel* pixels, float texWidth, float texHeight, const Parameters& params, SeamDirection direction,
             RandomSource& random, const CaptionFn& caption, const CancelFlag* cancel = nullptr,
             FloatPrecision precision = FloatPrecision::Single);

}  // namespace kelvane::ops
