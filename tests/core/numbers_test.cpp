/*
 * Runs the text and rounding functions over tables of inputs and their expected results. Each
 * table pairs an input with its result, and a loop prints the failing input, so a new case is one
 * more row. TextToNumber takes the number a text begins with and falls back to 0, while
 * IsPlainNumber, ReadPlainNumber and ReadWholeNumber refuse a text that is not a number as a
 * whole. The remaining tests cover the way back to text, and how a double is narrowed to a float
 * or a 16-bit integer.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

#include "core/Numbers.h"

namespace kelvane {
namespace {

struct TextCase {
    const char* text;
    double number;
};

TEST(TextToNumber, ReadsTheNumberATextBeginsWith) {
    const TextCase cases[] = {
        {"12abc", 12},     {"1,5", 1},       {"-7.5", -7.5},  {"abc", 0},      {"", 0},
        {" 1 2", 12},      {"\t3\n4", 34},   {"1.5.3", 1.5},  {".5", 0.5},     {"-.5", -0.5},
        {"+5", 5},         {"1e3", 1000},    {"1D2", 100},    {"2E-1", 0.2},   {"1e", 1},
        {"1e+", 1},        {"5 e 2", 500},   {"--5", 0},      {"7.9", 7.9},    {"0.4=7", 0.4},
        {"16abc", 16},     {"1\r2", 1},      {"- 3", -3},     {"-", 0},        {".", 0},
        {"1e-400", 0},     {"0.0e999", 0},   {"00012", 12},   {"3.", 3},       {"1e2.5", 100},
    };
    // Blanks, tabs and line feeds are passed over even between digits, so " 1 2" gives 12, but a
    // carriage return ends the number, so "1\r2" gives 1. D works as an exponent letter, and an
    // exponent without digits is dropped: "1e+" gives 1.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.number) << '"' << c.text << '"';
}

TEST(TextToNumber, OverflowSaturatesWhenStored) {
    EXPECT_TRUE(std::isinf(TextToNumber("1E400")));
    // This overflows by its digits alone, without an exponent. isinf accepts either sign, so the
    // sign is only checked by the stored values below.
    EXPECT_TRUE(std::isinf(TextToNumber("-9" + std::string(500, '9'))));
    EXPECT_EQ(StoreSingle(TextToNumber("1E400")), FLT_MAX);
    EXPECT_EQ(StoreSingle(TextToNumber("-1E39")), -FLT_MAX);
    EXPECT_EQ(StoreSingle(TextToNumber("9E99")), FLT_MAX);  // fits the 4-character Divisor field
}

TEST(TextToNumber, IgnoresTheLocaleDecimalComma) {
    // The decimal point is "." whatever the locale the window runs in.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // setlocale returns null where the system lacks this locale; the checks then run in the locale
    // already set.
    EXPECT_DOUBLE_EQ(TextToNumber("2.5"), 2.5);
    EXPECT_EQ(NumberToText(2.5f), "2.5");
    if (old) std::setlocale(LC_NUMERIC, "C");
}

struct PlainCase {
    const char* text;
    bool plain;
};

TEST(IsPlainNumber, SignDigitsPointExponentAndBlanksAround) {
    const PlainCase cases[] = {
        {"-7.5", true},  {" 1e3 ", true}, {".5", true},    {"5.", true},     {"+.5", true},    {"2E-1", true},
        {"\t7\n", true}, {"007", true},   {"1e+07", true}, {"12abc", false}, {"1 2", false},   {"1D2", false},
        {"1e", false},   {"1e+", false},  {"inf", false},  {"nan", false},   {"0x10", false},  {"", false},
        {" ", false},    {".", false},    {"-", false},    {"--5", false},   {"1.5.3", false}, {"1,5", false},
        {"- 3", false},  {"1\r", false},  {"5 e 2", false}, {"1e2.5", false}, {"+-1", false},
    };
    // Tabs and line feeds count as blanks around the number, a carriage return does not. "1e+07"
    // has to pass, as NumberToText writes large values in that form.
    for (const auto& c : cases) EXPECT_EQ(IsPlainNumber(c.text), c.plain) << '"' << c.text << '"';
}

TEST(ReadPlainNumber, ThePlainNumbersValueOrNothing) {
    EXPECT_EQ(ReadPlainNumber("2.5"), 2.5);
    EXPECT_EQ(ReadPlainNumber(" -0.25 "), -0.25);
    EXPECT_EQ(ReadPlainNumber("1e-400"), 0.0);
    // Out of range is still a number: too large gives infinity and too small gives 0, and only
    // text that is not plain gives nothing.
    EXPECT_EQ(ReadPlainNumber("1e400"), HUGE_VAL);
    for (const char* text : {"1,5", "12abc", "inf", "", "1D2"})
        EXPECT_EQ(ReadPlainNumber(text), std::nullopt) << '"' << text << '"';
}

struct WholeCase {
    const char* text;
    // The largest value accepted, itself included.
    std::uint64_t most;
    std::optional<std::uint64_t> value;
};

TEST(ReadWholeNumber, PlusAndDigitsWithinTheBound) {
    constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
    const WholeCase cases[] = {
        {"7", kAll, 7},
        {" +7 ", kAll, 7},
        {"007", kAll, 7},
        {"\t0\n", kAll, 0},
        {"18446744073709551615", kAll, kAll},
        {"18446744073709551616", kAll, std::nullopt},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", 2147483647, std::nullopt},
        {"-1", kAll, std::nullopt},
        {"-0", kAll, std::nullopt},
        {"+ 7", kAll, std::nullopt},
        {"7.0", kAll, std::nullopt},
        {"1e3", kAll, std::nullopt},
        {"0x10", kAll, std::nullopt},
        {"1 2", kAll, std::nullopt},
        {"+", kAll, std::nullopt},
        {"", kAll, std::nullopt},
    };
    // One above the 64-bit maximum gives nothing instead of wrapping to 0, and a minus sign is
    // refused even for "-0".
    for (const auto& c : cases) EXPECT_EQ(ReadWholeNumber(c.text, c.most), c.value) << '"' << c.text << '"';
}

struct TextOf {
    float value;
    const char* text;
};

TEST(NumberToText, ShortestFormWithSevenDigits) {
    const TextOf cases[] = {
        {32, "32"},          {0.4f, "0.4"},        {2.5f, "2.5"},         {1000, "1000"},
        {-3, "-3"},          {0.75f, "0.75"},      {0.2f, "0.2"},         {0.001f, "0.001"},
        {0, "0"},            {-0.0f, "0"},         {1234567, "1234567"},  {0.0001f, "0.0001"},
        {1e7f, "1E+07"},     {1e-5f, "1E-05"},     {16777216, "1.677722E+07"},
        {FLT_MAX, "3.402823E+38"},                 {0.01f, "0.01"},       {-0.5f, "-0.5"},
        {0.35f * 100, "35"}, {1.0f / 3, "0.3333333"},
    };
    // 1234567 fits seven digits and stays plain, 1e7 needs eight and turns to an exponent, and
    // 16777216 is rounded to 1.677722E+07. On the small side the change falls between 0.0001 and
    // 1E-05. Negative zero loses its sign.
    for (const auto& c : cases) EXPECT_EQ(NumberToText(c.value), c.text) << c.value;
}

TEST(Rounding, HalvesGoToEvenLikeTheLibrary) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double v : {0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 2.4999999999999996, 227.5, 175.59, -31.5, 1e15 + 0.5,
                     4503599627370495.5, 1e300, -1e300, 0.0, -0.0, 0x1p52, -0x1p52 - 1}) {
        // From 0x1p52 on, doubles have no fractional part, so 4503599627370495.5 is the last
        // positive half there is; larger values must come back unchanged. nearbyint rounds halves
        // to even in the default rounding mode.
        EXPECT_EQ(RoundHalfEven(v), std::nearbyint(v)) << v;
    }
    // NaN is unequal to itself, so it cannot go through the loop above.
    EXPECT_TRUE(std::isnan(RoundHalfEven(nan)));
}

TEST(StoreSingle, RoundsToFloatAndSaturates) {
    EXPECT_EQ(StoreSingle(0.1), 0.1f);
    EXPECT_EQ(StoreSingle(1e39), FLT_MAX);
    EXPECT_EQ(StoreSingle(-HUGE_VAL), -FLT_MAX);
    // As a double this is slightly above FLT_MAX, yet it must end at FLT_MAX and not at infinity.
    EXPECT_EQ(StoreSingle(3.4028235e38), FLT_MAX);
    EXPECT_EQ(StoreSingle(1e-50), 0.0f);
    EXPECT_EQ(StoreSingle(std::numeric_limits<double>::quiet_NaN()), 0.0f);
}

TEST(Rounding, HalfToEven) {
    const double in[] = {0.5, 1.5, 2.5, -0.5, -1.5, 227.5, 31.5, 40.5, 2.4999, 2.5001};
    const double out[] = {0, 2, 2, -0, -2, 228, 32, 40, 2, 3};
    // 2.4999 and 2.5001 go to their nearest whole number; only the exact half 2.5 is decided by
    // evenness.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(RoundHalfEven(in[i]), out[i]) << in[i];
    EXPECT_EQ(RoundToInt16(40000.0), 32767);
    EXPECT_EQ(RoundToInt16(-40000.0), -32768);
    // NaN becomes the lowest value here, whereas StoreSingle turns it into 0.
    EXPECT_EQ(RoundToInt16(NAN), -32768);
}

}  // namespace
}  // namespace kelvane
