/*
 * Checks the seam blend, which mixes pixels lying opposite each other across the middle of a
 * texture. Field texts go through ReadWeightSeamParams, which turns them into bounded Parameters;
 * WeightSeam then rewrites a pixel buffer in place, taking random draws that vary how deep each
 * line goes. Small cases compare the result with numbers worked out by hand. Larger ones run
 * test::ReferenceWeightSeam on a copy of the buffer and ask for equal colours. A random source
 * moves on with every draw, so two runs that are compared each need their own, built from the same
 * script or seed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ops/WeightSeam.h"
#include "tests/support/ScriptedRandom.h"
#include "tests/ops/OpsReference.h"
#include "tests/support/TestSupport.h"

namespace kelvane {
using namespace kelvane::ops;
namespace {

using test::ScriptedRandom;

using test::ColourOf;
using test::Rgb;

// --- Reading and bounding the fields --------------------------------------

struct ReadCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its suite.
    const char* name;
    // In the order Reach, Flux, Divisor, Passes, as a user would type them.
    WeightSeamTexts texts;
    float width, height;
    Parameters expected;  // Reach, Flux, Divisor, Passes checked
};

// Sets only the four fields that reading stores; the rest keep their defaults and are not
// compared.
Parameters Expect(float reach, float flux, float divisor, float passes) {
    Parameters p;
    p.Reach = reach;
    p.Flux = flux;
    p.Divisor = divisor;
    p.Passes = passes;
    return p;
}

class WeightSeamRead : public testing::TestWithParam<ReadCase> {};

TEST_P(WeightSeamRead, StoresBoundedParameters) {
    const ReadCase& c = GetParam();
    Parameters p;
    p.MaxOff = 3;  // untouched
    ReadWeightSeamParams(c.texts, c.width, c.height, p);
    // The comparisons are exact, with no tolerance, so an expected 0.4f must come out of the
    // reading as that very float.
    EXPECT_EQ(p.Reach, c.expected.Reach);
    EXPECT_EQ(p.Flux, c.expected.Flux);
    EXPECT_EQ(p.Divisor, c.expected.Divisor);
    EXPECT_EQ(p.Passes, c.expected.Passes);
    EXPECT_EQ(p.MaxOff, 3.0f);
}

// Reach is held to half the shorter side, but never below 1: 32 on 5 x 9 gives 2.5, on 256 x 32
// gives 16, and on 1 x 10 the half is 0.5, so 1 wins. Divisor is the text over ten, 4 giving 0.4,
// and a text of zero or less gives 0.001. Unreadable texts end up where 0 would: Reach 1, Flux 0,
// Divisor 0.001, Passes 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, WeightSeamRead,
    testing::Values(ReadCase{"Defaults", {"32", "8", "4", "8"}, 256, 256, Expect(32, 8, 0.4f, 8)},
                    ReadCase{"ReachFloored", {"7.9", "8", "4", "8"}, 14, 14, Expect(7, 8, 0.4f, 8)},
                    ReadCase{"NegativeReachRaised", {"-3", "8", "4", "8"}, 256, 256, Expect(1, 8, 0.4f, 8)},
                    ReadCase{"HalfOfOddWidth", {"32", "0", "4", "1"}, 5, 9, Expect(2.5f, 0, 0.4f, 1)},
                    ReadCase{"HalfHeightBoundsVerticalToo", {"32", "8", "4", "8"}, 256, 32, Expect(16, 8, 0.4f, 8)},
                    ReadCase{"HalfOf64x32", {"32", "8", "4", "8"}, 64, 32, Expect(16, 8, 0.4f, 8)},
                    ReadCase{"FractionalPassesAndFlux", {"4", "2.5", "5", "2.5"}, 64, 64, Expect(4, 2.5f, 0.5f, 2.5f)},
                    ReadCase{"ZeroDivisor", {"4", "8", "0", "8"}, 64, 64, Expect(4, 8, 0.001f, 8)},
                    ReadCase{"NegativeDivisorRaisedLikeZero", {"4", "8", "-5", "8"}, 64, 64, Expect(4, 8, 0.001f, 8)},
                    ReadCase{"UnreadableTexts", {"abc", "", "x", "-"}, 64, 64, Expect(1, 0, 0.001f, 0)},
                    ReadCase{"OnePixelWide", {"32", "8", "4", "8"}, 1, 10, Expect(1, 8, 0.4f, 8)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// --- Worked examples --------------------------------------------------------

PixelBuffer RowsOf(int width, int height, const std::vector<int>& row) {
    // Stacks the same row `height` times. The row must hold exactly `width` values, or the values
    // no longer fit the buffer's size.
    std::vector<int> values;
    for (int y = 0; y < height; ++y) values.insert(values.end(), row.begin(), row.end());
    return test::GreyBuffer(width, height, values);
}

void ExpectRows(const PixelBuffer& px, int width, const std::vector<int>& row) {
    for (std::size_t i = 0; i < px.size(); ++i) {
        // Slots run row by row, so the remainder by width is the column. The assertion ends only
        // this helper at the first wrong slot; the calling test goes on.
        const int v = row[i % static_cast<std::size_t>(width)];
        ASSERT_EQ(ColourOf(px[i]), (Rgb{v, v, v})) << "slot " << i;
    }
}

// `row` is one row before the blend and `expected` the same row after it; both need `width`
// entries.
struct ExampleCase {
    const char* name;
    WeightSeamTexts texts;
    int width;
    std::vector<int> row, expected;
};

class WeightSeamExample : public testing::TestWithParam<ExampleCase> {};

// A vertical seam pairs columns from the left and right edges, so each of the six rows is one line
// with its own draw. All rows start alike and must end alike.
TEST_P(WeightSeamExample, VerticalSeamOnePass) {
    const ExampleCase& c = GetParam();
    PixelBuffer px = RowsOf(c.width, 6, c.row);
    Parameters p;
    ReadWeightSeamParams(c.texts, static_cast<float>(c.width), 6, p);
    // Flux is 0 in these cases, so the value drawn does not alter the depth; only the number of
    // draws matters here.
    ScriptedRandom random({0.7f});
    WeightSeam(px, static_cast<float>(c.width), 6, p, SeamDirection::Vertical, random, {});
    ExpectRows(px, c.width, c.expected);
    EXPECT_EQ(random.Reseeds(), 6u);  // one reseed and one draw per row
    EXPECT_EQ(random.Draws(), 6u);
}

// At step k the weight is w = 1 + k / Divisor, and a pixel a facing b becomes (a * w + b) / (w +
// 1), rounded. SixBySix has Divisor 0.4: step 1 has w 3.5, so 10 facing 60 gives 95 / 4.5 = 21.1,
// hence 21, and 60 gives 220 / 4.5 = 48.9, hence 49. Step 2 has w 6 and turns 20 and 50 into 24
// and 46. Reach 2 stops there, so 30 and 40 stay.
INSTANTIATE_TEST_SUITE_P(
    Worked, WeightSeamExample,
    testing::Values(ExampleCase{"SixBySix", {"2", "0", "4", "1"}, 6, {10, 20, 30, 40, 50, 60}, {21, 24, 30, 40, 46, 49}},
                    // 1.5 and 2.5 both round half to even to 2.
                    ExampleCase{"Ties", {"1", "0", "5", "1"}, 4, {1, 7, 9, 3}, {2, 7, 9, 2}},
                    // One pixel per row, paired with itself: nothing changes.
                    ExampleCase{"OnePixelWide", {"1", "0", "4", "1"}, 1, {77}, {77}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// --- Passes and captions ----------------------------------------------------

struct CaptionCase {
    const char* name;
    const char* passes;
    // What the callback must receive, in order; the last entry is the caption set back at the end,
    // which comes even when no pass runs.
    std::vector<std::string> captions;
};

class WeightSeamCaptions : public testing::TestWithParam<CaptionCase> {};

TEST_P(WeightSeamCaptions, AnnouncesEachPassThenRest) {
    const CaptionCase& c = GetParam();
    PixelBuffer px = test::RandomBuffer(8, 8, 5);
    const PixelBuffer before = px;
    Parameters p;
    ReadWeightSeamParams({"2", "1", "4", c.passes}, 8, 8, p);
    ScriptedRandom random({0.25f});
    test::CaptionLog log;
    WeightSeam(px, 8, 8, p, SeamDirection::Both, random, log.Fn());
    EXPECT_EQ(log.seen, c.captions);
    // One caption is the closing one, so the others count the passes.
    const std::size_t passes = c.captions.size() - 1;
    EXPECT_EQ(random.Draws(), passes * 16);  // 8 columns and 8 rows per pass
    // With no pass to run, the pixels must come back as they went in.
    if (passes == 0) {
        EXPECT_TRUE(test::SameColours(px, before));
    }
}

// A fractional count runs only its whole passes but is shown in full: 2.5 gives passes 1 and 2,
// both "of 2.5", and 2 * 16 = 32 draws. A negative count acts like zero.
INSTANTIATE_TEST_SUITE_P(Passes, WeightSeamCaptions,
                         testing::Values(CaptionCase{"Zero", "0", {"Kelvane"}}, CaptionCase{"Negative", "-2", {"Kelvane"}},
                                         CaptionCase{"Fraction", "2.5",
                                                     {"Kelvane - Seeming Pass 1 of 2.5",
                                                      "Kelvane - Seeming Pass 2 of 2.5", "Kelvane"}},
                                         CaptionCase{"Three", "3",
                                                     {"Kelvane - Seeming Pass 1 of 3", "Kelvane - Seeming Pass 2 of 3",
                                                      "Kelvane - Seeming Pass 3 of 3", "Kelvane"}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Without a caption callback the run goes on as with one: to its end, with
// the same pixels.
TEST(WeightSeamCaptionsNull, EmptyCallbackIsAllowed) {
    const PixelBuffer start = test::RandomBuffer(4, 4, 1);
    // Parameters left at their defaults, which the caption count below shows to mean eight passes.
    Parameters p;
    PixelBuffer silent = start, shown = start;
    ScriptedRandom silentRandom({0.5f}), shownRandom({0.5f});
    int captions = 0;
    EXPECT_TRUE(WeightSeam(silent, 4, 4, p, SeamDirection::Both, silentRandom, CaptionFn{}));
    EXPECT_TRUE(WeightSeam(shown, 4, 4, p, SeamDirection::Both, shownRandom,
                           [&captions](std::string_view) { ++captions; }));
    EXPECT_EQ(captions, 9) << "eight passes and the rest caption";
    // Without this check the comparison that follows would also hold for a run that did nothing.
    EXPECT_FALSE(test::SameColours(shown, start)) << "the run changed nothing to compare";
    EXPECT_TRUE(test::SameColours(silent, shown));
}

// --- Which pixels change ---------------------------------------------------

// Slots whose colour differs.
std::set<std::size_t> Changed(const PixelBuffer& a, const PixelBuffer& b) {
    std::set<std::size_t> differing;
    // Walks the length of `a`, so `b` must be at least as long. Only colours are compared;
    // positions are checked separately by the caller.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(ColourOf(a[i]) == ColourOf(b[i]))) differing.insert(i);
    return differing;
}

// `rows` and `columns` hold whole lines: a pixel may change if its row or its column is listed.
struct BandCase {
    const char* name;
    int width, height;
    const char* reach;
    SeamDirection direction;
    std::set<int> rows, columns;  // zero-based lines allowed to change
};

class WeightSeamBands : public testing::TestWithParam<BandCase> {};

TEST_P(WeightSeamBands, OnlyTheBandsChange) {
    const BandCase& c = GetParam();
    // 37 and 251 share no factor, so the greys repeat only after 251 slots. The largest case has
    // 12 * 10 = 120 pixels, so no two pixels are equal and each pair has something to blend.
    const std::vector<int> distinct = [&] {
        std::vector<int> v(static_cast<std::size_t>(c.width * c.height));
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>((i * 37) % 251);
        return v;
    }();
    PixelBuffer px = test::GreyBuffer(c.width, c.height, distinct);
    const PixelBuffer before = px;
    Parameters p;
    // Flux 0 keeps each line exactly as deep as Reach allows, which is what gives the bands sharp
    // borders.
    ReadWeightSeamParams({c.reach, "0", "4", "1"}, static_cast<float>(c.width), static_cast<float>(c.height), p);
    ScriptedRandom random({0.5f});
    WeightSeam(px, static_cast<float>(c.width), static_cast<float>(c.height), p, c.direction, random, {});
    std::set<std::size_t> allowed;
    // Builds the union of the listed rows and columns; for Both, the corners belong to each.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.rows.count(y) || c.columns.count(x)) allowed.insert(static_cast<std::size_t>(y * c.width + x));
    const std::set<std::size_t> changed = Changed(before, px);
    // Checked in one direction only: a pixel inside the band may keep its value, since a small
    // difference can round away. The check for a non-empty set catches a run that blends nothing.
    for (std::size_t s : changed) EXPECT_TRUE(allowed.count(s)) << "slot " << s << " changed outside the band";
    EXPECT_FALSE(changed.empty());
    for (std::size_t i = 0; i < px.size(); ++i) {  // X and Y never change
        EXPECT_EQ(px[i].X, before[i].X);
        EXPECT_EQ(px[i].Y, before[i].Y);
    }
}

// A horizontal seam pairs rows from the top and bottom, a vertical one columns from left and
// right. Reach 2 on ten rows pairs 0 with 9 and 1 with 8, so only those four rows may change.
INSTANTIATE_TEST_SUITE_P(
    Directions, WeightSeamBands,
    testing::Values(BandCase{"Horizontal", 12, 10, "2", SeamDirection::Horizontal, {0, 1, 8, 9}, {}},
                    BandCase{"Vertical", 12, 10, "2", SeamDirection::Vertical, {}, {0, 1, 10, 11}},
                    BandCase{"Both", 12, 10, "2", SeamDirection::Both, {0, 1, 8, 9}, {0, 1, 10, 11}},
                    // Reach 32 on 5 x 9 becomes 2.5: two steps on every line.
                    BandCase{"FiveByNineRows", 5, 9, "32", SeamDirection::Horizontal, {0, 1, 7, 8}, {}},
                    BandCase{"FiveByNineColumns", 5, 9, "32", SeamDirection::Vertical, {}, {0, 1, 3, 4}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WeightSeamOrder, BothIsHorizontalThenVerticalInEachPass) {
    PixelBuffer both = test::RandomBuffer(9, 7, 11);
    PixelBuffer split = both;
    Parameters p;
    ReadWeightSeamParams({"3", "4", "4", "1"}, 9, 7, p);
    // One draw per line: the horizontal seam has 9 columns and the vertical one 7 rows, 16 in all.
    // The split runs get the first 9 and the last 7, so each line sees the draw it had in the
    // joint run.
    const std::vector<float> draws = test::RandomDraws(16, 3);
    ScriptedRandom r1(draws);
    WeightSeam(both, 9, 7, p, SeamDirection::Both, r1, {});
    ScriptedRandom r2({draws.begin(), draws.begin() + 9});
    WeightSeam(split, 9, 7, p, SeamDirection::Horizontal, r2, {});
    ScriptedRandom r3({draws.begin() + 9, draws.end()});
    WeightSeam(split, 9, 7, p, SeamDirection::Vertical, r3, {});
    EXPECT_TRUE(test::SameColours(both, split));
}

TEST(WeightSeamMiddle, OddMiddleKeptAndPairsBeyondBlendedAgain) {
    // 5 x 5, Reach 2, Flux 2 with r = 0.99: L = 4 runs past the middle row.
    std::vector<int> values;
    // Five equal pixels for each row, so that all columns are alike and one value stands for a
    // row.
    for (int v : {10, 50, 90, 130, 250}) values.insert(values.end(), 5, v);
    PixelBuffer px = test::GreyBuffer(5, 5, values);
    Parameters p;
    ReadWeightSeamParams({"2", "2", "4", "1"}, 5, 5, p);
    ScriptedRandom random({0.99f});
    WeightSeam(px, 5, 5, p, SeamDirection::Horizontal, random, {});
    // k = 1 (w 3.5): 10, 250 -> 63.33 -> 63 and 196.67 -> 197.
    // k = 2 (w 6): 50, 130 -> 61.43 -> 61 and 118.57 -> 119.
    // k = 3: the middle row with itself, unchanged.
    // k = 4 (w 11): row 4 (119) with row 2 (61) -> 114.17 -> 114 and 65.83 -> 66.
    const std::vector<int> expected{63, 66, 90, 114, 197};
    // Slot over 5 is the row. Were the line to stop at the middle, rows 1 and 3 would stay at the
    // 61 and 119 of step 2; the second blend at step 4 moves them to 66 and 114.
    for (std::size_t i = 0; i < px.size(); ++i) EXPECT_EQ(px[i].R, expected[i / 5]) << "slot " << i;
}

TEST(WeightSeamBounds, LongLinesStayInsideTheBuffer) {
    // Flux far beyond the texture: every line is capped at the size across.
    for (int size : {1, 2, 3, 4, 7}) {
        // The sides differ by one, so each run meets both an odd and an even size across, and size
        // 1 also has lines with a single pixel.
        PixelBuffer px = test::RandomBuffer(size, size + 1, 17);
        PixelBuffer expected = px;
        Parameters p;
        ReadWeightSeamParams({"32", "100", "4", "2"}, static_cast<float>(size), static_cast<float>(size + 1), p);
        ScriptedRandom r1({0.99f, 0.5f, 0.01f, 0.75f});
        WeightSeam(px, static_cast<float>(size), static_cast<float>(size + 1), p, SeamDirection::Both, r1, {});
        // A fresh source with the same script, because the first one has already moved on.
        ScriptedRandom r2({0.99f, 0.5f, 0.01f, 0.75f});
        test::ReferenceWeightSeam(expected, static_cast<float>(size), static_cast<float>(size + 1), p,
                                  SeamDirection::Both, r2);
        EXPECT_TRUE(test::SameColours(px, expected)) << size;
    }
}

TEST(WeightSeamBounds, TinyDivisorBarelyChangesAndStaysInRange) {
    PixelBuffer px = test::RandomBuffer(16, 16, 23);
    const PixelBuffer before = px;
    Parameters p;
    ReadWeightSeamParams({"8", "8", "-40", "4"}, 16, 16, p);
    EXPECT_EQ(p.Divisor, 0.001f);
    // Four passes over 16 columns and 16 rows take 128 draws, fewer than the 200 supplied.
    ScriptedRandom random(test::RandomDraws(200, 5));
    WeightSeam(px, 16, 16, p, SeamDirection::Both, random, {});
    for (std::size_t i = 0; i < px.size(); ++i) {
        // Step 1 already has weight 1 + 1 / 0.001 = 1001, so one blend moves a channel by at most
        // 255 / 1002, about 0.25. The tolerance of one level is therefore ample.
        EXPECT_NEAR(px[i].R, before[i].R, 1);
        EXPECT_GE(px[i].R, 0);
        EXPECT_LE(px[i].R, 255);
    }
}

TEST(WeightSeamBlend, EveryPairOfByteChannelsMatchesTheDivision) {
    // Rows of 6: columns 1 and 6 pair at step 1, 2 and 5 at step 2, 3 and 4
    // at step 3; row y holds every (a, b) of 0..255 once in each pair.
    constexpr int kRows = 256 * 256;
    // 256 * 256 rows, one for each pair (a, b), with six pixels per row.
    std::vector<Rgb> colours(static_cast<std::size_t>(6 * kRows));
    for (int y = 0; y < kRows; ++y) {
        const int a = y / 256, b = y % 256;
        // Row 515 has a = 2 and b = 3: red holds 2 facing 3 at each of the three steps, while
        // green and blue carry swapped or inverted values. The three steps have different weights,
        // so every pair of bytes meets each weight.
        Rgb* row = &colours[static_cast<std::size_t>(6 * y)];
        row[0] = {a, b, 255 - a};
        row[5] = {b, a, 255 - b};
        row[1] = {a, 255 - b, b};
        row[4] = {b, a, 255 - a};
        row[2] = {a, b, a};
        row[3] = {b, a, b};
    }
    // Each text gives another set of three weights; "4" gives 3.5, 6 and 8.5.
    for (const char* divisor : {"4", "5", "1", "10", "0.7", "30", "0.01", "2.5"}) {
        PixelBuffer px = test::ColourBuffer(6, kRows, colours);
        PixelBuffer expected = px;
        Parameters p;
        ReadWeightSeamParams({"3", "0", divisor, "1"}, 6, kRows, p);
        ScriptedRandom r1({0.5f}), r2({0.5f});
        WeightSeam(px, 6, kRows, p, SeamDirection::Vertical, r1, {});
        test::ReferenceWeightSeam(expected, 6, kRows, p, SeamDirection::Vertical, r2);
        EXPECT_TRUE(test::SameColours(px, expected)) << "divisor text " << divisor;
    }
}

TEST(WeightSeamBlend, ChannelsOutsideBytesMatchTheDivision) {
    // No picture gives such channels; the blend still computes them exactly.
    for (const char* divisor : {"4", "0.3", "77"}) {
        // The last two arguments widen the channel range to well below 0 and far above 255.
        PixelBuffer px = test::RandomBuffer(20, 14, 31, -3000, 9000);
        PixelBuffer expected = px;
        Parameters p;
        ReadWeightSeamParams({"5", "3", divisor, "3"}, 20, 14, p);
        // Three passes over 20 + 14 lines need 102 draws, so 200 are enough.
        const std::vector<float> draws = test::RandomDraws(200, 8);
        ScriptedRandom r1(draws), r2(draws);
        WeightSeam(px, 20, 14, p, SeamDirection::Both, r1, {});
        test::ReferenceWeightSeam(expected, 20, 14, p, SeamDirection::Both, r2);
        EXPECT_TRUE(test::SameColours(px, expected)) << "divisor text " << divisor;
    }
}

// --- Same pixels as the plain reference ------------------------------

struct RandomCase {
    int width, height;
    const char* reach;
    const char* flux;
    const char* divisor;
    const char* passes;
    SeamDirection direction;
};

// Runs WeightSeam and the reference side by side on random pixels, for sizes and settings where no
// result is written out by hand.
class WeightSeamMatchesSteps : public testing::TestWithParam<RandomCase> {};

TEST_P(WeightSeamMatchesSteps, OnRandomTextures) {
    const RandomCase& c = GetParam();
    const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        PixelBuffer px = test::RandomBuffer(c.width, c.height, seed);
        PixelBuffer expected = px;
        Parameters p;
        ReadWeightSeamParams({c.reach, c.flux, c.divisor, c.passes}, w, h, p);
        // An upper bound on the draws: one per column and row for each pass, with a fractional
        // count rounded up. 9000 x 3 with 2 passes gives 18006, more than the 4096 otherwise
        // supplied.
        const auto lines = static_cast<std::size_t>(std::ceil(TextToNumber(c.passes))) *
                           static_cast<std::size_t>(c.width + c.height);
        const std::vector<float> draws = test::RandomDraws(std::max<std::size_t>(4096, lines), seed * 7);
        ScriptedRandom r1(draws), r2(draws);
        WeightSeam(px, w, h, p, c.direction, r1, {});
        test::ReferenceWeightSeam(expected, w, h, p, c.direction, r2);
        ASSERT_TRUE(test::SameColours(px, expected)) << "seed " << seed;
        // Equal pixels are not enough: drawing or reseeding a different number of times would
        // shift whatever uses the same source next.
        EXPECT_EQ(r1.Draws(), r2.Draws());
        EXPECT_EQ(r1.Reseeds(), r2.Reseeds());
    }
}

// No name function is given, so the cases are known by their position; adding one at the end
// leaves the numbers of the others alone.
INSTANTIATE_TEST_SUITE_P(Textures, WeightSeamMatchesSteps,
                         testing::Values(RandomCase{64, 48, "32", "8", "4", "8", SeamDirection::Both},
                                         RandomCase{33, 20, "32", "8", "4", "3", SeamDirection::Both},
                                         RandomCase{17, 40, "5", "9", "1", "2", SeamDirection::Horizontal},
                                         RandomCase{40, 17, "5", "9", "1", "2", SeamDirection::Vertical},
                                         RandomCase{10, 10, "32", "8", "4", "2", SeamDirection::Both},
                                         RandomCase{31, 29, "6", "2.5", "5", "2.5", SeamDirection::Both},
                                         RandomCase{20, 20, "4", "-3", "0", "2", SeamDirection::Both},
                                         RandomCase{24, 24, "4", "6", "0.07", "3", SeamDirection::Both},
                                         RandomCase{12, 30, "3", "8", "1234", "2", SeamDirection::Both},
                                         // Weights of 2^24 and more blend by division, not by table.
                                         RandomCase{16, 16, "4", "4", "1e-7", "2", SeamDirection::Both},
                                         RandomCase{1, 9, "2", "8", "4", "2", SeamDirection::Both},
                                         RandomCase{9, 1, "2", "8", "4", "2", SeamDirection::Both},
                                         // Lines are taken in blocks of 4096: long sides cross blocks,
                                         // and a later block can reach deeper than the ones before.
                                         RandomCase{9000, 3, "2", "8", "4", "2", SeamDirection::Both},
                                         RandomCase{3, 9000, "2", "8", "4", "2", SeamDirection::Both},
                                         RandomCase{5000, 61, "4", "40", "4", "2", SeamDirection::Both},
                                         RandomCase{61, 5000, "4", "40", "4", "2", SeamDirection::Both}));

// Across the short side of a thin texture Reach meets the cap, so the lines'
// draws are passed over in runs; with the batch tool's seeded generator the
// pixels must be those of drawing line by line, and the draws after them too.
TEST(WeightSeamThin, SeededRunsPassedOverGiveTheLineByLinePixels) {
    for (const auto& [width, height] : {std::pair{5000, 1}, std::pair{1, 5000}, std::pair{3000, 2}}) {
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        PixelBuffer px = test::RandomBuffer(width, height, 3);
        PixelBuffer expected = px;
        Parameters p;
        // A short side of 1 or 2 brings Reach down from 32 to 1.
        ReadWeightSeamParams({"32", "8", "4", "3"}, w, h, p);
        SeededRandom r1(11), r2(11);
        WeightSeam(px, w, h, p, SeamDirection::Both, r1, {});
        test::ReferenceWeightSeam(expected, w, h, p, SeamDirection::Both, r2);
        EXPECT_TRUE(test::SameColours(px, expected)) << width << " x " << height;
        // One more draw from each source shows whether the lines passed over advanced the
        // generator exactly as far as drawing them one by one.
        EXPECT_EQ(r1.Next(), r2.Next()) << width << " x " << height;
    }
}

}  // namespace
}  // namespace kelvane
