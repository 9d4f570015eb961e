/*
 * Tests the offset seam, which raises channels to a power that depends on the distance from the
 * texture's centre, then averages each pixel with the one half a width and half a height away.
 * Percentages go in as text, ReadOffsetSeamParams turns them into Parameters, and OffsetSeam
 * changes the PixelBuffer in place; Seamed bundles these steps for the worked examples. Small or
 * uniform textures have results worked out by hand, while random ones are compared with
 * ReferenceOffsetSeam. The texts must be read before the run, because the run takes the numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/OffsetSeam.h"
#include "tests/ops/OpsReference.h"
#include "tests/support/TestSupport.h"

namespace kelvane {
using namespace kelvane::ops;
namespace {

using test::ColourOf;
using test::Rgb;

// --- Reading the fields and the size check ----------------------------------

struct ReadCase {
    const char* name;
    OffsetSeamTexts texts;
    float maxPer, distPer;
};

class OffsetSeamRead : public testing::TestWithParam<ReadCase> {};

// Both texts are divided by 100, and one that holds no number counts as 0. Only DistPer has a
// floor: "0.09" would give 0.0009 and is raised to 0.001, while MaxPer may go negative, as "-50"
// gives -0.5.
TEST_P(OffsetSeamRead, StoresPercentages) {
    const ReadCase& c = GetParam();
    Parameters p;
    ReadOffsetSeamParams(c.texts, p);
    EXPECT_EQ(p.MaxPer, c.maxPer);
    EXPECT_EQ(p.DistPer, c.distPer);
    EXPECT_EQ(p.Reach, 32.0f);  // nothing else is read
}

INSTANTIATE_TEST_SUITE_P(Fields, OffsetSeamRead,
                         testing::Values(ReadCase{"Defaults", {"20", "75"}, 0.2f, 0.75f},
                                         ReadCase{"Empty", {"", ""}, 0.0f, 0.001f},
                                         ReadCase{"NegativeDistRaised", {"-50", "-5"}, -0.5f, 0.001f},
                                         ReadCase{"DistJustBelow", {"0", "0.09"}, 0.0f, 0.001f},
                                         ReadCase{"DistEqualLeftAlone", {"0", "0.1"}, 0.0f, 0.001f},
                                         ReadCase{"Whole", {"abc", "100"}, 0.0f, 1.0f},
                                         ReadCase{"Large", {"1500", "150"}, 15.0f, 1.5f}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Half of each side is the shift to the partner pixel, and only on an even side does shifting
// twice lead back. On a side of 4, 1 goes to 3 and back to 1; on a side of 5, 1 goes to 3 and then
// to 0.
TEST(OffsetSeamSize, EvenWidthAndHeightOnly) {
    struct Case {
        float w, h;
        bool even;
    };
    for (const Case& c : {Case{2, 2, true}, Case{4, 2, true}, Case{4096, 4096, true}, Case{3, 2, false},
                          Case{2, 3, false}, Case{5, 7, false}, Case{1, 1, false}, Case{2, 1, false}})
        EXPECT_EQ(HasEvenSize(c.w, c.h), c.even) << c.w << " x " << c.h;
    EXPECT_EQ(kOddSizeMessage, "Textures dimentions must be of even lengths.");
}

// The odd width alone is enough to refuse, though the height is even. The copy is needed for
// comparison because OffsetSeam works in place.
TEST(OffsetSeamSize, OddSizeLeavesTheTextureAlone) {
    PixelBuffer px = test::RandomBuffer(5, 4, 3);
    const PixelBuffer before = px;
    Parameters p;
    OffsetSeam(px, 5, 4, p, {});
    EXPECT_TRUE(test::SameColours(px, before));
}

// --- Worked examples --------------------------------------------------------

PixelBuffer Seamed(PixelBuffer px, float w, float h, OffsetSeamTexts texts) {
    Parameters p;
    ReadOffsetSeamParams(texts, p);
    // An odd w or h would hand px back unchanged, so callers pass even sizes. The empty last
    // argument runs it without captions.
    OffsetSeam(px, w, h, p, {});
    return px;
}

TEST(OffsetSeamExample, TwoByTwoBrightenedCorner) {
    const PixelBuffer px = Seamed(test::ColourBuffer(2, 2, std::vector<Rgb>(4, Rgb{200, 100, 0})), 2, 2, {"20", "75"});
    // 200^1.2 is about 577 and is clamped to 255 before the averaging: (255 + 200) / 2 = 227.5 ->
    // 228. Clamping only after it would give 255. Green is (251.19 + 100) / 2 = 175.59 -> 176.
    EXPECT_EQ(ColourOf(px[0]), (Rgb{228, 176, 0}));  // (0, 0)
    // This pixel and (0, 1) are partners, both at 0.707 of the corner's distance from the centre.
    // Green 175 fits the exponent 1 + 0.2 * (0.707 - 0.25) / 0.75 = 1.122, where 0.25 is 1 -
    // DistPer.
    EXPECT_EQ(ColourOf(px[1]), (Rgb{255, 175, 0}));  // (1, 0)
    EXPECT_EQ(ColourOf(px[2]), (Rgb{255, 175, 0}));  // (0, 1)
    EXPECT_EQ(ColourOf(px[3]), (Rgb{228, 176, 0}));  // (1, 1)
}

TEST(OffsetSeamExample, FourByTwoPlainAverage) {
    const PixelBuffer px = Seamed(test::GreyBuffer(4, 2, {10, 20, 30, 40, 71, 81, 53, 61}), 4, 2, {"0", "75"});
    // Ties round to the even number: (0, 0) with (2, 1) gives (10 + 53) / 2 = 31.5 -> 32, but (1,
    // 0) with (3, 1) gives (20 + 61) / 2 = 40.5 -> 40.
    const std::vector<int> expected{32, 40, 50, 60, 50, 60, 32, 40};
    for (std::size_t i = 0; i < px.size(); ++i) EXPECT_EQ(ColourOf(px[i]), (Rgb{expected[i], expected[i], expected[i]}));
}

// A uniform texture of 100: pixel (0, 0) and its partner, the centre pixel.
struct RingCase {
    const char* name;
    int size;
    OffsetSeamTexts texts;
    int corner;           // colour of (0, 0) and (size/2, size/2) afterwards
    bool othersUnchanged;  // every other pixel stays 100
};

class OffsetSeamRing : public testing::TestWithParam<RingCase> {};

TEST_P(OffsetSeamRing, CornerAndCentre) {
    const RingCase& c = GetParam();
    const float s = static_cast<float>(c.size);
    const PixelBuffer px = Seamed(test::GreyBuffer(c.size, c.size, std::vector<int>(static_cast<std::size_t>(c.size * c.size), 100)),
                               s, s, c.texts);
    // Slots run row by row, so for size 4 the centre (2, 2) is slot 4 / 2 * 4 + 2 = 10.
    const std::size_t centre = static_cast<std::size_t>(c.size / 2 * c.size + c.size / 2);
    EXPECT_EQ(px[0].R, c.corner);
    EXPECT_EQ(px[centre].R, c.corner);
    if (c.othersUnchanged) {
        for (std::size_t i = 1; i < px.size(); ++i) {
            if (i != centre) {
                // ASSERT ends the test at the first wrong slot; otherwise the 256 x 256 case could
                // print 65534 failures.
                ASSERT_EQ(px[i].R, 100) << "slot " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    DistPer, OffsetSeamRing,
    testing::Values(
        // DistPer 0.001: on 256 x 256 only (0, 0) lies in the ring; 100^1.2 = 251.19, average 175.59.
        RingCase{"ThinRingOnlyCorner", 256, {"20", "0"}, 176, true},
        // DistPer 1: the centre's exponent is exactly 1.
        RingCase{"WholeTexture", 4, {"20", "100"}, 176, false},
        // DistPer 1.5: the centre too is raised, to 1 + 0.2 * 0.5 / 1.5: (251.19 + 135.94) / 2.
        RingCase{"BeyondWhole", 4, {"20", "150"}, 194, false},
        // MaxPer 0: the exponent is 1 everywhere.
        RingCase{"NoBrighteningAtZeroPer", 8, {"0", "75"}, 100, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// --- Powers that leave the float range ----------------------------------------

struct ClampCase {
    const char* name;
    const char* maxPer;
    Rgb corner;  // (0, 0) and the centre afterwards, from (0, 1, 200) everywhere
};

class OffsetSeamClamp : public testing::TestWithParam<ClampCase> {};

// The three channels are the telling bases: 0, which a negative power would send to infinity, 1,
// which powers leave alone, and 200, which overflows or vanishes. The loop also covers the pixels
// whose exponents lie between the corner's and the centre's.
TEST_P(OffsetSeamClamp, ResultsStayFiniteAndInRange) {
    const ClampCase& c = GetParam();
    const PixelBuffer px = Seamed(test::ColourBuffer(4, 4, std::vector<Rgb>(16, Rgb{0, 1, 200})), 4, 4, {c.maxPer, "75"});
    EXPECT_EQ(ColourOf(px[0]), c.corner);
    EXPECT_EQ(ColourOf(px[10]), c.corner);
    for (const PixelRec& p : px) {
        for (int ch : {p.R, p.G, p.B}) {
            EXPECT_GE(ch, 0);
            EXPECT_LE(ch, 255);
        }
    }
}

// BelowMinusOne needs no extreme exponent: "-300" gives 1 - 3 = -2 at the corner, and 200^-2 =
// 0.000025 averaged with 200 is 100.
INSTANTIATE_TEST_SUITE_P(
    MaxPer, OffsetSeamClamp,
    testing::Values(
        // 200^1001 overflows: 255, averaged with the centre's 200 -> 227.5 -> 228; 0 and 1 keep their value.
        ClampCase{"Huge", "100000", {0, 1, 228}}, ClampCase{"Enormous", "1e30", {0, 1, 228}},
        // 200^-999 is 0; a channel of 0 stays 0 rather than becoming an infinite 255.
        ClampCase{"VeryNegative", "-100000", {0, 1, 100}}, ClampCase{"BelowMinusOne", "-300", {0, 1, 100}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// --- The pairing and the plain reference -----------------------------------

struct MatchCase {
    int width, height;
    const char* maxPer;
    const char* distPer;
};

class OffsetSeamMatchesSteps : public testing::TestWithParam<MatchCase> {};

TEST_P(OffsetSeamMatchesSteps, OnRandomTextures) {
    const MatchCase& c = GetParam();
    const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        PixelBuffer px = test::RandomBuffer(c.width, c.height, seed);
        PixelBuffer expected = px;
        Parameters p;
        ReadOffsetSeamParams({c.maxPer, c.distPer}, p);
        OffsetSeam(px, w, h, p, {});
        test::ReferenceOffsetSeam(expected, w, h, p);
        ASSERT_TRUE(test::SameColours(px, expected)) << "seed " << seed;
        // Every pixel equals its half-shifted partner.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::size_t at = static_cast<std::size_t>(y * c.width + x);
                // On 4 x 2, pixel (1, 0) has its partner at (3, 1), slot 1 * 4 + 3 = 7. The
                // remainders wrap the shift round the edges, so pixels in the lower or right half
                // find theirs in the upper or left one.
                const std::size_t partner =
                    static_cast<std::size_t>((y + c.height / 2) % c.height * c.width + (x + c.width / 2) % c.width);
                ASSERT_EQ(ColourOf(px[at]), ColourOf(px[partner]));
                // Only colours may change: each record keeps the position that belongs to its
                // slot.
                ASSERT_EQ(px[at].X, static_cast<float>(x));
                ASSERT_EQ(px[at].Y, static_cast<float>(y));
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Parameters, OffsetSeamMatchesSteps,
                         testing::Values(MatchCase{2, 2, "20", "75"}, MatchCase{64, 48, "20", "75"},
                                         MatchCase{64, 48, "0", "75"}, MatchCase{30, 62, "100", "30"},
                                         MatchCase{50, 50, "-50", "75"}, MatchCase{50, 50, "-100", "75"},
                                         MatchCase{50, 50, "-300", "75"}, MatchCase{40, 24, "1500", "75"},
                                         MatchCase{40, 24, "2000", "75"}, MatchCase{40, 24, "1e9", "50"},
                                         MatchCase{40, 24, "20", "0"}, MatchCase{40, 24, "20", "100"},
                                         MatchCase{40, 24, "35", "250"}, MatchCase{128, 2, "20", "75"},
                                         MatchCase{2, 128, "7", "13"}, MatchCase{256, 256, "20", "75"}));

TEST(OffsetSeamMatchesSteps, DarkAndBrightTextures) {
    // Channels near 0, 1 and 255, where powers meet the clamp and the exact cases.
    for (auto [lo, hi] : {std::pair{0, 3}, std::pair{250, 255}, std::pair{0, 255}}) {
        // At the corner these give the exponents 1.2, 2.37, 0.2 and 17.
        for (const char* maxPer : {"20", "137", "-80", "1600"}) {
            PixelBuffer px = test::RandomBuffer(96, 64, 9, lo, hi);
            PixelBuffer expected = px;
            Parameters p;
            ReadOffsetSeamParams({maxPer, "75"}, p);
            OffsetSeam(px, 96, 64, p, {});
            test::ReferenceOffsetSeam(expected, 96, 64, p);
            EXPECT_TRUE(test::SameColours(px, expected)) << lo << ".." << hi << " per " << maxPer;
        }
    }
}

TEST(OffsetSeamMatchesSteps, ChannelsOutsideBytes) {
    // No picture gives such channels: a negative one to a fractional power
    // becomes 0, a large one clamps to 255 like any other.
    for (const char* maxPer : {"20", "-80", "1600"}) {
        // The bounds stay within the signed 16 bits of a record's channel, so the values reach
        // both runs as drawn.
        PixelBuffer px = test::RandomBuffer(40, 24, 13, -3000, 9000);
        PixelBuffer expected = px;
        Parameters p;
        ReadOffsetSeamParams({maxPer, "75"}, p);
        OffsetSeam(px, 40, 24, p, {});
        test::ReferenceOffsetSeam(expected, 40, 24, p);
        EXPECT_TRUE(test::SameColours(px, expected)) << "per " << maxPer;
    }
}

// Order and number of captions both count: the cancel tests take a last "Kelvane" as the sign that
// a run finished.
TEST(OffsetSeamCaptions, AnnouncesTheRunThenRest) {
    PixelBuffer px = test::RandomBuffer(4, 4, 1);
    test::CaptionLog log;
    OffsetSeam(px, 4, 4, Parameters{}, log.Fn());
    EXPECT_EQ(log.seen, (std::vector<std::string>{"Kelvane - Offset Seeming", "Kelvane"}));
}

}  // namespace
}  // namespace kelvane
