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

// Whether a float holds width, height and their product exactly, as the
// window, which counts its texture in floats, needs. Every shape of at most
// 2^24 pixels passes; past that the count must be a multiple of the float's
// step at its size (FloatStep): 8192 x 8192 and 16384 x 16384 pass,
// 12345 x 12345 does not.
inline std::uint64_t FloatStep(std::uint64_t value) {
    std::uint64_t step = 1;
    while (value > (std::uint64_t{1} << 24) * step) step *= 2;
    return step;
}
inline bool FloatHoldsExactly(std::uint64_t value) { return value % FloatStep(value) == 0; }
inline bool FloatCountsExactly(std::uint64_t width, std::uint64_t height) {
    return FloatHoldsExactly(width) && FloatHoldsExactly(height) && FloatHoldsExactly(width * height);
}

// A count with its thousands grouped by commas: 268435456 as "268,435,456".
inline std::string GroupedCount(std::uint64_t count) {
    std::string digits = std::to_string(count);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    return digits;
}

}  // namespace kelvane
