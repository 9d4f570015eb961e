#pragma once

#include "core/Image.h"
#include "core/PixelRec.h"

namespace kelvane::ops {

// How visible a texture's wrap-around seams are, against its own strongest lines.
// Vertical: m(x) is the mean over rows and the three channels of
// |I(x + 1, y) - I(x, y)| for each inner column boundary x = 0 .. W - 2, and
// the seam's mean is the same over |I(0, y) - I(W - 1, y)|; the score is the
// seam's mean over the value of rank ceil(0.98 (W - 1)) (1-based, clamped to
// 1 .. W - 1) of the sorted m(x). Horizontal likewise over rows. About 1 or
// less: the seam is no stronger than the texture's own edges. A side of one
// pixel scores 1; a flat texture scores 1 without a seam step, else infinity.
// Example: a 4 x 1 grey row 0, 10, 20, 30 has inner means 10, 10, 10 and a
// seam mean of 30, so Vertical = 3.
struct SeamScore {
    double Vertical = 1.0;
    double Horizontal = 1.0;
};

// R, G and B of a buffer of pixel records.
SeamScore ScoreSeams(const PixelBuffer& pixels, int width, int height);
// The colour channels of a picture of any sample type (alpha is left out).
SeamScore ScoreSeams(const Image& picture);

}  // namespace kelvane::ops
