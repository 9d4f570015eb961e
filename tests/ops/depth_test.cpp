// The three seams on half and float textures: the fast loops against the
// straightforward references of OpsReference.h for both precisions, values
// above 1 and below 0 included, with the headers' worked examples; and the
// material set's forms, which the batch tool runs for every file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/Image.h"
#include "core/Random.h"
#include "ops/MaterialSet.h"
#include "ops/OffsetSeam.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"
#include "tests/ops/OpsReference.h"

namespace kelvane {
using namespace kelvane::ops;
namespace {

// A bright scene: smooth light up to about 9 with detail, a few values below
// 0, alpha varying; each value a half where the texture is half.
FloatBuffer Scene(int width, int height, std::uint32_t seed, FloatPrecision precision) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    FloatBuffer px(static_cast<std::size_t>(width * height));
    auto stored = [precision](float v) { return precision == FloatPrecision::Half ? RoundToHalf(v) : v; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float light = 4.5f + 4.5f * static_cast<float>(std::sin(x * 0.2 + seed) * std::cos(y * 0.15));
            FloatPixel& p = px[static_cast<std::size_t>(y * width + x)];
            p = {stored(light + noise(engine)), stored(0.5f * light / 9.0f + noise(engine)),
                 stored((x + y) % 7 == 0 ? -0.25f : 0.1f + noise(engine)), stored(0.75f + noise(engine))};
        }
    return px;
}

bool SameValues(const FloatBuffer& a, const FloatBuffer& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].R != b[i].R || a[i].G != b[i].G || a[i].B != b[i].B || a[i].A != b[i].A) return false;
    return true;
}

struct FloatCase {
    const char* name;
    int width, height;
    FloatPrecision precision;
    SeamDirection direction;
};

class FloatSeamTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatSeamTest, WeightedSeamMatchesTheReference) {
    const FloatCase& c = GetParam();
    Parameters params;
    params.Reach = 5, params.Flux = 4, params.Divisor = 0.4f, params.Passes = 3;
    FloatBuffer fast = Scene(c.width, c.height, 3, c.precision), slow = fast;
    SeededRandom a(11), b(11);
    const auto w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    ASSERT_TRUE(WeightSeam(fast, w, h, params, c.direction, c.precision, a, {}));
    test::ReferenceWeightSeam(slow, w, h, params, c.direction, c.precision, b);
    EXPECT_TRUE(SameValues(fast, slow));
    EXPECT_EQ(a.Next(), b.Next()) << "the same draws";
}

TEST_P(FloatSeamTest, OffsetSeamMatchesTheReference) {
    const FloatCase& c = GetParam();
    const bool even = c.width % 2 == 0 && c.height % 2 == 0;  // an odd texture is left as it is
    for (const float maxPer : {0.2f, 0.0f, -0.5f}) {
        Parameters params;
        params.MaxPer = maxPer, params.DistPer = 0.75f;
        FloatBuffer fast = Scene(c.width, c.height, 5, c.precision), slow = fast;
        // Values inside 0..1 on the rim, so the brightening and its cap at 1 are met.
        for (std::size_t i = 0; i < fast.size(); i += 3) fast[i].G = slow[i].G = 0.5f, fast[i].R = slow[i].R = 0.999f;
        const auto w = static_cast<float>(c.width), h = static_cast<float>(c.height);
        ASSERT_TRUE(OffsetSeam(fast, w, h, params, c.precision, {}));
        if (even) test::ReferenceOffsetSeam(slow, w, h, params, c.precision);
        EXPECT_TRUE(SameValues(fast, slow)) << "MaxPer " << maxPer;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Textures, FloatSeamTest,
    ::testing::Values(FloatCase{"FloatBoth", 24, 18, FloatPrecision::Single, SeamDirection::Both},
                      FloatCase{"HalfBoth", 24, 18, FloatPrecision::Half, SeamDirection::Both},
                      FloatCase{"HalfOddVertical", 13, 9, FloatPrecision::Half, SeamDirection::Vertical},
                      FloatCase{"FloatOddHorizontal", 9, 13, FloatPrecision::Single, SeamDirection::Horizontal},
                      FloatCase{"HalfThin", 64, 2, FloatPrecision::Half, SeamDirection::Both}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The headers' examples: 9.0 and 0.5 at step 1 of Divisor 0.4 (w = 3.5).
TEST(FloatSeams, WeightedExampleKeepsValuesAboveOne) {
    Parameters params;
    params.Reach = 1, params.Flux = 0, params.Divisor = 0.4f, params.Passes = 1;
    for (const auto& [precision, near, far] : {std::tuple{FloatPrecision::Single, 7.1111111f, 2.3888888f},
                                               std::tuple{FloatPrecision::Half, 7.109375f, 2.388671875f}}) {
        FloatBuffer px = {{9.0f, 9.0f, 9.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}};
        SeededRandom random(1);
        WeightSeam(px, 2, 1, params, SeamDirection::Vertical, precision, random, {});
        EXPECT_FLOAT_EQ(px[0].R, near);
        EXPECT_FLOAT_EQ(px[1].R, far);
        EXPECT_EQ(px[0].A, 1.0f);
    }
}

TEST(FloatSeams, OffsetExampleAveragesBeyondWhite) {
    Parameters params;
    params.MaxPer = 0.2f, params.DistPer = 0.75f;
    // (0, 0) is on the rim but beyond white, so only averaged with (1, 1).
    FloatBuffer px = {{9.0f, 0.5f, -1.0f, 1.0f}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, 1.0f, 0.0f}};
    ASSERT_TRUE(OffsetSeam(px, 2, 2, params, FloatPrecision::Single, {}));
    EXPECT_EQ(px[0].R, 4.75f);
    EXPECT_EQ(px[0].B, 0.0f);
    EXPECT_EQ(px[0].A, 0.5f);
    EXPECT_EQ(px[3].R, 4.75f);
    // G: 0.5 on the rim is brightened as 127.5 would be, then averaged with 0.5.
    const float rim = StoreSingle(std::min(255.0, std::pow(127.5, 1.2)) / 255.0);
    EXPECT_EQ(rim, 1.0f);
    EXPECT_EQ(px[0].G, 0.75f);
    EXPECT_EQ(BrightenedOnByteScale(4112, 257.0, 1.5f), 16448.0);
}

// A material set of one float map: each seam runs at the map's precision.
MaterialMap FloatMap(FloatBuffer values, FloatPrecision precision) {
    MaterialMap map;
    map.name = "hdr.exr";
    map.hasAlpha = true;
    map.isFloat = true;
    map.precision = precision;
    map.floats = std::move(values);
    return map;
}

TEST(FloatSeams, MaterialSetOfOneFloatMapRunsTheFloatSeams) {
    const int w = 20, h = 16;
    for (const FloatPrecision precision : {FloatPrecision::Single, FloatPrecision::Half}) {
        Parameters params;
        params.Reach = 4, params.Flux = 3, params.Divisor = 0.4f, params.Passes = 2;
        params.MaxPer = 0.2f, params.DistPer = 0.75f;
        MaterialSet set;
        set.maps.push_back(FloatMap(Scene(w, h, 9, precision), precision));
        FloatBuffer want = set.maps[0].floats;
        SeededRandom a(4), b(4);
        EXPECT_EQ(MaterialWeightSeam(set, w, h, params, SeamDirection::Both, a, {}), "");
        test::ReferenceWeightSeam(want, w, h, params, SeamDirection::Both, precision, b);
        EXPECT_TRUE(SameValues(set.maps[0].floats, want));
        EXPECT_EQ(MaterialOffsetSeam(set, w, h, params, {}), "");
        test::ReferenceOffsetSeam(want, w, h, params, precision);
        EXPECT_TRUE(SameValues(set.maps[0].floats, want));
    }
}

// The speckle decides on the texture as it shows at 8 bits and moves the
// float values themselves, 9.0 included.
TEST(FloatSeams, SpeckleDecidesAtEightBitsAndMovesTheValues) {
    const int w = 16, h = 12;
    FloatBuffer values = Scene(w, h, 2, FloatPrecision::Single);
    PixelBuffer eight(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto to8 = [](float v) { return static_cast<std::int16_t>(RoundHalfEven(std::clamp(v, 0.0f, 1.0f) * 255.0)); };
        eight[i].R = to8(values[i].R), eight[i].G = to8(values[i].G), eight[i].B = to8(values[i].B);
        eight[i].A = to8(values[i].A);
        eight[i].X = static_cast<float>(i % w), eight[i].Y = static_cast<float>(i / w);
    }
    Parameters params;
    params.Reach = 3, params.Flux = 2, params.MaxOff = 8, params.MaxTry = 50;
    std::vector<SpeckleMove> moves;
    SeededRandom a(6), b(6);
    Speckle(eight, w, h, params, SeamDirection::Both, a, {}, nullptr, &moves);
    ASSERT_FALSE(moves.empty());
    FloatBuffer want = values;
    for (const SpeckleMove& m : moves) want[m.target] = want[m.source];
    MaterialSet set;
    set.maps.push_back(FloatMap(values, FloatPrecision::Single));
    EXPECT_EQ(MaterialSpeckle(set, w, h, params, SeamDirection::Both, b, {}), "");
    EXPECT_TRUE(SameValues(set.maps[0].floats, want));
}

TEST(FloatSeams, AFloatNormalMapIsRefused) {
    MaterialSet set;
    set.maps.push_back(FloatMap(FloatBuffer(4), FloatPrecision::Single));
    set.maps[0].kind = MapKind::Normal;
    EXPECT_EQ(CheckMaterial(set, 2, 2), "hdr.exr: a normal map holds 8 or 16-bit codes");
}

}  // namespace
}  // namespace kelvane
