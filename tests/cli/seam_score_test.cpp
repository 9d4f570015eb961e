// The seam score: the wrap-around step against the 98th percentile of the
// texture's own steps, worked out by hand on tiny grey textures.

#include <cmath>
#include <gtest/gtest.h>
#include <cstdint>
#include <limits>
#include <vector>

#include "ops/SeamScore.h"
#include "tests/support/Images.h"
#include "tests/support/TestSupport.h"

namespace kelvane::test {
using namespace kelvane::ops;
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ScoreCase {
    const char* name;
    int width;
    int height;
    std::vector<int> grey;
    double vertical;
    double horizontal;
};

class SeamScoreTable : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(SeamScoreTable, MatchesHandWorkedValue) {
    const ScoreCase& c = GetParam();
    const SeamScore score = ScoreSeams(GreyBuffer(c.width, c.height, c.grey), c.width, c.height);
    EXPECT_DOUBLE_EQ(score.Vertical, c.vertical);
    EXPECT_DOUBLE_EQ(score.Horizontal, c.horizontal);
}

// A row of 101 pixels: 0 up to column 49, 100 from 50 to 99, 50 in the last.
// Its 100 inner steps are 98 zeros, one 100 and one 50: rank ceil(0.98 * 100)
// = 98 is 0, while the seam steps by 50.
std::vector<int> TwoStepRow() {
    std::vector<int> row(101, 0);
    for (int x = 50; x < 100; ++x) row[static_cast<std::size_t>(x)] = 100;
    row[100] = 50;
    return row;
}

// 51 columns: 50 inner steps of 1, 2, ..., 50 (rank 49 is 49), seam 1275 - 0.
std::vector<int> RisingSteps() {
    std::vector<int> row(51, 0);
    for (int x = 1; x <= 50; ++x) row[static_cast<std::size_t>(x)] = row[static_cast<std::size_t>(x) - 1] + x;
    return row;
}

// 200 rows, enough to be split across threads: the top half reads 0, 10, 20
// and the bottom half 0, 0, 30, so every row must be counted once. Columns:
// inner means 5 and 20, seam (20 + 30) / 2 = 25. Rows: the one step between
// the halves is beyond rank 196 of 199, so the percentile is 0 at a seam of
// 20 / 9.
std::vector<int> TwoHalves() {
    std::vector<int> grey;
    for (int y = 0; y < 200; ++y) grey.insert(grey.end(), y < 100 ? std::initializer_list<int>{0, 10, 20}
                                                                   : std::initializer_list<int>{0, 0, 30});
    return grey;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeamScoreTable,
    ::testing::Values(
        // base 0, 10, 40, 50 plus row offsets 0, 2, 8: columns 50 / 30, rows 8 / 6.
        ScoreCase{"Uneven", 4, 3, {0, 10, 40, 50, 2, 12, 42, 52, 8, 18, 48, 58}, 50.0 / 30.0, 8.0 / 6.0},
        // A steady ramp: the seam is three inner steps at once.
        ScoreCase{"Ramp", 4, 1, {0, 10, 20, 30}, 3.0, 1.0},
        ScoreCase{"SinglePixel", 1, 1, {77}, 1.0, 1.0},
        ScoreCase{"OneColumn", 1, 3, {10, 40, 20}, 1.0, 10.0 / 30.0},
        ScoreCase{"Flat", 3, 2, {9, 9, 9, 9, 9, 9}, 1.0, 1.0},
        ScoreCase{"FlatPercentileWithSeam", 101, 1, TwoStepRow(), kInf, 1.0},
        ScoreCase{"RankOfFifty", 51, 1, RisingSteps(), 1275.0 / 49.0, 1.0},
        ScoreCase{"ManyRows", 3, 200, TwoHalves(), 25.0 / 20.0, kInf}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The score reads all three channels: a step in blue alone counts a third.
TEST(SeamScore, MeansOverTheThreeChannels) {
    PixelBuffer pixels = GreyBuffer(3, 1, {0, 0, 0});
    pixels[1].B = 30;  // first step 30 / 3 = 10
    pixels[2].R = 60;  // second step (60 + 30) / 3 = 30; seam 60 / 3 = 20
    const SeamScore score = ScoreSeams(pixels, 3, 1);
    EXPECT_DOUBLE_EQ(score.Vertical, 20.0 / 30.0);
}

// Any sample type scores as the records do: 16-bit samples (x 51, so the largest grey here still fits) and
// floats (/ 255) of the same grey picture give the same ratios.
TEST_P(SeamScoreTable, SameForEverySampleType) {
    const ScoreCase& c = GetParam();
    std::vector<std::uint16_t> deep;
    std::vector<float> floats;
    for (int v : c.grey) {
        for (int k = 0; k < 3; ++k) deep.push_back(static_cast<std::uint16_t>(v * 51));
        floats.push_back(static_cast<float>(v) / 255.0f);
    }
    const auto w = static_cast<std::size_t>(c.width), h = static_cast<std::size_t>(c.height);
    const SeamScore fromDeep = ScoreSeams(ImageOf(deep, ChannelType::U16, w, h, 3));
    const SeamScore fromFloat = ScoreSeams(ImageOf(floats, ChannelType::F32, w, h, 1));
    EXPECT_DOUBLE_EQ(fromDeep.Vertical, c.vertical);
    EXPECT_DOUBLE_EQ(fromDeep.Horizontal, c.horizontal);
    if (std::isinf(c.vertical)) EXPECT_TRUE(std::isinf(fromFloat.Vertical));
    else EXPECT_NEAR(fromFloat.Vertical, c.vertical, 1e-5 * c.vertical);
    if (std::isinf(c.horizontal)) EXPECT_TRUE(std::isinf(fromFloat.Horizontal));
    else EXPECT_NEAR(fromFloat.Horizontal, c.horizontal, 1e-5 * c.horizontal);
}

}  // namespace
}  // namespace kelvane::test
