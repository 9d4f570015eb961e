// The weighted seam, the offset seam and the speckle over a picture work on
// its own samples; the same picture as a map of 16-byte records (or floats),
// run through the material form and read back, is the reference they must
// match byte for byte, with the same draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/Random.h"
#include "ops/MaterialSet.h"
#include "ops/Operation.h"
#include "ops/PictureMap.h"
#include "tests/support/Images.h"

namespace kelvane {
using namespace kelvane::ops;
namespace {

// Smooth areas with detail at 8 or 16 bits; `middle` puts 16-bit samples at
// 32768..33023, whose records hold 0..255 (the blend's table path).
template <class T>
Image Made(std::size_t width, std::size_t height, std::size_t channels, bool alpha, std::uint32_t seed,
           bool middle) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    const double max = sizeof(T) == 1 ? 255.0 : 65535.0;
    std::vector<T> samples;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const double base = 120 + 60 * std::sin(static_cast<double>(x) * 0.11 + seed) *
                                          std::cos(static_cast<double>(y) * 0.07);
            for (std::size_t c = 0; c < channels; ++c) {
                const double v = std::clamp(base * (1.0 - 0.2 * static_cast<double>(c)) + noise(engine), 0.0, 255.0);
                const double sample = middle ? 32768 + v : sizeof(T) == 1 ? v : v * 257 + noise(engine) + 6;
                samples.push_back(static_cast<T>(std::clamp(sample, 0.0, max)));
            }
        }
    return test::ImageOf(samples, sizeof(T) == 1 ? ChannelType::U8 : ChannelType::U16, width, height, channels,
                         alpha);
}

// The picture through its map of records and the material form, as a set of one.
std::string ThroughMap(const Operation& op, Image& image, const Parameters& params, SeamDirection direction,
                       RandomSource& random) {
    MaterialSet set;
    set.maps.push_back(MapOfPicture(image, {}, false));
    const auto w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    const std::string refused = op.runMaterial(set, w, h, params, direction, random, {}, 1, nullptr);
    image = PictureOfMap(set.maps[0], image.width, image.height, image.channels, image.hasAlpha, image.type);
    return refused;
}

struct Shape {
    std::size_t width, height;
};

struct Case {
    const char* name;
    float reach, flux, divisor, maxOff, maxTry;
    SeamDirection direction;
    bool middle;
};

const Case kCases[] = {
    {"defaults", 8, 6, 0.4f, 8, 1000, SeamDirection::Both, false},
    // A weight of 2^24 and more: every blend divides.
    {"huge weights", 5, 2, 1e-9f, 30, 0.5f, SeamDirection::Vertical, false},
    {"deep, far offs", 40, 30, 2.0f, 60, 3, SeamDirection::Horizontal, false},
    {"16-bit middle", 8, 6, 0.4f, 8, 1000, SeamDirection::Both, true},
};

const ChannelType kTypes[] = {ChannelType::U8, ChannelType::U16, ChannelType::Half, ChannelType::F32};

const Shape kShapes[] = {{40, 30}, {1, 300}, {300, 1}, {2, 2}, {33, 17}};

// At `type`: 8 bits as made, the others from 16 bits; half and float with
// some values beyond 0..1 (every seventh times 4, every eleventh negative).
Image Made(ChannelType type, std::size_t width, std::size_t height, std::size_t channels, bool alpha,
           std::uint32_t seed, bool middle) {
    if (type == ChannelType::U8) return Made<std::uint8_t>(width, height, channels, alpha, seed, middle);
    Image deep = Made<std::uint16_t>(width, height, channels, alpha, seed, middle);
    if (type == ChannelType::U16) return deep;
    Image floats = Converted(deep, ChannelType::F32);
    const auto values = floats.As<float>();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % 7 == 3) values[i] *= 4.0f;
        if (i % 11 == 5) values[i] = -values[i];
    }
    return type == ChannelType::F32 ? floats : Converted(floats, type);
}

void Compare(const char* verb, ChannelType type) {
    const Operation& op = *FindOperation(verb);
    for (const Case& c : kCases) {
        if (c.middle && type == ChannelType::U8) continue;
        Parameters params;
        params.Reach = c.reach, params.Flux = c.flux, params.Divisor = c.divisor;
        params.Passes = 2, params.MaxOff = c.maxOff, params.MaxTry = c.maxTry;
        for (const Shape& s : kShapes)
            for (std::size_t channels = 1; channels <= 4; ++channels) {
                const bool alpha = channels == 2 || channels == 4;
                SCOPED_TRACE(std::string(verb) + " " + c.name + " " + std::to_string(s.width) + " x " +
                             std::to_string(s.height) + ", " + std::to_string(channels) + " channels, " +
                             ChannelTypeName(type));
                Image own = Made(type, s.width, s.height, channels, alpha, 11, c.middle);
                Image reference = Made(type, s.width, s.height, channels, alpha, 11, c.middle);
                SeededRandom ownRandom(7), referenceRandom(7);
                EXPECT_EQ(op.runPicture(own, params, c.direction, ownRandom, {}, nullptr),
                          ThroughMap(op, reference, params, c.direction, referenceRandom));
                EXPECT_EQ(own.channels, channels);
                EXPECT_EQ(own.hasAlpha, alpha);
                EXPECT_EQ(own.type, type);
                EXPECT_EQ(test::SamplesOf<std::uint8_t>(own), test::SamplesOf<std::uint8_t>(reference));
                EXPECT_EQ(ownRandom.Next(), referenceRandom.Next()) << "the same draws";
            }
    }
}

TEST(PictureSamples, WeightedMatchesTheRecords) {
    for (ChannelType type : kTypes) Compare("weighted", type);
}

TEST(PictureSamples, OffsetMatchesTheRecords) {
    for (ChannelType type : kTypes) Compare("offset", type);
}

TEST(PictureSamples, SpeckleMatchesTheRecords) {
    for (ChannelType type : kTypes) Compare("speckle", type);
}

// The weighted seam's 6 x 6 example at 16 bits, each value times 257: step 1
// (w = 3.5) gives 24415 / 4.5 = 5425.6 and 56540 / 4.5 = 12564.4, step 2
// (w = 6) 43690 / 7 = 6241.4 and 82240 / 7 = 11748.6.
TEST(PictureSamples, WeightedAtSixteenBits) {
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < 6; ++y)
        for (int v : {10, 20, 30, 40, 50, 60})
            for (int c = 0; c < 3; ++c) samples.push_back(static_cast<std::uint16_t>(v * 257));
    Parameters params;
    params.Reach = 2, params.Flux = 0, params.Divisor = 0.4f, params.Passes = 1;
    SeededRandom random(1);
    ASSERT_EQ(test::InPlace(samples, ChannelType::U16, 6, 6, 3, false,
                            [&](Image& picture) {
                                return FindOperation("weighted")
                                    ->runPicture(picture, params, SeamDirection::Vertical, random, {}, nullptr);
                            }),
              "");
    const std::vector<int> row = {5426, 6241, 7710, 10280, 11749, 12564};
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i], row[i / 3 % 6]) << "sample " << i;
}

}  // namespace
}  // namespace kelvane
