#pragma once

#include <cstdint>

#include <Imath/half.h>

namespace kelvane {

// IEEE binary16 ("half") values, kept as their 16 bits in pictures and
// worked on as floats: these are the only conversions between the two.
// Inline, so the picture module, which links no core, has them too.

inline float HalfToFloat(std::uint16_t bits) {
    Imath::half h;
    h.setBits(bits);
    return static_cast<float>(h);
}

// Rounded to nearest, ties to even; too large for half: infinity.
inline std::uint16_t FloatToHalf(float value) { return Imath::half(value).bits(); }

// The half nearest to `value`, as a float: what storing it in a half picture
// keeps. Example: RoundToHalf(0.1f) is 0.0999755859375, RoundToHalf(9.0f) is 9.
inline float RoundToHalf(float value) { return HalfToFloat(FloatToHalf(value)); }

}  // namespace kelvane
