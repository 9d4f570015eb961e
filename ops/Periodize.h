#pragma once

#include <cstddef>
#include <string_view>

#include "core/Image.h"
#include "core/Parameters.h"
#include "core/Progress.h"

namespace kelvane::ops {

// Periodize removes a texture's wrap-around jump without touching its detail:
// it subtracts from each channel u the smoothest image s that carries the
// jump (the periodic-plus-smooth decomposition), so u - s tiles seamlessly
// and every inner difference changes only by the gentle slope of s.
//
// For a W x H channel, in double precision: the boundary image v is zero but
// on the border, v(x, 0) += u(x, H-1) - u(x, 0), v(x, H-1) -= the same,
// v(0, y) += u(W-1, y) - u(0, y), v(W-1, y) -= the same (corners take both);
// s is the inverse 2-D DFT of v^(q, r) / (2 cos(2 pi q / W) + 2 cos(2 pi r / H) - 4)
// with s^(0, 0) = 0, so each channel keeps its mean; the result u - s is
// rounded half to even and clamped to the channel's range (float: neither).
//
// Parameters:
// - seams: Vertical removes only the left-right jump (the v(0, y), v(W-1, y)
//   terms), Horizontal only the top-bottom jump, Both (the usual) both.
// - threads: how many threads share the work; 0 means the calling thread's
//   ParallelLimit, else one per core. The output is byte for byte the same
//   for any count and from run to run: every value is computed by the same
//   operations whichever thread computes it.
// - Any size works, 1 x 1, 1 x N and odd sizes included; a channel whose
//   chosen jumps are all zero comes out unchanged, and so does a float
//   channel with NaN or infinity on its border. Besides the image it holds
//   a band of 16 rows of the transform per thread that solves rows (fewer
//   rows where 16 would pass 4 MB, more where there would be over 4096
//   bands), 8 bytes per row, and, when there are several bands, 48 bytes
//   per column and 32 more per column for every band (17 MB for
//   4096 x 4096). A texture wider than tall whose bands would hold fewer
//   than 4 rows (a few rows of 131072 pixels or more) is solved as its
//   transpose, the transform along its short side: 8 bytes per column and
//   little else (67 MB for 8388608 x 2), and a single row or column holds
//   nothing of its length. Its values may differ from the transform along
//   the long side's in the last bits, which moves a whole-number result by
//   1 where the exact one lies next to a half.
// It makes no random draws.
//
// Example (from the tests): the 4 x 1 row 0, 10, 20, 30 jumps by 30 from its
// end back to its start. Both gives u - s = 11.25, 13.75, 16.25, 18.75, so
// 11, 14, 16, 19 in 8 bits: the mean 15 is kept, and the jump back is 8.

inline constexpr std::string_view kPeriodizeCaption = "Kelvane - Periodizing";

// Periodizes every channel of `image` (alpha, when there is one, too) in
// place, at its type (half as floats, rounded back to half). Announces
// kPeriodizeCaption, then kRestCaption when done. Returns false, without the
// closing caption, when `cancel` (null: never) stops it part-way; the image
// is then part done. Throws std::bad_alloc when memory runs out and
// std::length_error for a side of 2^31 or more.
bool Periodize(Image& image, SeamDirection seams, unsigned threads, const CaptionFn& caption,
               const CancelFlag* cancel = nullptr);

}  // namespace kelvane::ops
