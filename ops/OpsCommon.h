#pragma once

// Rules every seaming operation follows.
//
// - An operation is a free function over the pixel buffer: it takes the
//   buffer, the texture's size, the parameters (already read and bounded by
//   its Read*Params function), the seam direction where it has one, a random
//   source, a caption callback that may be empty and a cancel flag that may
//   be null. It keeps nothing between runs. It returns true when it ran to
//   its end, false when the flag stopped it part-way.
// - Pixels are numbered from 1, row by row: element i is pixels[i - 1]; the
//   pixel at zero-based column x and row y is element y * TexWidth + x + 1.
//   The buffer holds TexWidth * TexHeight records.
// - Every named quantity (line reach, weight, distance, exponent, brightness,
//   bounds, start index, ...) is computed in double precision and stored as a
//   32-bit float before the next step uses it; conversion to a whole number
//   rounds half to even. Every shortcut an implementation takes must give
//   exactly the pixels of the plain loop that stores each quantity in turn.
// - An operation writes only R, G, B and A of the records, alpha moved and
//   blended as the colour is (never brightened). X and Y are never written;
//   only the offset seam reads them.
// - Random numbers are drawn from the source in a fixed order, so the same
//   draws always give the same pixels.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Numbers.h"
#include "core/Progress.h"
#include "core/Random.h"

namespace kelvane::ops {

// A hint to bring memory into the cache ahead of use; no effect on results.
inline void Prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address, 1);
#else
    (void)address;
#endif
}

// The number of whole counts n = 1, 2, ... with n <= limit: 0 for a limit
// below 1 or NaN, and no more than an unsigned 64-bit count holds (passes
// that no run lives to reach) for a larger or infinite one.
inline unsigned long long WholeCount(float limit) {
    if (!(limit >= 1.0f)) return 0;
    if (!(limit < 0x1p64f)) return ~0ULL;
    return static_cast<unsigned long long>(std::floor(static_cast<double>(limit)));
}

// The number of steps k = 1, 2, ... with k <= L for one column or row, where
// L = Reach + round(r * Flux). A line never reaches further than `across`,
// the texture's size across the seam: beyond it step k's mirror, across + 1 - k,
// would lie before the line's first pixel, so L is capped there.
inline long long LineSteps(float reach, float flux, float r, float across) {
    // A fluctuation of 0 or more only lengthens the line, so a Reach that
    // already meets the cap decides alone: the case of every line of a thin
    // texture across its short side.
    if (reach >= across && flux >= 0.0f && r >= 0.0f) return across >= 1.0f ? static_cast<long long>(across) : 0;
    const float fluctuation = StoreSingle(static_cast<double>(r) * static_cast<double>(flux));
    const float lineReach = StoreSingle(static_cast<double>(reach) + RoundHalfEven(fluctuation));
    const double capped = std::min(static_cast<double>(lineReach), static_cast<double>(across));
    if (!(capped >= 1.0)) return 0;
    return static_cast<long long>(std::floor(capped));
}

// Draws the steps of consecutive lines of a seam in line order, each after
// a reseed, into `steps` (one entry per line); returns the deepest. Lines
// whose work draws nothing in between can take their reaches first. A thin
// texture has millions of lines, so `cancel` is read every 1024 of them;
// -1 means it stopped the drawing.
inline long long DrawLineSteps(RandomSource& random, float reach, float flux, float across,
                               std::span<long long> steps, const CancelFlag* cancel = nullptr) {
    // Where Reach alone meets the cap no draw changes a line (see LineSteps),
    // so the lines' draws are passed over in runs: a thin texture's millions
    // of lines then cost what a square texture's thousands do.
    if (reach >= across && flux >= 0.0f) {
        const long long line = across >= 1.0f ? static_cast<long long>(across) : 0;
        for (std::size_t first = 0; first < steps.size(); first += 1024) {
            if (first > 0 && IsCancelled(cancel)) return -1;
            const std::size_t count = std::min<std::size_t>(1024, steps.size() - first);
            random.Skip(count);
            std::fill_n(steps.begin() + static_cast<std::ptrdiff_t>(first), count, line);
        }
        return steps.empty() ? 0 : line;
    }
    long long deepest = 0;
    std::size_t drawn = 0;
    for (long long& line : steps) {
        if ((++drawn & 1023) == 0 && IsCancelled(cancel)) return -1;
        random.Reseed();
        line = LineSteps(reach, flux, random.Next(), across);
        deepest = std::max(deepest, line);
    }
    return deepest;
}

// Reach as the weighted seam and the speckle read it: the field's number
// rounded down, then bounded by half the width, half the height, and 1.
inline float BoundedReach(std::string_view text, float texWidth, float texHeight) {
    float reach = StoreSingle(std::floor(TextToNumber(text)));
    const float halfWidth = StoreSingle(static_cast<double>(texWidth) / 2.0);
    const float halfHeight = StoreSingle(static_cast<double>(texHeight) / 2.0);
    if (halfWidth < reach) reach = halfWidth;
    if (halfHeight < reach) reach = halfHeight;
    if (reach < 1.0f) reach = 1.0f;
    return reach;
}

}  // namespace kelvane::ops
