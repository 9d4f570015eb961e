// The shrunk display: area averaging with literal pixels, the window fitted
// into the screen, and the fields' texts for bounded parameters.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/CaseName.h"
#include "core/AreaScale.h"
#include "core/Layout.h"
#include "core/Settings.h"

namespace kelvane {
namespace {

std::uint32_t Grey(int v) { return 0xFF000000u | std::uint32_t(v) * 0x010101u; }

std::vector<int> Shrink(const std::vector<int>& levels, int width, int height, double scale, int left = 0,
                        int top = 0, int w = -1, int h = -1) {
    std::vector<std::uint32_t> in;
    for (int v : levels) in.push_back(Grey(v));
    const ImageView view{in.data(), width, height, static_cast<std::size_t>(width)};
    if (w < 0) w = ScaledSide(width, scale);
    if (h < 0) h = ScaledSide(height, scale);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w * h), 0);
    AreaScale(view, scale, left, top, w, h, out.data(), static_cast<std::size_t>(w));
    std::vector<int> levelsOut;
    for (std::uint32_t p : out) {
        EXPECT_EQ(p >> 24, 0xFFu);
        EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);  // grey stays grey
        levelsOut.push_back(int(p & 0xFF));
    }
    return levelsOut;
}

struct ShrinkCase {
    const char* name;
    std::vector<int> in;
    int width, height;
    double scale;
    std::vector<int> out;
};

class AreaScaleTest : public testing::TestWithParam<ShrinkCase> {};

TEST_P(AreaScaleTest, AveragesTheAreaEachPixelCovers) {
    const ShrinkCase& c = GetParam();
    EXPECT_EQ(Shrink(c.in, c.width, c.height, c.scale), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, AreaScaleTest,
    testing::Values(
        ShrinkCase{"half", {0, 0, 255, 255}, 4, 1, 0.5, {0, 255}},
        // 2.5 source pixels a shrunk pixel: (0 + 0 + 0.5 * 255) / 2.5 = 51; the
        // last covers what is left, (0.5 * 255 + 255) / 1.5.
        ShrinkCase{"two_and_a_half", {0, 0, 255, 255}, 4, 1, 0.4, {51, 255}},
        // A one-pixel seam line in eight stays as a line of an eighth its strength.
        ShrinkCase{"seam_line", {0, 0, 0, 248, 0, 0, 0, 0}, 8, 1, 0.125, {31}},
        ShrinkCase{"seam_line_quarter", {0, 0, 0, 0, 200, 0, 0, 0}, 8, 1, 0.25, {0, 50}},
        ShrinkCase{"two_by_two", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}, 4, 4, 0.5,
                   {35, 55, 115, 135}},
        // Rounded to the nearest level: (1 + 2) / 2 = 1.5 goes up.
        ShrinkCase{"rounding", {1, 2}, 2, 1, 0.5, {2}},
        ShrinkCase{"whole_at_one", {5, 6, 7}, 3, 1, 1.0, {5, 6, 7}}),
    test::CaseName<ShrinkCase>);

TEST(AreaScale, APartIsThatPartOfTheWhole) {
    std::vector<int> levels;
    for (int i = 0; i < 13 * 11; ++i) levels.push_back((i * 37) % 256);
    const double scale = 0.3;
    const int w = ScaledSide(13, scale), h = ScaledSide(11, scale);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 4);
    const std::vector<int> whole = Shrink(levels, 13, 11, scale);
    const std::vector<int> part = Shrink(levels, 13, 11, scale, 1, 2, 2, 2);
    EXPECT_EQ(part, (std::vector<int>{whole[2 * 4 + 1], whole[2 * 4 + 2], whole[3 * 4 + 1], whole[3 * 4 + 2]}));
}

TEST(AreaScale, ChannelsStayApart) {
    const std::uint32_t in[2] = {0xFFFF0000u, 0xFF0000FFu};  // red, blue
    std::uint32_t out = 0;
    AreaScale({in, 2, 1, 2}, 0.5, 0, 0, 1, 1, &out, 1);
    EXPECT_EQ(out, 0xFF800080u);  // 127.5 rounds to 128 in each
}

TEST(ScaledSide, CoversEverySourcePixelAndNoMore) {
    EXPECT_EQ(ScaledSide(1024, 0.1), 103);
    EXPECT_EQ(ScaledSide(1000, 0.1), 100);
    EXPECT_EQ(ScaledSide(3, 0.01), 1);
    EXPECT_EQ(ScaledSide(8192, 1.0), 8192);
}

// --- The window fitted into the screen ---------------------------------------------

TEST(FitToScreen, ALayoutThatFitsIsKeptExactly) {
    const LoadLayout layout = ComputeLoadLayout(256, 256, 15, 15);
    const ScreenFit fit = FitToScreen(layout, 2, 21, 1920, 1200);
    EXPECT_FALSE(fit.scaled);
    EXPECT_EQ(fit.windowWidth, 640);
    EXPECT_EQ(fit.windowHeight, 574);
    EXPECT_EQ(fit.picTexWidth, 516);
    EXPECT_EQ(fit.picTexHeight, 516);
    // Exactly filling the area, frame included, still fits.
    EXPECT_FALSE(FitToScreen(layout, 2, 21, 642, 595).scaled);
    EXPECT_TRUE(FitToScreen(layout, 2, 21, 642, 594).scaled);
}

struct FitCase {
    const char* name;
    int texWidth, texHeight;
    int frameWidth, frameHeight, availableWidth, availableHeight;
    ScreenFit want;
};

class FitToScreenTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitToScreenTest, TooLargeTakesTheLargestWindowThatFits) {
    const FitCase& c = GetParam();
    const ScreenFit fit = FitToScreen(ComputeLoadLayout(c.texWidth, c.texHeight, 15, 15), c.frameWidth, c.frameHeight,
                                      c.availableWidth, c.availableHeight);
    EXPECT_TRUE(fit.scaled);
    EXPECT_EQ(fit.windowWidth, c.want.windowWidth);
    EXPECT_EQ(fit.windowHeight, c.want.windowHeight);
    EXPECT_EQ(fit.picTexWidth, c.want.picTexWidth);
    EXPECT_EQ(fit.picTexHeight, c.want.picTexHeight);
}

// At 15 twips a pixel the window is the display plus 124 x 58 pixels.
INSTANTIATE_TEST_SUITE_P(
    Screens, FitToScreenTest,
    testing::Values(
        // 1920 x 1200 less a 2 x 21 frame: the window 1918 x 1179, the display 1794 x 1121.
        FitCase{"square_1024", 1024, 1024, 2, 21, 1920, 1200, {1918, 1179, 1794, 1121, true}},
        FitCase{"square_4096", 4096, 4096, 2, 21, 1920, 1200, {1918, 1179, 1794, 1121, true}},
        // Only the height is too large: the width stays the layout's.
        FitCase{"tall", 256, 1024, 2, 21, 1920, 1200, {640, 1179, 516, 1121, true}},
        FitCase{"wide", 1024, 256, 0, 0, 1920, 1200, {1920, 574, 1796, 516, true}},
        // A screen too small keeps a view of at least 64 pixels each way.
        FitCase{"tiny_screen", 1024, 1024, 0, 0, 100, 100, {188, 122, 64, 64, true}}),
    test::CaseName<FitCase>);

TEST(KeepInside, MovesOnlyAsFarAsNeeded) {
    EXPECT_EQ(KeepInside(100, 500, 0, 1920), 100);   // inside: unchanged
    EXPECT_EQ(KeepInside(1600, 500, 0, 1920), 1420);  // past the right edge
    EXPECT_EQ(KeepInside(-30, 500, 0, 1920), 0);      // past the left edge
    EXPECT_EQ(KeepInside(50, 500, 100, 1820), 100);   // an area that starts further in
    EXPECT_EQ(KeepInside(300, 2000, 0, 1920), 0);     // larger than the area: its start edge shows
}

// --- Fields for bounded parameters -------------------------------------------------------

TEST(FieldTextsOf, EachParameterInItsFieldsForm) {
    Parameters p;
    p.Reach = 128;
    p.Flux = 2.5f;
    p.Divisor = 0.001f;
    p.Passes = 0;
    p.MaxPer = 0.35f;
    p.DistPer = 0.001f;
    p.MaxOff = 8;
    p.MaxTry = 123456;
    const FieldTexts f = FieldTextsOf(p);
    EXPECT_EQ(f.Reach, "128");
    EXPECT_EQ(f.Flux, "2.5");
    EXPECT_EQ(f.Divisor, "0.01");
    EXPECT_EQ(f.Passes, "0");
    EXPECT_EQ(f.MaxPer, "35");
    EXPECT_EQ(f.DistPer, "0.1");
    EXPECT_EQ(f.MaxOff, "8");
    EXPECT_EQ(f.MaxTry, "123456");
    EXPECT_EQ(FieldTextsOf(Parameters{}), FieldTexts{}) << "the defaults show the fields' own texts";
}

}  // namespace
}  // namespace kelvane
