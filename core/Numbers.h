#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// The number a text begins with: optional sign, digits with at most one ".",
// and an optional exponent (E or D, optional sign, digits). Blanks, tabs and
// line feeds anywhere are ignored; reading stops at the first character that
// cannot continue the number; no number at all gives 0. The decimal point is
// "." whatever the locale. "12abc" -> 12, "1,5" -> 1, "-7.5" -> -7.5, "" -> 0.
double TextToNumber(std::string_view text);

// Rounds a double to the 32-bit float that stores it. Values beyond the float
// range saturate at +/-FLT_MAX, so a stored quantity is always finite.
float StoreSingle(double value);

// The 32-bit float as text: at most seven significant digits, no trailing
// zeros or point, "0." before values below 1, exponent form ("1E+07") for very
// large and very small values. 32 -> "32", 0.4f -> "0.4", -3 -> "-3".
std::string NumberToText(float value);

// Rounds half to even, the rounding of every conversion to a whole number.
inline double RoundHalfEven(double value) { return std::nearbyint(value); }

// Rounds half to even into a 16-bit channel, saturating at the type's range.
inline std::int16_t RoundToInt16(double value) {
    const double r = RoundHalfEven(value);
    if (!(r >= -32768.0)) return -32768;  // also catches NaN
    if (r > 32767.0) return 32767;
    return static_cast<std::int16_t>(r);
}

// Rounds half to even into a 32-bit integer (positions, indices, sizes).
inline std::int32_t RoundToInt32(double value) {
    return static_cast<std::int32_t>(RoundHalfEven(value));
}

}  // namespace kelvane
