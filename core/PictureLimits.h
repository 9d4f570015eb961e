#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvane {

// The most pixels a picture may have to be read and worked on: 16384 x 16384
// (2^28), or as many in any other shape (16777216 x 16 is as welcome as a
// square). Sizes, counts and positions below it are whole numbers of 64 bits;
// the picture's own bytes are what bounds it (4 GB at four float channels).
// A larger picture is refused from its header, before its pixels are read.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 28;

// Whether a width x height picture has more than `bound` pixels; the product
// is exact for any pair of 32-bit sides.
inline bool ExceedsPixels(std::uint64_t width, std::uint64_t height, std::uint64_t bound) {
    if (width == 0 || height == 0) return false;
    return width > bound || height > bound / width;
}

// The spacing of the whole numbers a float holds at `value`: 1 up to 2^24,
// then doubling with each power of two.
inline std::uint64_t FloatStep(std::uint64_t value) {
    std::uint64_t step = 1;
    while (value > (std::uint64_t{1} << 24) * step) step *= 2;
    return step;
}

// Whether a float holds both sides exactly, as the window, which keeps its
// texture's sides in floats, needs. Every side up to 16,777,216 does (so
// every shape up to 16384 x 16384, 12345 x 12345 as well); only the long
// side of a thin texture can be one a float rounds (16777217 x 1).
inline bool FloatHoldsSides(std::uint64_t width, std::uint64_t height) {
    return width % FloatStep(width) == 0 && height % FloatStep(height) == 0;
}

// A count with its thousands grouped by commas: 268435456 as "268,435,456".
inline std::string GroupedCount(std::uint64_t count) {
    std::string digits = std::to_string(count);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    return digits;
}

}  // namespace kelvane
