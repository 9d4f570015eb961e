/*
 * Checks the seam healer against pictures whose right answer can be worked out: a periodic pattern
 * with a planted cut, patterns that already tile, and noise whose edges do not meet. Each test
 * builds an input from a fixed seed, heals a copy through Image::Edit with a SeededRandom of known
 * seed, and compares the copy with the untouched input. Where pixels come from is read by
 * replaying the heal's plan, or healing a companion map, over a picture of coordinates. The
 * remaining tests cover thread counts, tiny sizes, a zero band, captions, cancelling and sets of
 * material maps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ops/Heal.h"
#include "ops/MaterialSet.h"
#include "ops/SeamScore.h"
#include "tests/support/Images.h"

namespace kelvane::ops {
namespace {

// An interleaved image of `channels` values of T per pixel.
template <class T>
struct Image {
    std::size_t width = 0, height = 0, channels = 0;
    std::vector<T> values;

    // The values start at zero, which leaves the third channel of the positions picture in
    // CheckBandAndCopies at 0.
    Image(std::size_t w, std::size_t h, std::size_t c) : width(w), height(h), channels(c), values(w * h * c) {}
    // Rows follow one another and a pixel's channels lie side by side, so the address of channel 0
    // starts a run of `channels` values that memcmp can compare as one pixel. In a 128 wide RGB
    // image, (2, 1) channel 0 is value (128 + 2) * 3 = 390.
    T& At(std::size_t x, std::size_t y, std::size_t c) { return values[(y * width + x) * channels + c]; }
    const T& At(std::size_t x, std::size_t y, std::size_t c) const { return values[(y * width + x) * channels + c]; }
    // Runs fn over the values as a picture of `type` (four channels: the
    // last alpha); the values keep what it leaves. Returns what fn returns.
    template <class Fn>
    auto Edit(ChannelType type, Fn&& fn) {
        return test::InPlace(values, type, width, height, channels, channels == 4, fn);
    }
    // The return type is spelled with its namespace because the template here hides the library's
    // own Image.
    kelvane::Image Samples(ChannelType type) const {
        return test::ImageOf(values, type, width, height, channels, channels == 4);
    }
};

// A pattern of period 16 both ways, random values averaged over 3 x 3
// neighbours (so 4 x 4 block means tell places apart), but for the columns 5
// and 6 of every 16, which hold one value down their whole length.
Image<std::uint8_t> PeriodicPattern(std::size_t w, std::size_t h, std::uint32_t seed) {
    // The engine is made afresh from the seed, so two calls with the same arguments give equal
    // patterns.
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> value(0, 255);
    int noise[16][16][3];
    for (auto& row : noise)
        for (auto& pixel : row)
            for (auto& c : pixel) c = value(engine);
    std::uint8_t tile[16][16][3];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                // Neighbours wrap round the tile (x = 0 reads column 15 through the + 16), so the
                // averaged tile still meets itself at its edges. Without the wrap, a texture made
                // from it would have a step every 16 pixels.
                for (int v = -1; v <= 1; ++v)
                    for (int u = -1; u <= 1; ++u) sum += noise[(y + v + 16) % 16][(x + u + 16) % 16][c];
                // Nine values of at most 255 sum to at most 2295, and 2295 / 9 = 255, so the cast
                // cannot overflow.
                tile[y][x][c] = static_cast<std::uint8_t>(sum / 9);
            }
    // Row 0 supplies the value for the whole column. Shifting the pattern down by any number of
    // rows therefore leaves columns 5 and 6 unchanged, which is what
    // FindsTheCutBetweenShiftedHalves relies on.
    for (int y = 0; y < 16; ++y)
        for (int c = 0; c < 3; ++c) {
            tile[y][5][c] = tile[0][5][c];
            tile[y][6][c] = tile[0][6][c];
        }
    // The image tiles just when both sizes are multiples of 16, as 128, 192, 96 and 64 are. Other
    // sizes would cut a tile short and create a seam.
    Image<std::uint8_t> image(w, h, 3);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 3; ++c) image.At(x, y, c) = tile[y % 16][x % 16][c];
    return image;
}

// Random values with some structure: blobs of colour and grain.
template <class T>
Image<T> Noise(std::size_t w, std::size_t h, std::size_t channels, double top, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Image<T> image(w, h, channels);
    // The waves do not complete whole periods, so opposite edges differ and there is something to
    // heal. With seed 11 the sine runs (1 + 2) * 1.3 = 3.9 times across the width, and the cosine
    // 2 * 0.7 = 1.4 times down the height.
    const double fx = 6.2832 * (1 + seed % 3) / static_cast<double>(w), fy = 6.2832 * 2 / static_cast<double>(h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < channels; ++c) {
                const double xd = static_cast<double>(x), yd = static_cast<double>(y), cd = static_cast<double>(c);
                // The waves add at most 0.25 either way and the grain 0.1, so v stays between 0.15
                // and 0.85 and the clamp is just a guard for changed constants.
                const double v = 0.5 + 0.25 * std::sin(fx * xd * 1.3 + cd) * std::cos(fy * yd * 0.7) + 0.2 * (unit(engine) - 0.5);
                image.At(x, y, c) = static_cast<T>(std::clamp(v, 0.0, 1.0) * top);
            }
    return image;
}

// Tells whether a pixel lies in the strips a heal may rewrite: `band` columns at the left and
// right for vertical seams, `band` rows at the top and bottom for horizontal ones. With w = 128
// and band = 10, that is columns 0 to 9 and 118 to 127.
bool InBand(std::size_t x, std::size_t y, std::size_t w, std::size_t h, std::size_t band, SeamDirection seams) {
    const bool nearSide = x < band || x >= w - band;
    const bool nearTop = y < band || y >= h - band;
    return (TreatsVertical(seams) && nearSide) || (TreatsHorizontal(seams) && nearTop);
}

// --- A known cut ----------------------------------------------------------

// The header's example: two parts of one periodic pattern, the right one
// moved down by 4 rows, joined at 69 | 70 where both are the pattern's
// constant columns. The only places where the parts agree are those columns,
// so a heal that finds the least visible cut runs it between them, and the
// texture then wraps without a step.
TEST(Heal, FindsTheCutBetweenShiftedHalves) {
    // The side is 8 whole periods, so the pattern itself tiles and the only steps are those made
    // by the shift. A band of 12 covers columns 0 to 11 and 116 to 127, which include the constant
    // pairs 5 | 6 and 117 | 118.
    const std::size_t side = 128, band = 12;
    const Image<std::uint8_t> pattern = PeriodicPattern(side, side, 7);
    Image<std::uint8_t> input(side, side, 3);
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                input.At(x, y, c) = pattern.At(x, x < 70 ? y : (y + 4) % side, c);
    for (unsigned threads : {1u, 4u}) {
        Image<std::uint8_t> result = input;
        // Both the copy and the generator are new for each thread count, so the two runs start
        // from the same state.
        SeededRandom random(1);
        ASSERT_TRUE(result.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Heal(picture, HealParams{static_cast<long long>(band), 32}, SeamDirection::Vertical,
                         random, threads, {}); }));
        // Either the moved pattern carried on rightwards to column 5, or the
        // unmoved one leftwards from column 118: in every row, all of it.
        std::size_t moved = 0, unmoved = 0;
        for (std::size_t y = 0; y < side; ++y) {
            bool asMoved = true, asUnmoved = true;
            for (std::size_t x = 0; x < side; ++x)
                for (std::size_t c = 0; c < 3; ++c) {
                    const std::uint8_t got = result.At(x, y, c);
                    // With the cut between 5 and 6, columns 0 to 5 take the moved rows and the
                    // rest stay as they were. The other outcome cuts between 117 and 118 and gives
                    // columns 118 to 127 the unmoved rows.
                    const std::uint8_t movedWant = x <= 5 ? pattern.At(x, (y + 4) % side, c) : input.At(x, y, c);
                    const std::uint8_t unmovedWant = x >= 118 ? pattern.At(x, y, c) : input.At(x, y, c);
                    asMoved = asMoved && got == movedWant;
                    asUnmoved = asUnmoved && got == unmovedWant;
                }
            moved += asMoved;
            unmoved += asUnmoved;
        }
        // A row cut anywhere else matches neither outcome and brings the sum below 128. The next
        // check is stricter: 100 moved rows and 28 unmoved ones would pass here, yet the cut would
        // jump from one side to the other.
        EXPECT_EQ(moved + unmoved, side) << "threads " << threads << ": rows cut elsewhere";
        EXPECT_TRUE(moved == side || unmoved == side) << "threads " << threads << ": moved " << moved << ", unmoved " << unmoved;
        EXPECT_LE(ScoreSeams(result.Samples(ChannelType::U8)).Vertical, 1.0);
    }
}

// --- Textures that have no seam ------------------------------------------

struct PeriodicCase {
    std::string name;
    std::size_t width, height;
    long long band, patch;
    SeamDirection seams;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const PeriodicCase& c) { return out << c.name; }

class HealPeriodic : public testing::TestWithParam<PeriodicCase> {};

// A pattern that already tiles finds its own content again at every window:
// nothing changes, so neither do its seams' scores.
TEST_P(HealPeriodic, LeavesEveryByte) {
    const PeriodicCase& c = GetParam();
    const Image<std::uint8_t> input = PeriodicPattern(c.width, c.height, 3);
    Image<std::uint8_t> result = input;
    SeededRandom random(5);
    ASSERT_TRUE(result.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Heal(picture, HealParams{c.band, c.patch}, c.seams, random, 0, {}); }));
    EXPECT_EQ(result.values, input.values);
}

// The lambda at the end puts the row's name into the test's name in place of an index. Names must
// therefore be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HealPeriodic,
                         testing::Values(PeriodicCase{"both_square", 128, 128, 12, 32, SeamDirection::Both},
                                         PeriodicCase{"both_wide", 192, 96, 16, 32, SeamDirection::Both},
                                         PeriodicCase{"vertical", 128, 64, 8, 24, SeamDirection::Vertical},
                                         PeriodicCase{"horizontal", 64, 128, 8, 24, SeamDirection::Horizontal}),
                         [](const auto& testCase) { return testCase.param.name; });

// --- What a heal may touch -------------------------------------------------

struct BandCase {
    std::string name;
    std::size_t width, height, channels;
    ChannelType type;
    long long band, patch;
    SeamDirection seams;
    // In every row of the table this is the smaller of `band` and a quarter of the shorter side. A
    // 48 x 160 picture asking for 40 gets 48 / 4 = 12, and an 8 x 8 one asking for 24 gets 2.
    std::size_t bounded;  // the band as bounded by the size
};

std::ostream& operator<<(std::ostream& out, const BandCase& c) { return out << c.name; }

class HealBand : public testing::TestWithParam<BandCase> {};

// T must be the storage type of c.type, because the picture is handed over as c.type while pixels
// are compared by sizeof(T). The function returns void, as the ASSERT macros need, and a failed
// one ends the check for that case.
template <class T>
void CheckBandAndCopies(const BandCase& c, double top) {
    const Image<T> input = Noise<T>(c.width, c.height, c.channels, top, 11);
    Image<T> result = input;
    HealPlan plan;
    SeededRandom random(9);
    ASSERT_TRUE(result.Edit(c.type, [&](kelvane::Image& picture) { return Heal(picture, HealParams{c.band, c.patch}, c.seams, random, 0, {}, nullptr, &plan); }));
    // Outside the band every byte is kept.
    std::size_t changed = 0;
    for (std::size_t y = 0; y < c.height; ++y)
        for (std::size_t x = 0; x < c.width; ++x) {
            // Comparing bytes rather than values asks for an exact copy, also for floats, where a
            // tolerance would let a blended pixel through.
            const bool same = std::memcmp(&input.At(x, y, 0), &result.At(x, y, 0), c.channels * sizeof(T)) == 0;
            if (!InBand(x, y, c.width, c.height, c.bounded, c.seams)) {
                ASSERT_TRUE(same) << "pixel (" << x << ", " << y << ") outside the band changed";
            }
            changed += !same;
        }
    // Guards the checks around it: a heal that did nothing would pass all of them.
    EXPECT_GT(changed, 0u);
    // Every pixel is one of the input's, as the plan says: replayed over a
    // picture of positions, each pixel names the input pixel it holds.
    Image<float> positions(c.width, c.height, 3);
    for (std::size_t y = 0; y < c.height; ++y)
        for (std::size_t x = 0; x < c.width; ++x) {
            positions.At(x, y, 0) = static_cast<float>(x);
            positions.At(x, y, 1) = static_cast<float>(y);
        }
    positions.Edit(ChannelType::F32, [&](kelvane::Image& picture) { ApplyHealPlan(plan, picture); });
    for (std::size_t y = 0; y < c.height; ++y)
        for (std::size_t x = 0; x < c.width; ++x) {
            const auto sx = static_cast<std::size_t>(positions.At(x, y, 0)), sy = static_cast<std::size_t>(positions.At(x, y, 1));
            ASSERT_EQ(std::memcmp(&result.At(x, y, 0), &input.At(sx, sy, 0), c.channels * sizeof(T)), 0)
                << "pixel (" << x << ", " << y << ") is not the input's (" << sx << ", " << sy << ")";
            // A pixel that names itself was kept. One that names another place was copied, and its
            // source must lie outside the band: for rgba8_vertical, in columns 10 to 117.
            if (sx != x || sy != y) {
                EXPECT_FALSE(InBand(sx, sy, c.width, c.height, c.bounded, c.seams));
            }
        }
    // Replayed over the input, the plan gives the same bytes.
    Image<T> replay = input;
    replay.Edit(c.type, [&](kelvane::Image& picture) { ApplyHealPlan(plan, picture); });
    EXPECT_EQ(replay.values, result.values);
}

TEST_P(HealBand, TouchesOnlyTheBandAndCopies) {
    const BandCase& c = GetParam();
    // Picks the T that matches the case's type. A half row added to the table would fail here
    // instead of being read through the wrong type.
    switch (c.type) {
    case ChannelType::U8: CheckBandAndCopies<std::uint8_t>(c, 255.0); break;
    case ChannelType::U16: CheckBandAndCopies<std::uint16_t>(c, 65535.0); break;
    case ChannelType::F32: CheckBandAndCopies<float>(c, 1.0); break;
    case ChannelType::Half: FAIL() << "the table holds no half case";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HealBand,
    testing::Values(BandCase{"rgb8_both", 160, 128, 3, ChannelType::U8, 16, 32, SeamDirection::Both, 16},
                    BandCase{"rgba8_vertical", 128, 96, 4, ChannelType::U8, 10, 24, SeamDirection::Vertical, 10},
                    BandCase{"grey16_horizontal", 96, 128, 1, ChannelType::U16, 12, 40, SeamDirection::Horizontal, 12},
                    BandCase{"rgb_float_both", 128, 128, 3, ChannelType::F32, 12, 32, SeamDirection::Both, 12},
                    BandCase{"band_bounded_by_width", 48, 160, 3, ChannelType::U8, 40, 32, SeamDirection::Both, 12},
                    BandCase{"tiny_both", 8, 8, 3, ChannelType::U8, 24, 64, SeamDirection::Both, 2}),
    [](const auto& testCase) { return testCase.param.name; });

// --- Sizes, draws and threads ---------------------------------------------

TEST(Heal, SameBytesForAnyThreadCountAndRun) {
    const Image<std::uint8_t> input = Noise<std::uint8_t>(256, 192, 3, 255.0, 4);
    std::vector<std::uint8_t> first;
    // The counts 3 and 8 test independence from the threads; the second 1 tests that a repeated
    // run gives the same bytes. The first pass fills `first`, and the later ones are compared with
    // it.
    for (unsigned threads : {1u, 3u, 8u, 1u}) {
        Image<std::uint8_t> result = input;
        SeededRandom random(42);
        ASSERT_TRUE(result.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Heal(picture, HealParams{}, SeamDirection::Both, random, threads, {}); }));
        if (first.empty()) first = result.values;
        EXPECT_EQ(result.values, first) << "threads " << threads;
    }
    // Equal bytes would mean little if the heal had left the input alone.
    EXPECT_NE(first, input.values);
}

TEST(Heal, SmallTexturesAndNoBand) {
    // The expected band here is a quarter of the shorter side but at least 1. For 7 x 9 that is 1,
    // so columns 1 to 5 of rows 1 to 7 must be kept. In 1 x 1 and 2 x 64 the band covers
    // everything, so those sizes check just that the heal succeeds.
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {3, 5}, {4, 4}, {7, 9}, {2, 64}, {64, 3}}) {
        const Image<std::uint8_t> input = Noise<std::uint8_t>(w, h, 3, 255.0, 2);
        Image<std::uint8_t> result = input;
        SeededRandom random(1);
        EXPECT_TRUE(result.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Heal(picture, HealParams{}, SeamDirection::Both, random, 0, {}); }));
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                if (!InBand(x, y, w, h, std::max<std::size_t>(1, std::min(w, h) / 4), SeamDirection::Both)) {
                    EXPECT_EQ(std::memcmp(&result.At(x, y, 0), &input.At(x, y, 0), 3), 0) << w << " x " << h;
                }
    }
    const Image<std::uint8_t> input = Noise<std::uint8_t>(64, 64, 3, 255.0, 2);
    Image<std::uint8_t> result = input;
    SeededRandom random(1);
    // A band of 0 counts as success and must leave every byte, whatever the patch size.
    EXPECT_TRUE(result.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Heal(picture, HealParams{0, 64}, SeamDirection::Both, random, 0, {}); }));
    EXPECT_EQ(result.values, input.values);
}

TEST(Heal, CaptionsAndCancel) {
    const Image<std::uint8_t> input = Noise<std::uint8_t>(128, 128, 3, 255.0, 6);
    Image<std::uint8_t> result = input;
    std::vector<std::string> captions;
    SeededRandom random(1);
    // The callback gets a view, so each text is copied into a string that can be read after the
    // heal has returned.
    ASSERT_TRUE(result.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Heal(picture, HealParams{16, 32}, SeamDirection::Both, random, 0,
                     [&](std::string_view text) { captions.emplace_back(text); }); }));
    // An ASSERT, because the lines below index the second caption and the last but one, which a
    // shorter list might not have.
    ASSERT_GE(captions.size(), 3u);
    EXPECT_EQ(captions.front(), "Kelvane - Healing");
    EXPECT_EQ(captions[1], "Kelvane - Healing Patch 1 of 16");
    EXPECT_EQ(captions[captions.size() - 2], "Kelvane - Healing Patch 16 of 16");
    EXPECT_EQ(captions.back(), "Kelvane");

    CancelFlag cancel{false};
    Image<std::uint8_t> stopped = input;
    std::size_t seen = 0;
    EXPECT_FALSE(stopped.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Heal(picture, HealParams{16, 32}, SeamDirection::Both, random, 0,
                      [&](std::string_view) {
                          // The flag is raised from within the third caption, after the one for
                          // patch 1 of 16, so the heal is already under way when it is asked to
                          // stop. It must then report false.
                          if (++seen == 3) cancel = true;
                      },
                      &cancel); }));
}

// A material: the guide decides, a companion of positions (red = x,
// green = y, at 16 bits) shows where each healed pixel came from, and a
// normal map keeps unit vectors because it is only copied.
TEST(Heal, MaterialSetFollowsTheGuide) {
    const std::size_t side = 128;
    const Image<std::uint8_t> colour = Noise<std::uint8_t>(side, side, 3, 255.0, 12);
    MaterialSet set;
    set.maps.resize(3);
    set.maps[0].name = "albedo.png";
    set.maps[1].name = "where.png";
    set.maps[1].encoding = kEncoding16;
    set.maps[2].name = "normal.png";
    set.maps[2].kind = MapKind::Normal;
    std::mt19937 engine(3);
    std::uniform_int_distribution<std::int32_t> code(40, 215);
    // Each map needs one pixel for every position, side * side in all; the end of this test shows
    // what a shorter map leads to.
    for (MaterialMap& map : set.maps) map.pixels.resize(side * side);
    for (std::size_t i = 0; i < side * side; ++i) {
        PixelRec& g = set.maps[0].pixels[i];
        g.R = colour.values[3 * i];
        g.G = colour.values[3 * i + 1];
        g.B = colour.values[3 * i + 2];
        PixelRec& p = set.maps[1].pixels[i];
        // Codes are stored with the encoding's offset added, and the checks below subtract the
        // same offset to get the coordinate back. Pixel i = 130 of a 128 wide map holds x = 2 and
        // y = 1.
        p.R = static_cast<std::int16_t>(static_cast<std::int32_t>(i % side) + kEncoding16.offset);
        p.G = static_cast<std::int16_t>(static_cast<std::int32_t>(i / side) + kEncoding16.offset);
        // Blue is drawn 40 higher than the others, from 80 to 255, so it still fits 8 bits before
        // the vector is normalised.
        std::int32_t r = code(engine), gc = code(engine), b = code(engine) + 40;
        NormaliseCode(255, r, gc, b);
        set.maps[2].pixels[i].R = static_cast<std::int16_t>(r);
        set.maps[2].pixels[i].G = static_cast<std::int16_t>(gc);
        set.maps[2].pixels[i].B = static_cast<std::int16_t>(b);
    }
    const MaterialSet before = set;
    SeededRandom random(21);
    // An empty string means success; otherwise the result is a message.
    ASSERT_EQ(MaterialHeal(set, side, side, HealParams{16, 32}, SeamDirection::Both, random, {}), "");

    Image<std::uint8_t> alone = colour;
    // The same seed as for the set: healing the albedo alone must make the same choices, which
    // shows that the other two maps have no say in them.
    SeededRandom same(21);
    ASSERT_TRUE(alone.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Heal(picture, HealParams{16, 32}, SeamDirection::Both, same, 0, {}); }));
    std::size_t moved = 0;
    for (std::size_t i = 0; i < side * side; ++i) {
        const PixelRec& g = set.maps[0].pixels[i];
        ASSERT_EQ(g.R, alone.values[3 * i]) << i;
        const auto sx = static_cast<std::size_t>(set.maps[1].pixels[i].R - kEncoding16.offset);
        const auto sy = static_cast<std::size_t>(set.maps[1].pixels[i].G - kEncoding16.offset);
        // The companion map names a source for each pixel, and both the albedo and the normal must
        // hold what that source held before the heal. This proves that all three maps were moved
        // by the same copies.
        const PixelRec& source = before.maps[0].pixels[sy * side + sx];
        ASSERT_TRUE(g.R == source.R && g.G == source.G && g.B == source.B) << "pixel " << i;
        const PixelRec& normalSource = before.maps[2].pixels[sy * side + sx];
        const PixelRec& normal = set.maps[2].pixels[i];
        ASSERT_TRUE(normal.R == normalSource.R && normal.G == normalSource.G && normal.B == normalSource.B) << i;
        // Copying keeps the length within about 0.012 of 1. Blending would not: the mean of two
        // unit vectors 60 degrees apart is only 0.87 long.
        EXPECT_NEAR(NormalLength(normal, kEncoding8), 1.0, 1.5 / 127);
        moved += sy * side + sx != i;
    }
    // A band of 16 on all sides holds 128 * 128 - 96 * 96 = 7168 pixels, so 1000 moved ones is a
    // modest demand that still rules out a heal that did next to nothing.
    EXPECT_GT(moved, 1000u);
    // With 10 pixels instead of 16384 this map no longer fits the size passed in, and the call
    // must answer with a message.
    set.maps[1].pixels.resize(10);
    SeededRandom again(21);
    EXPECT_NE(MaterialHeal(set, side, side, HealParams{16, 32}, SeamDirection::Both, again, {}), "");
}

}  // namespace
}  // namespace kelvane::ops
