#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

// The one grammar of numbers in text. Every number the program reads, from
// the window's fields, the settings file or the command line, goes through
// these three readers; blanks are always spaces, tabs and line feeds, and the
// decimal point is "." whatever the locale.

// The field rule: the number a text begins with. An optional sign, digits
// with at most one ".", and an optional exponent (E or D, optional sign,
// digits). Blanks anywhere are ignored; reading stops at the first character
// that cannot continue the number; no number at all gives 0. Beyond the
// double range it gives +/-infinity, below it 0.
// "12abc" -> 12, "1,5" -> 1, "-7.5" -> -7.5, " 1 2" -> 12, "1D2" -> 100, "" -> 0.
double TextToNumber(std::string_view text);

// Whether a text is a plain number, one the field rule reads whole and the C
// library reads alike: an optional sign, digits with at most one "." and at
// least one digit, and an optional exponent (E or e, optional sign, at least
// one digit); blanks may stand before and after it, nowhere else.
// "-7.5", " 1e3 ", ".5", "5." are plain; "12abc", "1 2", "1D2", "1e", "inf",
// "0x10", "" are not.
bool IsPlainNumber(std::string_view text);

// A plain number's value (as TextToNumber gives it), or nothing for any
// other text. "2.5" -> 2.5, "1e400" -> infinity, "1,5" -> nothing.
std::optional<double> ReadPlainNumber(std::string_view text);

// A whole number: blanks before and after, an optional "+", decimal digits,
// and a value of at most `most`; anything else, "-" included, gives nothing.
// "7", " +7 ", "007" -> 7; "-1", "-0", "7.0", "1e3", "0x10", "" -> nothing.
std::optional<std::uint64_t> ReadWholeNumber(std::string_view text,
                                             std::uint64_t most = std::numeric_limits<std::uint64_t>::max());

// Rounds a double to the 32-bit float that stores it. Values beyond the float
// range saturate at +/-FLT_MAX and NaN becomes 0, so a stored quantity is
// always finite. Inline: the operations store quantities per pixel.
inline float StoreSingle(double value) {
    constexpr double kMax = 3.4028234663852886e38;  // FLT_MAX
    if (value > kMax) return static_cast<float>(kMax);
    if (value < -kMax) return static_cast<float>(-kMax);
    if (value != value) return 0.0f;
    return static_cast<float>(value);
}

// The 32-bit float as text: at most seven significant digits, no trailing
// zeros or point, "0." before values below 1, exponent form ("1E+07") for very
// large and very small values. 32 -> "32", 0.4f -> "0.4", -3 -> "-3".
std::string NumberToText(float value);

// Rounds half to even, the rounding of every conversion to a whole number.
// Adding and subtracting 2^52 leaves the nearest whole number, ties to even,
// in the default rounding mode, without the library call nearbyint is on
// baseline x86-64 (the operations round per channel). A negative value that
// rounds to zero gives +0 rather than -0, which no whole-number use can tell.
inline double RoundHalfEven(double value) {
    if (!(std::fabs(value) < 0x1p52)) return value;  // already whole, or not a number
    const double shift = std::copysign(0x1p52, value);
    return (value + shift) - shift;
}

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
