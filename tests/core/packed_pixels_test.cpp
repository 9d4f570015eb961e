// The history's packed copies give back every record exactly, at one byte a
// channel while the values fit a byte and two once one does not.
#include <gtest/gtest.h>

#include "core/PackedPixels.h"

namespace kelvane {
namespace {

// Takes ints so that the tables can use plain literals; values must fit 16 bits to arrive
// unchanged.
PixelRec Rec(int r, int g, int b, int a, float x, float y) {
    return {static_cast<std::int16_t>(r), static_cast<std::int16_t>(g), static_cast<std::int16_t>(b),
            static_cast<std::int16_t>(a), x, y};
}

struct PackCase {
    const char* name;
    std::vector<PixelRec> records;  // 2 wide, positions as a load writes them
    // Records times channels kept times bytes a channel; positions are not counted.
    std::size_t bytes;
};

class PackTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackTest, UnpacksEveryFieldAndKeepsOnlyWhatIsNeeded) {
    const PackCase& c = GetParam();
    PixelBuffer pixels(c.records.size());
    std::copy(c.records.begin(), c.records.end(), pixels.begin());
    PackedPixels packed;
    // The 2 is the picture's width. X and Y are worked out from it and the index, so record 2
    // comes back at X 0, Y 1.
    packed.Pack(pixels, 2);
    EXPECT_EQ(packed.Bytes(), c.bytes);
    ASSERT_EQ(packed.size(), c.records.size());
    PixelBuffer back;
    packed.Unpack(back);
    ASSERT_EQ(back.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        const PixelRec& want = c.records[i];
        // Unpacking the whole and reading a single record must give the same fields.
        for (const PixelRec& got : {back[i], packed[i]}) {
            EXPECT_EQ(got.R, want.R) << i;
            EXPECT_EQ(got.G, want.G) << i;
            EXPECT_EQ(got.B, want.B) << i;
            EXPECT_EQ(got.A, want.A) << i;
            EXPECT_EQ(got.X, want.X) << i;
            EXPECT_EQ(got.Y, want.Y) << i;
        }
    }
}

// Three channels are kept while every A is 0: 3 records of 3 single bytes make 9. One 300 or one
// negative value widens all channels, so 2 records take 2 * 3 * 2 = 12. Any A other than 0 adds a
// fourth channel: 2 * 4 * 1 = 8, or 16 once an A of 256 needs two bytes.
INSTANTIATE_TEST_SUITE_P(
    Records, PackTest,
    ::testing::Values(PackCase{"bytes", {Rec(1, 2, 3, 0, 0, 0), Rec(255, 0, 7, 0, 1, 0), Rec(9, 8, 7, 0, 0, 1)}, 9},
                      PackCase{"worked_example", {Rec(1, 2, 3, 0, 0, 0), Rec(4, 5, 300, 0, 1, 0)}, 12},
                      PackCase{"below_zero", {Rec(-1, 0, 0, 0, 0, 0), Rec(0, -32768, 32767, 0, 1, 0)}, 12},
                      PackCase{"alpha", {Rec(1, 2, 3, 255, 0, 0), Rec(4, 5, 6, 0, 1, 0)}, 8},
                      PackCase{"wide_alpha", {Rec(1, 2, 3, 256, 0, 0), Rec(4, 5, 6, 0, 1, 0)}, 16}),
    [](const auto& which) { return std::string(which.param.name); });

TEST(PackedPixels, PacksAPictureAsItsRecords) {
    const std::uint32_t words[] = {0xFF112233u, 0x00FFFFFFu, 0xDEADBEEFu, 0x00010203u, 0, 0};  // stride 3
    PackedPixels packed;
    // Rows are 2 wide but 3 words apart, so 0xDEADBEEF and the last word lie outside the picture
    // and must not be read as pixels.
    packed.Pack(ImageView{words, 2, 2, 3});
    // 4 pixels of 3 single bytes: the top byte of a word, 0xFF in the first, is not taken over as
    // A.
    EXPECT_EQ(packed.Bytes(), 12u);
    const PixelRec want[] = {Rec(0x11, 0x22, 0x33, 0, 0, 0), Rec(255, 255, 255, 0, 1, 0), Rec(1, 2, 3, 0, 0, 1),
                             Rec(0, 0, 0, 0, 1, 1)};
    for (std::size_t i = 0; i < 4; ++i) {
        const PixelRec got = packed[i];
        EXPECT_TRUE(got.R == want[i].R && got.G == want[i].G && got.B == want[i].B && got.A == 0) << i;
        EXPECT_TRUE(got.X == want[i].X && got.Y == want[i].Y) << i;
    }
}

TEST(PackedPixels, ZerosAreZeroRecordsPositionsIncluded) {
    const PackedPixels zeros = PackedPixels::Zeros(6);
    PixelBuffer back;
    back.resize(6);
    // Makes the target dirty, so that an Unpack that skips writing zeros is caught.
    back[5].R = 9;
    zeros.Unpack(back);
    for (std::size_t i = 0; i < 6; ++i) {
        const PixelRec p = zeros[i];
        // Zeros is given no width, so every position is 0 too, unlike after a Pack.
        EXPECT_TRUE(p.R == 0 && p.G == 0 && p.B == 0 && p.A == 0 && p.X == 0 && p.Y == 0) << i;
        EXPECT_TRUE(back[i].R == 0 && back[i].X == 0 && back[i].Y == 0) << i;
    }
}

TEST(PackedPixels, APackReplacesWhatWasHeld) {
    PixelBuffer wide(2), narrow(3);
    wide[0].R = 1000;
    narrow[2].B = 17;
    PackedPixels packed;
    packed.Pack(wide, 2);
    packed.Pack(narrow, 3);
    EXPECT_EQ(packed.size(), 3u);
    // 3 records of 3 single bytes: the two-byte channels that 1000 called for must not outlive the
    // second Pack.
    EXPECT_EQ(packed.Bytes(), 9u);
    EXPECT_EQ(packed[0].R, 0);
    EXPECT_EQ(packed[2].B, 17);
    // The record packed had X 0; the 2 comes from index 2 in a row 3 wide.
    EXPECT_EQ(packed[2].X, 2);
}

}  // namespace
}  // namespace kelvane
