// A picture becomes a map of a material and goes back (ops/PictureMap.h):
// every channel layout and type, as a table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Image.h"
#include "ops/PictureMap.h"

namespace kelvane::ops {
namespace {

// A picture of `type` whose samples are `values` (integers as they are,
// half and float as the values they hold).
Image Picture(ChannelType type, std::size_t width, std::size_t channels, bool alpha,
              const std::vector<double>& values) {
    // The height is not passed but falls out of the sample count, so `values` must hold whole
    // rows: 6 values at 3 channels and width 2 give 6 / 3 / 2 = 1 row. A count that does not
    // divide evenly would be rounded down, and the loop below would then write past the picture's
    // samples.
    Image picture = Image::Make(width, values.size() / channels / width, channels, type, alpha);
    for (std::size_t i = 0; i < values.size(); ++i) {
        switch (type) {
            case ChannelType::U8: picture.As<std::uint8_t>()[i] = static_cast<std::uint8_t>(values[i]); break;
            case ChannelType::U16: picture.As<std::uint16_t>()[i] = static_cast<std::uint16_t>(values[i]); break;
            // Half samples are stored as their 16-bit patterns, so the value is narrowed to float,
            // converted, and written through the same 16-bit view as U16.
            case ChannelType::Half: picture.As<std::uint16_t>()[i] = ToHalf(static_cast<float>(values[i])); break;
            case ChannelType::F32: picture.As<float>()[i] = static_cast<float>(values[i]); break;
        }
    }
    return picture;
}

// One row of the table: the samples as the picture stores them, and what the first of its two
// pixels must read as once it is in the map.
struct MapCase {
    const char* name;
    ChannelType type;
    std::size_t channels;
    bool alpha;
    std::vector<double> samples;     // two pixels
    std::vector<double> firstPixel;  // R, G, B, A of the map's first pixel, as values
};

class PictureMapTest : public ::testing::TestWithParam<MapCase> {};

// Goes both ways for one layout: the picture becomes a map whose first pixel is compared by value,
// then the map becomes a picture again whose bytes must equal the original's.
TEST_P(PictureMapTest, HoldsTheValuesAndGoesBackSampleForSample) {
    const MapCase& c = GetParam();
    const Image picture = Picture(c.type, 2, c.channels, c.alpha, c.samples);
    const MaterialMap map = MapOfPicture(picture, "t.png", false);
    const bool floating = c.type == ChannelType::Half || c.type == ChannelType::F32;
    EXPECT_EQ(map.isFloat, floating);
    EXPECT_EQ(map.hasAlpha, c.alpha);
    std::vector<double> first;
    if (floating) {
        // An ASSERT, because the first element is read right after it.
        ASSERT_EQ(map.floats.size(), 2u);
        EXPECT_EQ(map.precision, c.type == ChannelType::Half ? FloatPrecision::Half : FloatPrecision::Single);
        const FloatPixel& p = map.floats[0];
        first = {p.R, p.G, p.B, p.A};
    } else {
        ASSERT_EQ(map.pixels.size(), 2u);
        const PixelRec& p = map.pixels[0];
        // Integer records hold each sample shifted by the map's offset, so the offset is taken off
        // again before comparing. The subtraction is done in int, which has room for 65535.
        const int offset = map.encoding.offset;
        first = {double(p.R - offset), double(p.G - offset), double(p.B - offset), double(p.A - offset)};
        EXPECT_EQ(map.pixels[1].X, 1.0f) << "positions written";
    }
    EXPECT_EQ(first, c.firstPixel);
    const Image back = PictureOfMap(map, 2, 1, c.channels, c.alpha, c.type);
    ASSERT_EQ(back.type, c.type);
    // The sizes must agree before memcmp reads that many bytes from both pictures.
    ASSERT_EQ(back.data.size(), picture.data.size());
    EXPECT_EQ(std::memcmp(back.data.data(), picture.data.data(), picture.data.size()), 0);
}

// A single colour channel is repeated into R, G and B, and a picture without alpha reads as opaque
// at its type's full value: 255, 65535 or 1. GreyAlpha8 therefore turns its first two samples, 10
// and 200, into 10, 10, 10, 200.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PictureMapTest,
    ::testing::Values(
        MapCase{"GreyAlpha8", ChannelType::U8, 2, true, {10, 200, 250, 0}, {10, 10, 10, 200}},
        MapCase{"Rgb8", ChannelType::U8, 3, false, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255}},
        MapCase{"Rgb16", ChannelType::U16, 3, false, {65535, 385, 386, 0, 1, 2}, {65535, 385, 386, 65535}},
        MapCase{"Rgba16", ChannelType::U16, 4, true, {1, 258, 40000, 7, 0, 0, 0, 0}, {1, 258, 40000, 7}},
        MapCase{"HalfRgbBeyondWhite", ChannelType::Half, 3, false, {9.0, -0.25, 0.5, 1, 2, 3}, {9.0, -0.25, 0.5, 1}},
        MapCase{"FloatGrey", ChannelType::F32, 1, false, {0.1, 7.5}, {0.1f, 0.1f, 0.1f, 1}},
        MapCase{"HalfGreyAlpha", ChannelType::Half, 2, true, {3.0, 0.5, 0.25, 1}, {3, 3, 3, 0.5}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Grey from colours that no longer agree: their mean, halves to even for
// integers (there are none for three 8-bit values), the mean itself for float;
// integers beyond their range are clamped.
TEST(PictureOfMap, GreyIsTheMeanOfTheColours) {
    MaterialMap eight = MapOfPicture(Picture(ChannelType::U8, 3, 1, false, {0, 0, 0}), "g.png", false);
    // The sums 33, 31 and 32 have the means 11, 10.33 and 10.67, which round to 11, 10 and 11.
    const std::int16_t colours[3][3] = {{10, 11, 12}, {10, 10, 11}, {10, 11, 11}};
    for (std::size_t i = 0; i < 3; ++i)
        eight.pixels[i].R = colours[i][0], eight.pixels[i].G = colours[i][1], eight.pixels[i].B = colours[i][2];
    const Image grey = PictureOfMap(eight, 3, 1, 1, false, ChannelType::U8);
    EXPECT_EQ((std::vector<int>{grey.As<std::uint8_t>()[0], grey.As<std::uint8_t>()[1], grey.As<std::uint8_t>()[2]}),
              (std::vector<int>{11, 10, 11}));
    eight.pixels[0].R = 300, eight.pixels[0].G = -5;
    const Image rgb = PictureOfMap(eight, 3, 1, 3, false, ChannelType::U8);
    EXPECT_EQ(rgb.As<std::uint8_t>()[0], 255);
    EXPECT_EQ(rgb.As<std::uint8_t>()[1], 0);

    MaterialMap real = MapOfPicture(Picture(ChannelType::F32, 1, 1, false, {0}), "g.exr", false);
    // The mean is 9 / 3 = 3, and float output keeps it although it lies beyond 1.
    real.floats[0] = {9.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(PictureOfMap(real, 1, 1, 1, false, ChannelType::F32).As<float>()[0], 3.0f);
}

}  // namespace
}  // namespace kelvane::ops
