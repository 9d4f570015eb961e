/*
 * Reads numbers from text and writes floats back, using from_chars and to_chars so that the locale
 * has no say. TextToNumber is lenient: it reduces whatever the text begins with to a plain form
 * and converts that. IsPlainNumber checks the whole text strictly, and ReadPlainNumber uses it as
 * a gate before TextToNumber. ReadWholeNumber converts by itself, so large integers never pass
 * through a double.
 */
#include "core/Numbers.h"

#include <charconv>
#include <string>

namespace kelvane {

namespace {

// A carriage return is not a blank: it ends the number in TextToNumber and makes IsPlainNumber
// refuse the text.
bool IsIgnoredBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text without the blanks before and after it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsIgnoredBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsIgnoredBlank(text.back())) text.remove_suffix(1);
    return text;
}

// How many digits `text` holds from `at` on; `at` moves past them.
std::size_t SkipDigits(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at - start;
}

}  // namespace

double TextToNumber(std::string_view text) {
    // Gather the number's characters, blanks dropped, into a plain form that
    // from_chars reads: [-]digits[.digits][e[-]digits].
    std::string mantissa;
    // The sign is kept out of the mantissa and applied at the very end, so an infinity or a zero
    // gets it too.
    bool negative = false;
    bool seenSign = false, seenDigit = false, seenPoint = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsIgnoredBlank(c)) continue;
        // A sign counts only once and before any digit or point: "1-2" stops at the minus and
        // gives 1, and "--5" gives 0.
        if ((c == '+' || c == '-') && !seenSign && !seenDigit && !seenPoint) {
            seenSign = true;
            negative = c == '-';
        } else if (IsDigit(c)) {
            seenDigit = true;
            mantissa += c;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
            mantissa += c;
        } else {
            break;
        }
    }
    if (!seenDigit) return 0.0;

    // Optional exponent: E or D, optional sign, digits. Without digits it is
    // not part of the number.
    long long exponent = 0;
    bool haveExponent = false;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        bool expNegative = false, expSign = false;
        for (std::size_t j = i + 1; j < text.size(); ++j) {
            const char c = text[j];
            if (IsIgnoredBlank(c)) continue;
            if ((c == '+' || c == '-') && !expSign && !haveExponent) {
                expSign = true;
                expNegative = c == '-';
            } else if (IsDigit(c)) {
                haveExponent = true;
                // Digits past this bound are read but not added, so the exponent stays under 10^10
                // and cannot overflow however long the text is.
                if (exponent < 1000000000) exponent = exponent * 10 + (c - '0');
            } else {
                break;
            }
        }
        if (expNegative) exponent = -exponent;
    }

    std::string plain = mantissa;
    if (haveExponent) {
        plain += 'e';
        plain += std::to_string(exponent);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    (void)end;
    // from_chars leaves the value untouched and reports the same error for too large and too
    // small, so the two are told apart here.
    if (ec == std::errc::result_out_of_range) {
        // Overflow or underflow: find the decimal magnitude of the leading digit.
        long long magnitude = exponent;
        const std::size_t point = mantissa.find('.');
        const std::size_t intDigits = point == std::string::npos ? mantissa.size() : point;
        const std::size_t firstNonZero = mantissa.find_first_not_of("0.");
        if (firstNonZero == std::string::npos) {
            value = 0.0;
        } else {
            // Counts from the point to the first nonzero digit. "1e400" gives 400 + 1 = 401, so
            // infinity; "0.001e-400" gives -400 - (4 - 1) = -403, so 0. Only the sign matters,
            // since a value near magnitude 0 would have been in range.
            magnitude += firstNonZero < intDigits ? static_cast<long long>(intDigits - firstNonZero)
                                                  : -static_cast<long long>(firstNonZero - intDigits);
            value = magnitude > 0 ? HUGE_VAL : 0.0;
        }
    }
    return negative ? -value : value;
}

bool IsPlainNumber(std::string_view text) {
    const std::string_view t = Trimmed(text);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = SkipDigits(t, i);
    // The index steps over the point before counting on. Digits on both sides add up, so either
    // side may be empty but not both.
    if (i < t.size() && t[i] == '.') digits += SkipDigits(t, ++i);
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (SkipDigits(t, i) == 0) return false;
    }
    // Anything left over refuses the text: "12abc" stops at 2 of 5 characters.
    return i == t.size();
}

std::optional<double> ReadPlainNumber(std::string_view text) {
    // Once the text has passed, TextToNumber reads it to its end, so the result is never the value
    // of a mere beginning.
    if (!IsPlainNumber(text)) return std::nullopt;
    return TextToNumber(text);
}

std::optional<std::uint64_t> ReadWholeNumber(std::string_view text, std::uint64_t most) {
    std::string_view t = Trimmed(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // This also turns away a second sign or a blank after the "+", as in "+ 7".
    if (t.empty() || !IsDigit(t.front())) return std::nullopt;  // from_chars would take a "-"
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // A value over 64 bits shows in `ec`; a tail such as the ".0" of "7.0" shows in `end`.
    if (ec != std::errc() || end != t.data() + t.size() || value > most) return std::nullopt;
    return value;
}

std::string NumberToText(float value) {
    if (value == 0.0f) return "0";  // also -0
    char buffer[64];
    // Seven digits hide the float's binary error: 0.4f is really about 0.400000006 and comes out
    // as "0.4".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
    if (ec != std::errc()) return "0";
    std::string text(buffer, end);
    // to_chars writes "1e+07"; the system writes the exponent as "1E+07".
    for (char& c : text)
        if (c == 'e') c = 'E';
    return text;
}

}  // namespace kelvane
