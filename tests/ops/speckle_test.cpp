/*
 * Runs the speckle over small, thin and large textures and checks the pixels it leaves, the random
 * draws it takes and the bounds put on its parameters. The usual path reads field texts into
 * Parameters with ReadSpeckleParams, runs Speckle in place, and runs ReferenceSpeckle on a copy
 * taken beforehand with an equal random source; pixels and draws must then agree. SpeckleIndex and
 * SlotMarks are tested on their own against plain scans of a vector kept in step with them. The
 * batch size set by SetSpeckleBatchTargets outlasts a call, so the tests that change it set it
 * back to 0 straight after the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/Image.h"
#include "ops/Speckle.h"
#include "ops/SpeckleIndex.h"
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
    const char* name;
    // The texts stand in the order Reach, Flux, MaxOff, MaxTry, the same order as the expected
    // values below.
    SpeckleTexts texts;
    float width, height, divisor;
    float reach, flux, maxOff, maxTry;
};

class SpeckleRead : public testing::TestWithParam<ReadCase> {};

// Reads one set of texts for a texture of the given size and compares each stored parameter
// exactly; the expected numbers are written as the floats they must become.
TEST_P(SpeckleRead, StoresBoundedParameters) {
    const ReadCase& c = GetParam();
    Parameters p;
    // Set before reading, because the divisor helps decide the reach: at 0 or below the stored
    // Reach is 0.01, whatever the text says.
    p.Divisor = c.divisor;
    ReadSpeckleParams(c.texts, c.width, c.height, p);
    EXPECT_EQ(p.Reach, c.reach);
    EXPECT_EQ(p.Flux, c.flux);
    EXPECT_EQ(p.MaxOff, c.maxOff);
    EXPECT_EQ(p.MaxTry, c.maxTry);
    EXPECT_EQ(p.Divisor, c.divisor);  // read, never written
}

// Reach is capped at half the shorter side: 33 x 20 gives 10, and 33 x 100 gives 16.5, so the cap
// may leave a fraction. A negative or unreadable reach becomes 1, while the other three fields
// become 0 when unreadable and keep their fractions otherwise.
INSTANTIATE_TEST_SUITE_P(
    Fields, SpeckleRead,
    testing::Values(ReadCase{"Defaults", {"32", "8", "8", "1000"}, 256, 256, 0.4f, 32, 8, 8, 1000},
                    ReadCase{"ReachFloored", {"7.9", "8", "8", "1000"}, 14, 14, 0.4f, 7, 8, 8, 1000},
                    ReadCase{"NegativeReach", {"-3", "8", "8", "1000"}, 256, 256, 0.4f, 1, 8, 8, 1000},
                    ReadCase{"HalfHeight", {"32", "8", "8", "1000"}, 33, 20, 0.4f, 10, 8, 8, 1000},
                    ReadCase{"HalfOddWidth", {"32", "8", "8", "1000"}, 33, 100, 0.4f, 16.5f, 8, 8, 1000},
                    ReadCase{"Fractions", {"4", "2.5", "7.5", "2.5"}, 64, 64, 0.4f, 4, 2.5f, 7.5f, 2.5f},
                    ReadCase{"ZeroDivisor", {"32", "8", "8", "1000"}, 256, 256, 0.0f, 0.01f, 8, 8, 1000},
                    ReadCase{"NegativeDivisor", {"32", "8", "8", "1000"}, 256, 256, -2.0f, 0.01f, 8, 8, 1000},
                    ReadCase{"Unreadable", {"x", "", "abc", "-"}, 64, 64, 0.4f, 1, 0, 0, 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// --- Worked example ----------------------------------------------------------

PixelBuffer ExampleTexture() {
    // Pixels are numbered from 1 in reading order, so colours[i] is pixel i + 1. The filler's
    // brightness of 250 is too far from the targets' 60 to be accepted with a MaxOff of 8.
    std::vector<Rgb> colours(16, Rgb{250, 250, 250});
    colours[0] = {90, 60, 30};     // pixel 1, brightness 60
    colours[7] = {200, 190, 180};  // pixel 8, brightness 190
    colours[8] = {70, 70, 70};     // pixel 9, brightness 70
    colours[9] = {64, 61, 59};     // pixel 10, brightness 61.33
    colours[12] = {60, 60, 60};    // pixel 13, the far-side target of column 1
    return test::ColourBuffer(4, 4, colours);
}

struct ExampleCase {
    const char* maxTry;
    Rgb pixel1, pixel13;
};

class SpeckleExample : public testing::TestWithParam<ExampleCase> {};

// Follows column 1 of the 4 x 4 texture, where a reach of 1 and no fluctuation make pixels 1 and
// 13 the only targets. The same script then drives the reference over the whole texture.
TEST_P(SpeckleExample, ColumnOneStepOne) {
    const ExampleCase& c = GetParam();
    PixelBuffer px = ExampleTexture();
    Parameters p;
    ReadSpeckleParams({"1", "0", "8", c.maxTry}, 4, 4, p);
    // Column 1: the reach draw, then r = 0.5 for pixel 1 (start 8), then 0
    // for pixel 13 (start 1, where pixel 1's new colour can be copied again).
    ScriptedRandom random({0.9f, 0.5f, 0.0f});
    // Copied before the run, since Speckle changes px in place and the reference has to start from
    // the same texture.
    PixelBuffer expected = px;
    Speckle(px, 4, 4, p, SeamDirection::Horizontal, random, {});
    EXPECT_EQ(ColourOf(px[0]), c.pixel1);
    EXPECT_EQ(ColourOf(px[12]), c.pixel13);
    ScriptedRandom again({0.9f, 0.5f, 0.0f});
    test::ReferenceSpeckle(expected, 4, 4, p, SeamDirection::Horizontal, again);
    EXPECT_TRUE(test::SameColours(px, expected));
    EXPECT_EQ(random.Draws(), 4u * 3u);  // per column the reach, then two starts
}

// From start 8, pixel 1 meets brightness 190, 70 and 61.33, which are 130, 10 and 1.33 away from
// 60. Three tries reach pixel 10 and copy it; two tries end at pixel 9 and leave pixel 1 alone.
// Pixel 13 then copies pixel 1 as it stands at that moment, so it shows the new colour in the
// first case and the old one in the second.
INSTANTIATE_TEST_SUITE_P(Worked, SpeckleExample,
                         testing::Values(ExampleCase{"3", {64, 61, 59}, {64, 61, 59}},
                                         ExampleCase{"2", {90, 60, 30}, {90, 60, 30}}));

TEST(SpeckleLineReach, ThirtyFourRowsFromEachEdge) {
    // r = 0.3125: r * Flux = 2.5 rounds to 2, so L = 34. Every start is
    // round(65535 * 0.3125 + 1) = 20481 (row 81), and MaxOff 1000 accepts it.
    std::vector<Rgb> colours(256 * 256);
    // Each colour spells its own place, row in R and column in G, so a copied pixel tells where it
    // came from.
    for (int i = 0; i < 256 * 256; ++i) colours[static_cast<std::size_t>(i)] = {i / 256, i % 256, 7};
    PixelBuffer px = test::ColourBuffer(256, 256, colours);
    Parameters p;
    ReadSpeckleParams({"32", "8", "1000", "1000"}, 256, 256, p);
    ScriptedRandom random({0.3125f});
    Speckle(px, 256, 256, p, SeamDirection::Horizontal, random, {});
    // Each column draws once for its reach and once for each of its 34 + 34 targets, 69 draws in
    // all.
    EXPECT_EQ(random.Draws(), 256u * (1 + 2 * 34));
    EXPECT_EQ(random.Reseeds(), 256u);
    for (int y = 0; y < 256; ++y) {
        // Rows 0 to 33 and 222 to 255 are treated. The source, row 80 at column 0, lies between
        // the two bands and is never overwritten, so each treated pixel ends as {80, 0, 7}.
        const bool treated = y < 34 || y >= 256 - 34;
        for (int x = 0; x < 256; ++x) {
            const Rgb expected = treated ? Rgb{80, 0, 7} : Rgb{y, x, 7};
            ASSERT_EQ(ColourOf(px[static_cast<std::size_t>(y * 256 + x)]), expected) << x << ", " << y;
        }
    }
}

// --- Acceptance and the try limit on a single row --------------------------------

// A 4 x 1 grey row. Column 1's first start is 1 (the target itself, skipped);
// every later start is 4, which only the last pixel reaches.
struct RowCase {
    const char* name;
    std::vector<int> row;
    const char* maxOff;
    const char* maxTry;
    SeamDirection direction;
    int pixel1;  // grey level of pixel 1 afterwards
};

class SpeckleRow : public testing::TestWithParam<RowCase> {};

// Looks at pixel 1 alone for the value worked out in the table, then compares the whole row with
// the reference. The start comes from round(3 * r + 1): 0 gives 1 and 0.99 gives 3.97, so 4.
TEST_P(SpeckleRow, FirstPixel) {
    const RowCase& c = GetParam();
    PixelBuffer px = test::GreyBuffer(4, 1, c.row);
    Parameters p;
    ReadSpeckleParams({"1", "0", c.maxOff, c.maxTry}, 4, 1, p);
    ScriptedRandom random({0.5f, 0.0f, 0.99f});
    PixelBuffer expected = px;
    Speckle(px, 4, 1, p, c.direction, random, {});
    EXPECT_EQ(ColourOf(px[0]), (Rgb{c.pixel1, c.pixel1, c.pixel1}));
    ScriptedRandom again({0.5f, 0.0f, 0.99f});
    test::ReferenceSpeckle(expected, 4, 1, p, c.direction, again);
    EXPECT_TRUE(test::SameColours(px, expected));
}

constexpr auto H = SeamDirection::Horizontal;
constexpr auto V = SeamDirection::Vertical;

// In the try-limit rows pixel 2 is 140 away and pixel 3 only 1 away. One try ends at pixel 2 and
// keeps 60, two tries reach pixel 3 and take 61. With a negative MaxOff even an equal grey is
// refused, as no difference is below -5.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeckleRow,
    testing::Values(
        // Bounds are strict: a difference of exactly MaxOff is rejected.
        RowCase{"ExactlyMaxOffAbove", {60, 68, 68, 200}, "8", "0", H, 60},
        RowCase{"JustInsideAbove", {60, 68, 67, 200}, "8", "0", H, 67},
        RowCase{"ExactlyMaxOffBelow", {60, 68, 52, 200}, "8", "0", H, 60},
        RowCase{"JustInsideBelow", {60, 68, 53, 200}, "8", "0", H, 53},
        RowCase{"ZeroMaxOffAcceptsNothing", {60, 60, 60, 60}, "0", "0", H, 60},
        RowCase{"NegativeMaxOff", {60, 61, 60, 60}, "-5", "0", H, 60},
        // The target is skipped and not counted: MaxTry 1 still examines pixel 2.
        RowCase{"SkipsItself", {60, 61, 200, 200}, "8", "1", H, 61},
        RowCase{"TryLimitOne", {60, 200, 61, 200}, "8", "1", H, 60},
        RowCase{"TryLimitTwo", {60, 200, 61, 200}, "8", "2", H, 61},
        RowCase{"TryLimitThree", {60, 200, 61, 200}, "8", "3", H, 61},
        RowCase{"TryZeroIsNoLimit", {60, 200, 61, 200}, "8", "0", H, 61},
        RowCase{"TryFractionIsNoLimit", {60, 200, 61, 200}, "8", "2.5", H, 61},
        RowCase{"TryNegativeIsNoLimit", {60, 200, 61, 200}, "8", "-1", H, 61},
        // The vertical seam has no try limit.
        RowCase{"VerticalIgnoresMaxTry", {60, 200, 61, 200}, "8", "1", V, 61}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A divisor of 0 stores a reach of 0.01, which rounds to no treated pixels, so the length of each
// line's treated ends comes from Flux alone.
TEST(SpeckleDivisor, ZeroDivisorLeavesOnlyTheFluctuation) {
    struct Case {
        const char* flux;
        std::size_t drawsPerLine;
    };
    // With Flux 0 a line takes only its reach draw. With Flux 3 it has 3 targets at each end, so 1
    // + 2 * 3 = 7 draws.
    for (const Case& c : {Case{"0", 1}, Case{"3", 1 + 2 * 3}}) {
        PixelBuffer px = test::RandomBuffer(12, 12, 4);
        const PixelBuffer before = px;
        Parameters p;
        p.Divisor = 0;
        ReadSpeckleParams({"32", c.flux, "8", "1000"}, 12, 12, p);
        ASSERT_EQ(p.Reach, 0.01f);
        ScriptedRandom random({0.99f});  // r * 3 = 2.97 rounds to 3
        Speckle(px, 12, 12, p, SeamDirection::Both, random, {});
        // Both directions over 12 x 12 make 12 columns and 12 rows, 24 lines: 24 draws without
        // fluctuation and 168 with it.
        EXPECT_EQ(random.Draws(), 24 * c.drawsPerLine) << c.flux;
        // Only the case without targets promises unchanged pixels. The other case may change some,
        // but need not: starts from r = 0.99 leave just the last slots to search.
        if (c.drawsPerLine == 1) {
            EXPECT_TRUE(test::SameColours(px, before));
        }
    }
}

TEST(SpeckleCaptions, AnnouncesTheRunThenRest) {
    // A MaxOff of 0 accepts no candidate, yet the run must announce itself and return to the
    // resting caption all the same.
    for (const char* maxOff : {"8", "0"}) {
        PixelBuffer px = test::RandomBuffer(6, 6, 1);
        Parameters p;
        ReadSpeckleParams({"2", "1", maxOff, "10"}, 6, 6, p);
        ScriptedRandom random({0.4f});
        test::CaptionLog log;
        Speckle(px, 6, 6, p, SeamDirection::Both, random, log.Fn());
        // Exactly two captions for the whole run, although it covers both directions.
        EXPECT_EQ(log.seen, (std::vector<std::string>{"Kelvane - Speckeling", "Kelvane"}));
    }
}

// Compares each pixel with its state before the run: colours may change only inside the bands of
// the chosen direction, and the positions in the records must stay as they were.
TEST(SpeckleBands, OnlyTheTreatedLinesChange) {
    struct Case {
        SeamDirection direction;
        bool rowsMayChange, columnsMayChange;
    };
    for (const Case& c : {Case{H, true, false}, Case{V, false, true}, Case{SeamDirection::Both, true, true}}) {
        // The narrow colour range gives MaxOff 8 plenty of candidates, so that some pixels do
        // change.
        PixelBuffer px = test::RandomBuffer(20, 16, 8, 100, 140);
        const PixelBuffer before = px;
        Parameters p;
        ReadSpeckleParams({"3", "0", "8", "1000"}, 20, 16, p);
        ScriptedRandom random(test::RandomDraws(2000, 2));
        Speckle(px, 20, 16, p, c.direction, random, {});
        bool anyChange = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x) {
                const std::size_t at = static_cast<std::size_t>(y * 20 + x);
                // Reach 3 without fluctuation treats rows 0 to 2 and 13 to 15 of the 16, and in
                // the same way columns 0 to 2 and 17 to 19 of the 20.
                const bool inRows = c.rowsMayChange && (y < 3 || y >= 13);
                const bool inColumns = c.columnsMayChange && (x < 3 || x >= 17);
                const bool changed = !(ColourOf(px[at]) == ColourOf(before[at]));
                anyChange |= changed;
                // A pixel inside a band may find no candidate, or one of its own colour, so only
                // the pixels outside the bands have a fixed outcome.
                if (!inRows && !inColumns) {
                    EXPECT_FALSE(changed) << x << ", " << y;
                }
                EXPECT_EQ(px[at].X, before[at].X);
                EXPECT_EQ(px[at].Y, before[at].Y);
            }
        // Without this the test would also pass if Speckle did nothing.
        EXPECT_TRUE(anyChange);
    }
}

// --- Same pixels as the candidate loop --------------------------------------------

struct MatchCase {
    const char* name;
    int width, height;
    // 0 random colours, 1 narrow random range, 2 row gradient, 3 one negative
    // channel, 4 grey ramp in reading order, 5 one grey
    int kind;
    const char* reach;
    const char* flux;
    const char* maxOff;
    const char* maxTry;
    SeamDirection direction;
};

// Builds the texture for a case's `kind`. Kinds 2, 4 and 5 ignore the seed, so for them repeated
// runs differ only in their draws.
PixelBuffer TextureOf(const MatchCase& c, std::uint32_t seed) {
    switch (c.kind) {
        case 1:
            return test::RandomBuffer(c.width, c.height, seed, 90, 150);
        case 2:
            return test::RowGradient(c.width, c.height);
        case 3: {
            PixelBuffer px = test::RandomBuffer(c.width, c.height, seed);
            px[px.size() / 2].G = -40;  // no operation makes this; the plain search handles it
            return px;
        }
        case 4: {
            const std::size_t count = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
            std::vector<Rgb> colours(count);
            for (std::size_t i = 0; i < count; ++i) {
                // Spreads the levels 0 to 255 evenly over the slots: with 6000 slots each level
                // fills a run of 23 or 24, and the last slot gives 5999 * 256 / 6000 = 255.
                const int v = static_cast<int>(i * 256 / count);
                colours[i] = {v, v, v};
            }
            return test::ColourBuffer(c.width, c.height, colours);
        }
        case 5:
            return test::ColourBuffer(c.width, c.height,
                                      std::vector<Rgb>(static_cast<std::size_t>(c.width * c.height), Rgb{90, 91, 92}));
        default:
            return test::RandomBuffer(c.width, c.height, seed);
    }
}

class SpeckleMatchesLoop : public testing::TestWithParam<MatchCase> {};

// Runs Speckle and the reference loop on equal textures with equal scripts, for three seeds. The
// pixels show that the same candidates were taken, and the draw counts that the same targets were
// visited, even where no pixel changed.
TEST_P(SpeckleMatchesLoop, SameDrawsSamePixels) {
    const MatchCase& c = GetParam();
    const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        PixelBuffer px = TextureOf(c, seed);
        PixelBuffer expected = px;
        Parameters p;
        ReadSpeckleParams({c.reach, c.flux, c.maxOff, c.maxTry}, w, h, p);
        const std::vector<float> draws = test::RandomDraws(20000, seed + 100);
        ScriptedRandom r1(draws), r2(draws);
        Speckle(px, w, h, p, c.direction, r1, {});
        test::ReferenceSpeckle(expected, w, h, p, c.direction, r2);
        ASSERT_TRUE(test::SameColours(px, expected)) << "seed " << seed;
        EXPECT_EQ(r1.Draws(), r2.Draws());
    }
}

constexpr auto B = SeamDirection::Both;

// MaxOff values are chosen around the steps brightness can take: it is a third of the channel sum,
// so 0.3333333 sits at a change of one in a single channel, and 300 is wider than any difference
// between 8-bit colours. In SmallCapped the reach is held to 4, but Flux can add up to 8, more
// than a line of 8 pixels has.
INSTANTIATE_TEST_SUITE_P(
    Textures, SpeckleMatchesLoop,
    testing::Values(MatchCase{"Defaults", 48, 40, 0, "32", "8", "8", "1000", B},
                    MatchCase{"NarrowDefaults", 48, 40, 1, "32", "8", "8", "1000", B},
                    MatchCase{"NarrowTryOne", 40, 48, 1, "5", "4", "8", "1", H},
                    MatchCase{"NarrowTryFraction", 40, 48, 1, "5", "4", "8", "2.5", H},
                    MatchCase{"NarrowTryThree", 40, 48, 1, "5", "4", "8", "3", B},
                    MatchCase{"NarrowTryZero", 40, 48, 1, "5", "4", "8", "0", B},
                    MatchCase{"ZeroMaxOff", 30, 30, 0, "4", "4", "0", "1000", B},
                    // Grey levels one apart in brightness: a MaxOff of 1 sits on the boundary.
                    MatchCase{"BoundaryMaxOff", 64, 64, 2, "6", "3", "1", "1000", B},
                    MatchCase{"ThirdMaxOff", 30, 30, 1, "4", "4", "0.3333333", "1000", B},
                    MatchCase{"GradientVertical", 64, 256, 2, "8", "8", "8", "1000", V},
                    MatchCase{"GradientHorizontalTryLimit", 256, 64, 2, "8", "8", "8", "50", H},
                    MatchCase{"WideMaxOff", 30, 30, 0, "4", "4", "300", "1000", B},
                    MatchCase{"SmallCapped", 8, 8, 0, "32", "8", "8", "1000", B},
                    MatchCase{"LongFluxCapped", 5, 6, 1, "32", "40", "20", "3", B},
                    MatchCase{"OneWide", 1, 9, 0, "32", "8", "40", "2", B},
                    MatchCase{"OneHigh", 9, 1, 0, "32", "8", "40", "2", B},
                    MatchCase{"OnePixel", 1, 1, 0, "32", "8", "40", "2", B},
                    MatchCase{"LargeForIndexLevels", 320, 300, 0, "6", "3", "5", "1000", B},
                    MatchCase{"NegativeChannelPlainSearch", 30, 24, 3, "4", "3", "8", "5", B}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// --- The index of channel sums -----------------------------------------------------

TEST(SpeckleIndex, FindsWhatAPlainScanFindsThroughUpdates) {
    for (std::size_t count : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{5000}, std::size_t{300000}}) {
        // Seeded from the count, so a failure at one size repeats without the other sizes.
        std::mt19937 engine(static_cast<std::uint32_t>(count));
        std::uniform_int_distribution<int> sum(0, 765);
        std::vector<int> sums(count);
        std::vector<PixelRec> pixels(count);
        // Splits a sum from 0 to 765 into channels of at most 255, filling R first, then G, then
        // B: 600 becomes 255, 255, 90. The index is built from these records, so they must add up
        // to sums[i].
        auto paint = [&](std::size_t i) {
            pixels[i].R = static_cast<std::int16_t>(std::min(sums[i], 255));
            pixels[i].G = static_cast<std::int16_t>(std::min(std::max(sums[i] - 255, 0), 255));
            pixels[i].B = static_cast<std::int16_t>(std::max(sums[i] - 510, 0));
        };
        for (std::size_t i = 0; i < count; ++i) {
            // Clustered values, so that many ranges miss whole blocks.
            sums[i] = (i / 1000 % 2 == 0) ? sum(engine) % 40 + 300 : sum(engine);
            paint(i);
        }
        ops::SpeckleIndex index(pixels.data(), count);
        const long long n = static_cast<long long>(count);
        std::uniform_int_distribution<long long> slot(0, n - 1);
        for (int q = 0; q < 3000; ++q) {
            const long long from = slot(engine), skip = slot(engine);
            // Every third search runs to the last slot; the others span at most 3000 slots and are
            // cut at the end, so `to` is never below `from`.
            const long long to = q % 3 == 0 ? n - 1 : std::min(n - 1, from + slot(engine) % 3000);
            // The width runs from -2 to 27, so now and then hi is below lo. No sum fits such a
            // range and Find must return -1, as it does when nothing matches.
            int lo = sum(engine), hi = lo + sum(engine) % 30 - 2;
            long long expected = -1;
            for (long long i = from; i <= to; ++i)
                if (i != skip && sums[static_cast<std::size_t>(i)] >= lo && sums[static_cast<std::size_t>(i)] <= hi) {
                    expected = i;
                    break;
                }
            ASSERT_EQ(index.Find(from, to, skip, lo, hi), expected) << count << ": " << from << ".." << to;
            const std::size_t changed = static_cast<std::size_t>(slot(engine));
            // Often a sum already near, so that blocks lose and regain sums.
            sums[changed] = q % 2 == 0 ? sums[static_cast<std::size_t>(slot(engine))] : sum(engine);
            paint(changed);
            index.Update(static_cast<long long>(changed), sums[changed]);
            // SumAt must give the new sum right after Update, while each search in this test waits
            // for the Refresh that follows.
            ASSERT_EQ(index.SumAt(static_cast<long long>(changed)), sums[changed]);
            index.Refresh();
        }
    }
}

// Updates gathered before one Refresh: runs of neighbouring slots (as a thin
// texture's lines make them), the same slot twice, scattered slots, and sums
// that leave a block and come back.
struct GatherCase {
    const char* name;
    std::size_t count;
    int gathered;  // updates per Refresh
    int run;       // neighbouring slots per run of updates
};

class SpeckleIndexGathered : public testing::TestWithParam<GatherCase> {};

// Makes many updates, refreshes once, then searches 60 times against a plain scan, over 40 rounds
// on one index, so an entry left stale in one round can still show in a later one.
TEST_P(SpeckleIndexGathered, FindsWhatAPlainScanFinds) {
    const GatherCase& c = GetParam();
    std::mt19937 engine(static_cast<std::uint32_t>(c.count + static_cast<std::size_t>(c.gathered)));
    std::uniform_int_distribution<int> sum(0, 765);
    std::vector<int> sums(c.count);
    std::vector<PixelRec> pixels(c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
        // Alternate stretches of 700 slots hold only sums from 200 to 229, so many searches can
        // pass over whole stretches.
        sums[i] = (i / 700 % 2 == 0) ? sum(engine) % 30 + 200 : sum(engine);
        pixels[i].R = static_cast<std::int16_t>(std::min(sums[i], 255));
        pixels[i].G = static_cast<std::int16_t>(std::min(std::max(sums[i] - 255, 0), 255));
        pixels[i].B = static_cast<std::int16_t>(std::max(sums[i] - 510, 0));
    }
    ops::SpeckleIndex index(pixels.data(), c.count);
    const long long n = static_cast<long long>(c.count);
    std::uniform_int_distribution<long long> slot(0, n - 1);
    for (int round = 0; round < 40; ++round) {
        // `u` advances in the inner loop, so a round makes exactly `gathered` updates and its last
        // run is cut short if need be.
        for (int u = 0; u < c.gathered;) {
            const long long first = slot(engine);
            for (int k = 0; k < c.run && u < c.gathered; ++k, ++u) {
                // k / 2 gives each slot two updates in a row, so a run of 40 covers 20 slots, and
                // a run of 1 touches its slot once. Runs that pass the end pile up on the last
                // slot.
                const auto at = static_cast<std::size_t>(std::min(n - 1, first + k / 2));  // each slot twice
                // Takes turns between a new sum, one copied from another slot, and 215, which lies
                // within the clustered range and so returns sums to stretches that had lost them.
                sums[at] = u % 3 == 0 ? sum(engine) : u % 3 == 1 ? sums[static_cast<std::size_t>(slot(engine))] : 215;
                // The records are not repainted here, so the searches below must follow the sums
                // given to Update and not the pixels the index was built from.
                index.Update(static_cast<long long>(at), sums[at]);
            }
        }
        index.Refresh();
        for (int q = 0; q < 60; ++q) {
            const long long from = slot(engine), skip = slot(engine);
            const long long to = q % 2 == 0 ? n - 1 : std::min(n - 1, from + slot(engine) % 5000);
            const int lo = sum(engine), hi = lo + sum(engine) % 20 - 2;
            long long expected = -1;
            for (long long i = from; i <= to && expected < 0; ++i)
                if (i != skip && sums[static_cast<std::size_t>(i)] >= lo && sums[static_cast<std::size_t>(i)] <= hi)
                    expected = i;
            ASSERT_EQ(index.Find(from, to, skip, lo, hi), expected) << c.name << " round " << round;
        }
    }
}

// The cases go from 5 updates on 64 slots to 20000 on 300000. RunsAcrossLevels makes 15 runs of
// 200 updates per Refresh, each covering 100 neighbouring slots.
INSTANTIATE_TEST_SUITE_P(Updates, SpeckleIndexGathered,
                         testing::Values(GatherCase{"OneBlock", 64, 5, 1}, GatherCase{"FewScattered", 5000, 7, 1},
                                         GatherCase{"RunsInOneLevel", 5000, 300, 40},
                                         GatherCase{"RunsAcrossLevels", 300000, 3000, 200},
                                         GatherCase{"ManyScattered", 300000, 20000, 1}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// --- The marks of written slots ------------------------------------------------------

TEST(SlotMarks, WorkedExample) {
    ops::SlotMarks marks(10000);
    marks.Mark(70);
    marks.Mark(9000);
    // Both ends of a range count: 71 to 8999 just misses the two marks, while 0 to 70 includes the
    // first.
    EXPECT_FALSE(marks.Any(71, 8999));
    EXPECT_TRUE(marks.Any(0, 70));
    EXPECT_TRUE(marks.Any(8000, 9999));
    // A range whose end lies before its start is empty and holds no mark.
    EXPECT_FALSE(marks.Any(80, 79));
    marks.Clear();
    EXPECT_FALSE(marks.Any(0, 9999));
}

// Keeps a plain vector of flags beside the marks and compares range queries over five rounds,
// clearing both between rounds so that a mark surviving Clear would show.
TEST(SlotMarks, AnyAgreesWithTheMarksThroughClears) {
    // 65 and 4097 are one more than 64 and 64 * 64, so they leave a single slot over after full
    // groups of 64.
    for (std::size_t count : {std::size_t{1}, std::size_t{64}, std::size_t{65}, std::size_t{4097}, std::size_t{300000}}) {
        std::mt19937 engine(static_cast<std::uint32_t>(count));
        const long long n = static_cast<long long>(count);
        std::uniform_int_distribution<long long> slot(0, n - 1);
        ops::SlotMarks marks(count);
        std::vector<bool> marked(count);
        for (int round = 0; round < 5; ++round) {
            // The rounds make 1, 4, 13, 28 and 49 marks, from nearly empty to more crowded; a slot
            // may be marked twice.
            for (int m = 0; m < 1 + round * round * 3; ++m) {
                const long long at = slot(engine);
                marks.Mark(at);
                marked[static_cast<std::size_t>(at)] = true;
            }
            for (int q = 0; q < 2000; ++q) {
                // Odd queries take two free ends and may be empty when `to` falls below `from`;
                // even ones are short, at most 199 slots, so that on large counts many of them
                // miss.
                const long long from = slot(engine), to = q % 2 ? slot(engine) : std::min(n - 1, from + q % 200);
                bool expected = false;
                for (long long i = from; i <= to; ++i) expected = expected || marked[static_cast<std::size_t>(i)];
                ASSERT_EQ(marks.Any(from, to), expected) << count << ": " << from << ".." << to;
            }
            marks.Clear();
            marked.assign(count, false);
            ASSERT_FALSE(marks.Any(0, n - 1)) << count;
        }
    }
}

// --- Thin and long-lined textures, over several batches ------------------------------

struct ThinCase {
    const char* name;
    int width, height;
    int kind;  // as MatchCase
    const char* reach;
    const char* flux;
    const char* maxOff;
    const char* maxTry;
    std::size_t batch = 0;  // targets per batch, 0 the usual
};

class SpeckleThinMatchesLoop : public testing::TestWithParam<ThinCase> {};

// The same comparison as SpeckleMatchesLoop, with one seed, always in both directions, and with a
// batch size of the case's choosing. The reference knows no batches, so the size must not alter a
// pixel or a draw.
TEST_P(SpeckleThinMatchesLoop, SameDrawsSamePixels) {
    const ThinCase& c = GetParam();
    const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    // Repacked only so that TextureOf can build the texture.
    const MatchCase texture{c.name, c.width, c.height, c.kind, c.reach, c.flux, c.maxOff, c.maxTry, B};
    PixelBuffer px = TextureOf(texture, 5);
    PixelBuffer expected = px;
    Parameters p;
    ReadSpeckleParams({c.reach, c.flux, c.maxOff, c.maxTry}, w, h, p);
    // A seeded source instead of a script: 150000 lines take at least one reach draw each, far
    // more than the 20000 draws scripted above.
    SeededRandom r1(9), r2(9);
    SetSpeckleBatchTargets(c.batch);
    Speckle(px, w, h, p, B, r1, {});
    // Set back before the ASSERT, which leaves the test when it fails and would otherwise hand
    // this batch size on to the tests after it.
    SetSpeckleBatchTargets(0);
    test::ReferenceSpeckle(expected, w, h, p, B, r2);
    ASSERT_TRUE(test::SameColours(px, expected));
    EXPECT_EQ(r1.Next(), r2.Next());  // the same number of draws
}

// In the one-grey cases each candidate but the target itself differs by 0 and is accepted at once.
// In the ramps only slots within 7 levels match, so a search starting early runs through many
// slots first. Batches of 1, 7, 37, 64 and 300 put the batch borders at different places within
// the lines.
INSTANTIATE_TEST_SUITE_P(
    Textures, SpeckleThinMatchesLoop,
    testing::Values(ThinCase{"OneColumn", 1, 150000, 0, "32", "8", "8", "1000"},
                    ThinCase{"OneRow", 150000, 1, 1, "32", "8", "8", "1000"},
                    ThinCase{"OneRowTryTwo", 150000, 1, 0, "32", "8", "3", "2"},
                    ThinCase{"ThreeColumns", 3, 60000, 1, "32", "8", "4", "1000"},
                    ThinCase{"GradientColumn", 1, 6000, 2, "32", "8", "8", "1000"},
                    ThinCase{"LongLines", 600, 500, 0, "300", "40", "8", "1000"},
                    ThinCase{"LongLinesNarrow", 500, 600, 1, "250", "9", "2", "7"},
                    // Shapes where many looks are void: long searches across
                    // the batch's own slots, or every candidate accepted.
                    ThinCase{"RampRow", 6000, 1, 4, "32", "8", "8", "1000"},
                    ThinCase{"RampColumnSmallBatches", 1, 6000, 4, "32", "8", "8", "1000", 37},
                    ThinCase{"OneGreyColumn", 1, 150000, 5, "32", "8", "8", "1000"},
                    ThinCase{"OneGreySquareBatchesOfOne", 40, 40, 5, "32", "8", "8", "1000", 1},
                    ThinCase{"ColumnReachFourFluxZero", 1, 150000, 0, "4", "0", "8", "1000"},
                    ThinCase{"RowTryZero", 150000, 1, 1, "32", "8", "8", "0"},
                    ThinCase{"RowTryFive", 150000, 1, 0, "32", "8", "8", "5"},
                    ThinCase{"RowLongTriesFewCandidates", 150000, 1, 0, "100", "30", "3", "2.5"},
                    ThinCase{"SquareBatchesOfSeven", 48, 40, 1, "32", "8", "8", "1000", 7},
                    ThinCase{"SquareTryThreeBatchesOf300", 64, 64, 1, "6", "3", "8", "3", 300},
                    ThinCase{"ColumnsBatchesOf64", 3, 5000, 0, "32", "8", "20", "1000", 64}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A 16-bit texture searches on its colours at 8 bits and moves its own
// samples as those decisions say: the 8-bit run's copies, replayed in order.
TEST(SpeckleSixteenBits, MovesTheSamplesAsTheEightBitCopies) {
    struct Case {
        int width, height;
        std::size_t batch;
    };
    for (const Case& c : {Case{1, 40000, 0}, Case{40000, 1, 333}, Case{64, 50, 7}}) {
        const std::size_t count = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
        std::mt19937 engine(static_cast<std::uint32_t>(count));
        std::uniform_int_distribution<int> sample(0, 65535);
        std::vector<ops::Rgb<std::uint16_t>> deep(count);
        PixelBuffer eight(count);
        for (std::size_t i = 0; i < count; ++i) {
            deep[i] = {static_cast<std::uint16_t>(sample(engine)), static_cast<std::uint16_t>(sample(engine)),
                       static_cast<std::uint16_t>(sample(engine))};
            // The 8-bit texture is made with To8 from the very samples the 16-bit run gets, so
            // both runs judge the same brightness.
            eight[i].R = To8(deep[i].R), eight[i].G = To8(deep[i].G), eight[i].B = To8(deep[i].B);
        }
        const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
        Parameters p;
        ReadSpeckleParams({"32", "8", "8", "1000"}, w, h, p);
        std::vector<SpeckleMove> moves;
        SeededRandom r1(4), r2(4);
        // Records each copy as a target and a source slot. It runs at the usual batch size, while
        // the 16-bit run below uses the case's own.
        Speckle(eight, w, h, p, B, r1, {}, nullptr, &moves);
        std::vector<ops::Rgb<std::uint16_t>> want = deep;
        // The order matters: a source may itself have been a target earlier, and must then hand on
        // its new samples and not its first ones.
        for (const SpeckleMove& m : moves) want[m.target] = want[m.source];
        SetSpeckleBatchTargets(c.batch);
        Speckle(deep.data(), w, h, p, B, r2, {});
        SetSpeckleBatchTargets(0);
        // With no moves, `want` would equal the untouched texture and the comparison would prove
        // nothing.
        ASSERT_FALSE(moves.empty());
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_TRUE(deep[i].R == want[i].R && deep[i].G == want[i].G && deep[i].B == want[i].B)
                << c.width << " x " << c.height << ", slot " << i;
    }
}

}  // namespace
}  // namespace kelvane
