// The damage figures of score --against: clipped share, mean shift and the
// band's detail, worked out by hand on tiny grey and RGB pictures.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "ops/DamageScore.h"
#include "tests/support/Images.h"

namespace kelvane::ops {
namespace {

using test::ImageOf;

Image Grey(const std::vector<std::uint8_t>& v, std::size_t w, std::size_t h) {
    return ImageOf(v, ChannelType::U8, w, h, 1);
}

TEST(DamageScore, WorkedExample) {
    const std::vector<std::uint8_t> before{0, 100, 200, 250}, after{0, 100, 255, 250};
    const DamageScore d = CompareDamage(Grey(before, 4, 1), Grey(after, 4, 1), 32);
    EXPECT_DOUBLE_EQ(d.Clipped, 0.25);
    EXPECT_DOUBLE_EQ(d.MeanShift, 55.0 / 255.0 / 4.0);
    EXPECT_DOUBLE_EQ(d.Detail, 260.0 / 250.0);
}

// 6 x 6 with a band of 1: the ring of 20 pixels is compared, the 4 x 4 inside
// is not. A blur inside changes nothing; flattening the ring loses it all.
TEST(DamageScore, OnlyTheBandCountsForDetail) {
    std::vector<std::uint8_t> before(36);
    for (std::size_t i = 0; i < 36; ++i) before[i] = static_cast<std::uint8_t>((i % 2) * 100 + 50);  // columns 50 150 50 ...
    std::vector<std::uint8_t> insideBlurred = before, ringFlat = before;
    for (std::size_t y = 1; y < 5; ++y)
        for (std::size_t x = 1; x < 5; ++x) insideBlurred[y * 6 + x] = 100;
    for (std::size_t y = 0; y < 6; ++y)
        for (std::size_t x = 0; x < 6; ++x)
            if (x == 0 || y == 0 || x == 5 || y == 5) ringFlat[y * 6 + x] = 100;
    EXPECT_DOUBLE_EQ(CompareDamage(Grey(before, 6, 6), Grey(insideBlurred, 6, 6), 1).Detail, 1.0);
    EXPECT_DOUBLE_EQ(CompareDamage(Grey(before, 6, 6), Grey(ringFlat, 6, 6), 1).Detail, 0.0);
    EXPECT_NEAR(CompareDamage(Grey(before, 6, 6), Grey(insideBlurred, 6, 6), 1).MeanShift, 0.0, 1e-12);
}

// The range is each picture's own: 65535 in 16 bits and 255 in 8 bits are
// both the top, so an 8-bit result of a white 16-bit texture is not clipped.
TEST(DamageScore, ComparesAcrossDepths) {
    const std::vector<std::uint16_t> before{65535, 0, 32896, 65535};
    const std::vector<std::uint8_t> after{255, 0, 128, 255};
    const Image deep = ImageOf(before, ChannelType::U16, 4, 1, 1);
    const DamageScore d = CompareDamage(deep, Grey(after, 4, 1), 32);
    EXPECT_DOUBLE_EQ(d.Clipped, 0.0);
    EXPECT_NEAR(d.MeanShift, 0.0, 1e-6);
    EXPECT_NEAR(d.Detail, 1.0, 1e-4);
}

TEST(DamageScore, AlphaAndEdgeCases) {
    // RGBA: the alpha channel (all 0 after) is not colour and is left out.
    const std::vector<std::uint8_t> before{10, 20, 30, 255, 40, 50, 60, 255};
    const std::vector<std::uint8_t> after{10, 20, 30, 0, 40, 50, 60, 0};
    const Image b = ImageOf(before, ChannelType::U8, 2, 1, 4, true);
    const Image a = ImageOf(after, ChannelType::U8, 2, 1, 4, true);
    const DamageScore d = CompareDamage(b, a, 32);
    EXPECT_DOUBLE_EQ(d.Clipped, 0.0);
    EXPECT_DOUBLE_EQ(d.MeanShift, 0.0);
    EXPECT_DOUBLE_EQ(d.Detail, 1.0);
    // A flat original: detail added from nothing is infinite; none is 1.
    const std::vector<std::uint8_t> flat{7, 7, 7, 7}, grain{7, 9, 7, 9};
    EXPECT_EQ(CompareDamage(Grey(flat, 4, 1), Grey(grain, 4, 1), 2).Detail, std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(CompareDamage(Grey(flat, 4, 1), Grey(flat, 4, 1), 2).Detail, 1.0);
    // Sizes that differ give no figures.
    EXPECT_DOUBLE_EQ(CompareDamage(Grey(flat, 4, 1), Grey(flat, 2, 2), 2).Clipped, 0.0);
}

}  // namespace
}  // namespace kelvane::ops
