#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/Numbers.h"
#include "core/Random.h"
#include "ops/MaterialSet.h"
#include "ops/OffsetSeam.h"
#include "ops/Operation.h"
#include "ops/Periodize.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"
#include "tests/ops/OpsReference.h"
#include "tests/support/Images.h"
#include "tests/support/ScriptedRandom.h"

namespace kelvane {
using namespace kelvane::ops;
namespace {

// A clock that never repeats: the window's generator, whose draws no second
// run could repeat, so a companion can only match the guide by replaying.
TimeSeededRandom::Clock CountingClock() {
    auto tick = std::make_shared<std::uint64_t>(1000);
    return [tick] { return ++*tick; };
}

// Smooth areas with detail, so the speckle finds candidates and the seams
// have something to blend; alpha varies too.
PixelBuffer Photo(int width, int height, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    PixelBuffer px(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            PixelRec& p = px[static_cast<std::size_t>(y * width + x)];
            const double base = 120 + 60 * std::sin(x * 0.11 + seed) * std::cos(y * 0.07);
            p.R = static_cast<std::int16_t>(std::clamp(base + noise(engine), 0.0, 255.0));
            p.G = static_cast<std::int16_t>(std::clamp(base * 0.8 + noise(engine), 0.0, 255.0));
            p.B = static_cast<std::int16_t>(std::clamp(base * 0.6 + noise(engine), 0.0, 255.0));
            p.A = static_cast<std::int16_t>(std::clamp(200 + noise(engine) * 8, 0, 255));
            p.X = static_cast<float>(x);
            p.Y = static_cast<float>(y);
        }
    return px;
}

MaterialMap Map(std::string name, PixelBuffer pixels, MapKind kind = MapKind::Colour,
                ChannelEncoding encoding = kEncoding8, bool hasAlpha = true) {
    return MaterialMap{std::move(name), kind, encoding, hasAlpha, std::move(pixels)};
}

bool SameBytes(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].R != b[i].R || a[i].G != b[i].G || a[i].B != b[i].B || a[i].A != b[i].A) return false;
    return true;
}

// The operations that take material sets, as the operation table lists them.
std::vector<const Operation*> SetOperations() {
    std::vector<const Operation*> found;
    for (const Operation& op : Operations())
        if (op.runMaterial) found.push_back(&op);
    return found;
}

const Operation* Op(std::string_view verb) { return FindOperation(verb); }

std::string OpName(const Operation* op) {
    std::string name(op->name);
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

Parameters Defaults() {
    Parameters p;
    p.Reach = 8;  // the texture's in the tests are small
    p.Flux = 6;
    return p;
}

std::string RunSet(const Operation* op, MaterialSet& set, float w, float h, RandomSource& random, unsigned threads = 1,
                   const Parameters& params = Defaults()) {
    return op->runMaterial(set, w, h, params, SeamDirection::Both, random, {}, threads, nullptr);
}

class EveryOperation : public testing::TestWithParam<const Operation*> {};

// --- The guide decides, the companions follow -------------------------------

TEST_P(EveryOperation, CompanionIdenticalToTheGuideEndsAsTheGuide) {
    const int w = 64, h = 48;
    const PixelBuffer input = Photo(w, h, 3);
    MaterialSet set{{Map("albedo.png", input), Map("copy.png", input), Map("copy2.png", input)}};
    TimeSeededRandom random(CountingClock());
    ASSERT_EQ(RunSet(GetParam(), set, w, h, random, 2), "");
    EXPECT_FALSE(SameBytes(set.maps[0].pixels, input)) << "the operation changed nothing to follow";
    EXPECT_TRUE(SameBytes(set.maps[1].pixels, set.maps[0].pixels));
    EXPECT_TRUE(SameBytes(set.maps[2].pixels, set.maps[0].pixels));
}

TEST_P(EveryOperation, TheGuideComesOutAsItWouldAlone) {
    const int w = 64, h = 48;
    PixelBuffer alone = Photo(w, h, 5);
    MaterialSet set{{Map("albedo.png", alone), Map("rough.png", Photo(w, h, 9))}};
    SeededRandom setRandom(77), aloneRandom(77);
    ASSERT_EQ(RunSet(GetParam(), set, w, h, setRandom), "");
    const Parameters p = Defaults();
    const Operation& op = *GetParam();
    // The map has alpha, so its four channels are worked on.
    std::vector<std::uint8_t> v;
    for (const PixelRec& q : alone)
        for (int c : {q.R, q.G, q.B, q.A}) v.push_back(static_cast<std::uint8_t>(c));
    ASSERT_EQ(test::InPlace(v, ChannelType::U8, w, h, 4, true,
                            [&](Image& picture) {
                                return op.runPicture(picture, p, SeamDirection::Both, aloneRandom, {}, nullptr);
                            }),
              "");
    for (std::size_t i = 0; i < alone.size(); ++i) {
        alone[i].R = v[4 * i], alone[i].G = v[4 * i + 1], alone[i].B = v[4 * i + 2], alone[i].A = v[4 * i + 3];
    }
    EXPECT_TRUE(SameBytes(set.maps[0].pixels, alone));
    EXPECT_EQ(setRandom.Next(), aloneRandom.Next()) << "the set drew what the guide alone draws";
}

INSTANTIATE_TEST_SUITE_P(Material, EveryOperation,
                         testing::ValuesIn(SetOperations()),
                         [](const auto& testCase) { return OpName(testCase.param); });

// A companion holding each pixel's own position shows where the speckle took
// every pixel from, and the guide's result is its input read there.
TEST(MaterialSpeckle, PositionCompanionShowsWhereEachPixelCameFrom) {
    const int w = 200, h = 150;
    const PixelBuffer input = Photo(w, h, 11);
    PixelBuffer positions(input.size());
    for (int i = 0; i < w * h; ++i) {
        positions[static_cast<std::size_t>(i)].R = static_cast<std::int16_t>(i % w);
        positions[static_cast<std::size_t>(i)].G = static_cast<std::int16_t>(i / w);
    }
    MaterialSet set{{Map("albedo.png", input), Map("where.png", positions)}};
    SeededRandom random(2024);
    ASSERT_EQ(MaterialSpeckle(set, w, h, Defaults(), SeamDirection::Both, random, {}), "");
    int moved = 0;
    for (int i = 0; i < w * h; ++i) {
        const PixelRec& where = set.maps[1].pixels[static_cast<std::size_t>(i)];
        ASSERT_EQ(where.B, 0);
        const std::size_t from = static_cast<std::size_t>(where.G * w + where.R);
        moved += from != static_cast<std::size_t>(i);
        const PixelRec& got = set.maps[0].pixels[static_cast<std::size_t>(i)];
        ASSERT_EQ(test::ColourOf(got), test::ColourOf(input[from])) << "pixel " << i;
        ASSERT_EQ(got.A, input[from].A);
    }
    EXPECT_GT(moved, 1000);
}

// The speckle's worked example with a companion of positions: pixel 1 takes
// pixel 10's colour, then pixel 13 takes pixel 1's new colour, so in the
// companion both read position (1, 2), pixel 10's.
TEST(MaterialSpeckle, WorkedExample) {
    std::vector<test::Rgb> colours(16, test::Rgb{250, 250, 250});
    colours[0] = {90, 60, 30};
    colours[7] = {200, 190, 180};
    colours[8] = {70, 70, 70};
    colours[9] = {64, 61, 59};
    colours[12] = {60, 60, 60};
    std::vector<test::Rgb> where(16);
    for (int i = 0; i < 16; ++i) where[static_cast<std::size_t>(i)] = {i % 4, i / 4, 0};
    MaterialSet set{{Map("albedo.png", test::ColourBuffer(4, 4, colours)),
                     Map("where.png", test::ColourBuffer(4, 4, where))}};
    Parameters p;
    ReadSpeckleParams({"1", "0", "8", "3"}, 4, 4, p);
    test::ScriptedRandom random({0.9f, 0.5f, 0.0f});
    ASSERT_EQ(MaterialSpeckle(set, 4, 4, p, SeamDirection::Horizontal, random, {}), "");
    EXPECT_EQ(test::ColourOf(set.maps[0].pixels[0]), (test::Rgb{64, 61, 59}));
    EXPECT_EQ(test::ColourOf(set.maps[0].pixels[12]), (test::Rgb{64, 61, 59}));
    EXPECT_EQ(test::ColourOf(set.maps[1].pixels[0]), (test::Rgb{1, 2, 0}));
    EXPECT_EQ(test::ColourOf(set.maps[1].pixels[12]), (test::Rgb{1, 2, 0}));
}

// --- Normal maps ---------------------------------------------------------------

struct NormalCase {
    std::int32_t r, g, b;         // codes in
    std::int32_t outR, outG, outB;  // codes out
    std::int32_t max;
};

TEST(NormaliseCode, UnitLengthBluePositive) {
    const NormalCase cases[] = {
        {128, 128, 255, 128, 128, 255, 255},  // flat stays flat
        {200, 128, 200, 218, 128, 218, 255},  // too short: (0.57, 0, 0.57) -> (0.71, 0, 0.71)
        {255, 128, 50, 255, 128, 128, 255},   // into the surface: laid onto it, blue just above the middle
        {128, 128, 0, 218, 218, 128, 255},    // straight in: (1/255, 1/255, -1) -> (0.71, 0.71, 0)
        {65535, 32768, 0, 65535, 32768, 32768, 65535},
        {32768, 32768, 65535, 32768, 32768, 65535, 65535},
    };
    for (const NormalCase& c : cases) {
        std::int32_t r = c.r, g = c.g, b = c.b;
        NormaliseCode(c.max, r, g, b);
        EXPECT_EQ(r, c.outR) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(g, c.outG) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(b, c.outB) << c.r << " " << c.g << " " << c.b;
        EXPECT_GT(2.0 * b / c.max - 1.0, 0.0);
    }
}

// Normals of a smooth random height field that does not tile: steep enough
// that the vectors on either side of a seam differ by up to 90 degrees.
PixelBuffer NormalsOfHeights(int width, int height, ChannelEncoding e, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> phase(0, 6.283), freq(0.02, 0.09);
    struct Wave { double fx, fy, p; };
    std::vector<Wave> waves(6);
    for (Wave& v : waves) v = {freq(engine), freq(engine), phase(engine)};
    auto slope = [&](double x, double y, bool dx) {
        double s = 0;
        for (const Wave& v : waves) s += 9.0 * std::cos(v.fx * x + v.fy * y + v.p) * (dx ? v.fx : v.fy);
        return s;  // derivative of sum 9 sin(...)
    };
    PixelBuffer px(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double nx = -slope(x, y, true), ny = -slope(x, y, false), nz = 1.0;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            PixelRec& p = px[static_cast<std::size_t>(y * width + x)];
            auto code = [&](double n) {
                return static_cast<std::int16_t>(RoundHalfEven((n / len + 1.0) / 2.0 * e.max) + e.offset);
            };
            p.R = code(nx), p.G = code(ny), p.B = code(nz);
            p.A = static_cast<std::int16_t>(e.max + e.offset);
            p.X = static_cast<float>(x), p.Y = static_cast<float>(y);
        }
    return px;
}

struct Lengths {
    double worst = 0;  // largest |length - 1|
    double shortest = 2;
};

Lengths LengthsOf(const PixelBuffer& px, ChannelEncoding e) {
    Lengths l;
    for (const PixelRec& p : px) {
        const double length = NormalLength(p, e);
        l.worst = std::max(l.worst, std::fabs(length - 1.0));
        l.shortest = std::min(l.shortest, length);
    }
    return l;
}

// Encoding each component rounds it by at most half a code, 1 / max in the
// vector, so a stored unit vector's length is off by at most
// |x| / max + |y| / max + |z| / max <= sqrt(3) / max (plus the square of the
// error, below 1e-9): 0.87 / 127 in 8 bits, within the 1.5 / 127 asked; in
// 16 bits sqrt(3) / 65535 = 0.87 / 32767.
double LengthBound(ChannelEncoding e) { return std::sqrt(3.0) / e.max + 1e-9; }

class NormalMaps : public testing::TestWithParam<const Operation*> {};

TEST_P(NormalMaps, StayUnitLengthWhereColoursWouldShrink) {
    const int w = 128, h = 96;
    for (const ChannelEncoding e : {kEncoding8, kEncoding16}) {
        const PixelBuffer normals = NormalsOfHeights(w, h, e, 5);
        ASSERT_LE(LengthsOf(normals, e).worst, LengthBound(e));
        MaterialSet set{{Map("albedo.png", Photo(w, h, 1)), Map("normal.png", normals, MapKind::Normal, e, false),
                         Map("as-colour.png", normals, MapKind::Colour, e, false)}};
        SeededRandom random(99);
        ASSERT_EQ(RunSet(GetParam(), set, w, h, random), "");
        const Lengths asNormal = LengthsOf(set.maps[1].pixels, e);
        const Lengths asColour = LengthsOf(set.maps[2].pixels, e);
        EXPECT_LE(asNormal.worst, LengthBound(e));
        EXPECT_LE(asNormal.worst, e.max == 255 ? 1.5 / 127 : 1.5 / 32767);
        EXPECT_FALSE(SameBytes(set.maps[1].pixels, normals));
        std::cout << OpName(GetParam()) << (e.max == 255 ? " 8-bit" : " 16-bit")
                  << ": as normals |length - 1| <= " << asNormal.worst << " (shortest " << asNormal.shortest
                  << "); as colours shortest " << asColour.shortest << ", |length - 1| up to " << asColour.worst
                  << "\n";
        if (GetParam() != Op("periodize")) {
            EXPECT_LT(asColour.shortest, 0.9) << "the field is too gentle to tell";
        }
    }
}

// The speckle only copies (MaterialSpeckle.NormalPixelsAreMovedAsTheyAre).
INSTANTIATE_TEST_SUITE_P(Material, NormalMaps, testing::Values(Op("weighted"), Op("offset"), Op("periodize")),
                         [](const auto& testCase) { return OpName(testCase.param); });

// Lines that reach past the middle blend pairs a second time, and an odd
// middle line pairs a pixel with itself: every pixel such a sweep touched is
// normalised once it ends.
TEST(MaterialNormals, LinesPastTheMiddleAreNormalisedToo) {
    for (const auto& [w, h] : {std::pair{7, 5}, std::pair{6, 9}, std::pair{1, 4}, std::pair{5, 1}}) {
        // Unrelated directions, so every blend shortens the vector.
        std::mt19937 engine(static_cast<std::uint32_t>(w * 10 + h));
        std::uniform_real_distribution<double> tilt(-0.9, 0.9);
        PixelBuffer normals(static_cast<std::size_t>(w * h));
        for (PixelRec& q : normals) {
            const double x = tilt(engine), y = tilt(engine) * std::sqrt(1 - x * x) * 0.9;
            const double z = std::sqrt(1 - x * x - y * y);
            auto code = [](double n) { return static_cast<std::int16_t>(RoundHalfEven((n + 1) / 2 * 255)); };
            q.R = code(x), q.G = code(y), q.B = code(z);
        }
        for (SeamDirection direction : {SeamDirection::Horizontal, SeamDirection::Vertical}) {
            MaterialSet set{{Map("albedo.png", Photo(w, h, 3)), Map("normal.png", normals, MapKind::Normal)}};
            Parameters p;
            ReadWeightSeamParams({"32", "9", "4", "1"}, static_cast<float>(w), static_cast<float>(h), p);
            SeededRandom random(6);
            ASSERT_EQ(MaterialWeightSeam(set, static_cast<float>(w), static_cast<float>(h), p, direction, random, {}),
                      "");
            EXPECT_LE(LengthsOf(set.maps[1].pixels, kEncoding8).worst, LengthBound(kEncoding8))
                << w << " x " << h << (direction == SeamDirection::Horizontal ? " horizontal" : " vertical");
        }
    }
}

TEST(MaterialNormals, SixteenBitMapKeepsSixteenBits) {
    const int w = 64, h = 64;
    const PixelBuffer normals = NormalsOfHeights(w, h, kEncoding16, 8);
    for (const Operation* op : {Op("weighted"), Op("offset"), Op("periodize")}) {
        MaterialSet set{{Map("albedo.png", Photo(w, h, 2)), Map("n16.tif", normals, MapKind::Normal, kEncoding16)}};
        SeededRandom random(5);
        ASSERT_EQ(RunSet(op, set, w, h, random), "");
        int between = 0;  // values no 8-bit map could hold (not a multiple of 257)
        for (std::size_t i = 0; i < normals.size(); ++i) {
            const PixelRec& p = set.maps[1].pixels[i];
            if (p.R != normals[i].R || p.G != normals[i].G || p.B != normals[i].B)
                between += (p.R + 32768) % 257 != 0 && (p.G + 32768) % 257 != 0;
        }
        EXPECT_GT(between, 100) << OpName(op);
    }
}

// A stored 16-bit value is v - 32768. The weighted seam's blend commutes with
// adding an even whole number, so the shifted values blend to exactly the
// shifted result of the values themselves, on every path the blend takes
// (values that happen to lie in 0..255 and any others).
TEST(MaterialEncoding, ShiftedValuesBlendAsTheValues) {
    const int w = 40, h = 30;
    PixelBuffer values = test::RandomBuffer(w, h, 17, 0, 32767);
    // Every third pixel's red in 0..255: those pairs blend by the byte table
    // unshifted and by the general quotient shifted.
    for (std::size_t i = 0; i < values.size(); i += 3) values[i].R = static_cast<std::int16_t>(values[i].R % 256);
    for (PixelRec& p : values) p.A = static_cast<std::int16_t>((p.R * 7 + p.G) % 32768);
    PixelBuffer stored = values;
    for (PixelRec& p : stored) {
        p.R = static_cast<std::int16_t>(p.R - 32768), p.G = static_cast<std::int16_t>(p.G - 32768);
        p.B = static_cast<std::int16_t>(p.B - 32768), p.A = static_cast<std::int16_t>(p.A - 32768);
    }
    for (float divisor : {0.4f, 0.5f, 3.0f}) {
        Parameters p = Defaults();
        p.Divisor = divisor;
        p.Passes = 3;
        PixelBuffer a = values, b = stored;
        test::ScriptedRandom ra(test::RandomDraws(400, 3)), rb(test::RandomDraws(400, 3));
        WeightSeam(a, w, h, p, SeamDirection::Both, ra, {});
        WeightSeam(b, w, h, p, SeamDirection::Both, rb, {});
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].R - 32768, b[i].R) << i;
            ASSERT_EQ(a[i].G - 32768, b[i].G) << i;
            ASSERT_EQ(a[i].B - 32768, b[i].B) << i;
            ASSERT_EQ(a[i].A - 32768, b[i].A) << i;
        }
    }
}

// The offset seam's average of a 16-bit map, against round((a + b) / 2)
// worked out in whole numbers (a tie goes to the even neighbour).
TEST(MaterialEncoding, SixteenBitAverageIsExact) {
    const int w = 8, h = 6;
    std::mt19937 engine(4);
    std::uniform_int_distribution<int> value(0, 65535);
    std::vector<int> v(static_cast<std::size_t>(w * h * 4));
    for (int& x : v) x = value(engine);
    v[0] = 65535, v[static_cast<std::size_t>((3 * w + 4) * 4)] = 65534;  // a tie at the top
    PixelBuffer px(static_cast<std::size_t>(w * h));
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i].R = static_cast<std::int16_t>(v[4 * i] - 32768), px[i].G = static_cast<std::int16_t>(v[4 * i + 1] - 32768);
        px[i].B = static_cast<std::int16_t>(v[4 * i + 2] - 32768), px[i].A = static_cast<std::int16_t>(v[4 * i + 3] - 32768);
        px[i].X = static_cast<float>(i % w), px[i].Y = static_cast<float>(i / w);
    }
    Parameters p;
    p.MaxPer = 0;  // no brightening: the plain average
    MaterialSet set{{Map("g.png", Photo(w, h, 1)), Map("h16.png", px, MapKind::Colour, kEncoding16)}};
    ASSERT_EQ(MaterialOffsetSeam(set, w, h, p, {}), "");
    auto half = [](int a, int b) { const int s = a + b; return s % 2 == 0 ? s / 2 : (s / 2) % 2 == 0 ? s / 2 : s / 2 + 1; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto i = static_cast<std::size_t>(y * w + x);
            const auto j = static_cast<std::size_t>(((y + h / 2) % h) * w + (x + w / 2) % w);
            const PixelRec& got = set.maps[1].pixels[i];
            EXPECT_EQ(got.R + 32768, half(v[4 * i], v[4 * j]));
            EXPECT_EQ(got.G + 32768, half(v[4 * i + 1], v[4 * j + 1]));
            EXPECT_EQ(got.B + 32768, half(v[4 * i + 2], v[4 * j + 2]));
            EXPECT_EQ(got.A + 32768, half(v[4 * i + 3], v[4 * j + 3]));
        }
    EXPECT_EQ(set.maps[1].pixels[0].R + 32768, 65534);  // (65535 + 65534) / 2 = 65534.5 -> 65534
}

// A 16-bit colour map brightens as its 8-bit picture does: the same picture
// at 16 bits (v * 257) comes out within half an 8-bit step of 257 times the
// 8-bit result.
TEST(MaterialOffsetSeam, SixteenBitColourBrightensLikeEightBits) {
    const int w = 64, h = 48;
    const PixelBuffer eight = Photo(w, h, 21);
    PixelBuffer sixteen = eight;
    for (PixelRec& p : sixteen) {
        p.R = static_cast<std::int16_t>(p.R * 257 - 32768), p.G = static_cast<std::int16_t>(p.G * 257 - 32768);
        p.B = static_cast<std::int16_t>(p.B * 257 - 32768), p.A = static_cast<std::int16_t>(p.A * 257 - 32768);
    }
    MaterialSet set{{Map("g.png", eight), Map("g16.png", sixteen, MapKind::Colour, kEncoding16)}};
    ASSERT_EQ(MaterialOffsetSeam(set, w, h, Parameters(), {}), "");
    for (std::size_t i = 0; i < eight.size(); ++i) {
        const PixelRec& a = set.maps[0].pixels[i];
        const PixelRec& b = set.maps[1].pixels[i];
        EXPECT_LE(std::abs(b.R + 32768 - 257 * a.R), 129) << i;
        EXPECT_LE(std::abs(b.G + 32768 - 257 * a.G), 129) << i;
        EXPECT_LE(std::abs(b.B + 32768 - 257 * a.B), 129) << i;
        EXPECT_LE(std::abs(b.A + 32768 - 257 * a.A), 129) << i;
    }
}

// A 16-bit guide decides on its values brought to 8 bits, with MaxOff on the
// 8-bit scale: the picture at 16 bits (v * 257, plus a low-bit ripple that
// the 8-bit values do not see) moves exactly the pixels its 8-bit picture
// moves, and keeps its 16-bit values.
TEST(MaterialSpeckle, SixteenBitGuideDecidesOnItsEightBitValues) {
    const int w = 48, h = 40;
    const PixelBuffer eight = Photo(w, h, 9);
    PixelBuffer sixteen = eight;
    auto deep = [](int v, std::size_t i) { return static_cast<std::int16_t>(v * 257 + (v < 255 ? int(i % 7) : 0) - 32768); };
    for (std::size_t i = 0; i < sixteen.size(); ++i) {
        PixelRec& p = sixteen[i];
        p.R = deep(p.R, i), p.G = deep(p.G, i), p.B = deep(p.B, i), p.A = deep(p.A, i);
    }
    Parameters params = Defaults();
    params.MaxOff = 6;
    MaterialSet alone{{Map("g.png", eight)}};
    SeededRandom a(4);
    ASSERT_EQ(MaterialSpeckle(alone, w, h, params, SeamDirection::Both, a, {}), "");
    MaterialSet set{{Map("g16.png", sixteen, MapKind::Colour, kEncoding16), Map("g.png", eight)}};
    SeededRandom b(4);
    ASSERT_EQ(MaterialSpeckle(set, w, h, params, SeamDirection::Both, b, {}), "");
    EXPECT_TRUE(SameBytes(set.maps[1].pixels, alone.maps[0].pixels)) << "the 8-bit companion as the 8-bit guide alone";
    int moved = 0;
    for (std::size_t i = 0; i < sixteen.size(); ++i) {
        const PixelRec& p = set.maps[0].pixels[i];
        moved += p.R != sixteen[i].R;
        // Every 16-bit value is one of the input's, and at 8 bits it is the 8-bit result's.
        EXPECT_EQ(RoundHalfEven((p.R + 32768) * 255.0 / 65535), alone.maps[0].pixels[i].R) << i;
        EXPECT_EQ(RoundHalfEven((p.B + 32768) * 255.0 / 65535), alone.maps[0].pixels[i].B) << i;
    }
    EXPECT_GT(moved, 20);
}

// --- Checks and threads ---------------------------------------------------------

TEST(MaterialCheck, NamesTheMapThatDoesNotFit) {
    const int w = 16, h = 8;
    MaterialSet set{{Map("albedo.png", Photo(w, h, 1)), Map("rough.png", Photo(w, h, 2)),
                     Map("height.png", Photo(w, h / 2, 3))}};
    const PixelBuffer before = set.maps[0].pixels;
    SeededRandom random(1);
    for (const Operation* op : SetOperations()) {
        EXPECT_EQ(RunSet(op, set, w, h, random), "height.png: 64 pixels, not the 16 x 8 of the guide albedo.png");
        EXPECT_TRUE(SameBytes(set.maps[0].pixels, before));
    }
    set.maps[2].pixels = Photo(w, h, 3);
    set.maps[1].encoding = {1023, 0};
    EXPECT_EQ(CheckMaterial(set, w, h), "rough.png: channels of 0..1023 stored from 0 are neither 8-bit nor 16-bit");
    set.maps[1].encoding = kEncoding16;
    EXPECT_EQ(CheckMaterial(set, w, h), "");
    EXPECT_EQ(CheckMaterial(set, w, 5), "albedo.png: 128 pixels for 16 x 5");
    EXPECT_EQ(CheckMaterial(MaterialSet{}, w, h), "a material needs a guide map");
    EXPECT_EQ(MaterialOffsetSeam(set, 16, 8, Parameters(), {}), "");
    MaterialSet odd{{Map("odd.png", Photo(5, 4, 1))}};
    EXPECT_EQ(MaterialOffsetSeam(odd, 5, 4, Parameters(), {}), std::string(kOddSizeMessage));
}

TEST_P(EveryOperation, ThreadsChangeNoByte) {
    const int w = 96, h = 64;
    auto make = [&] {
        return MaterialSet{{Map("albedo.png", Photo(w, h, 1)), Map("rough.png", Photo(w, h, 2)),
                            Map("normal.png", NormalsOfHeights(w, h, kEncoding8, 3), MapKind::Normal),
                            Map("n16.png", NormalsOfHeights(w, h, kEncoding16, 4), MapKind::Normal, kEncoding16),
                            Map("h16.png", NormalsOfHeights(w, h, kEncoding16, 5), MapKind::Colour, kEncoding16)}};
    };
    MaterialSet one = make(), many = make();
    SeededRandom r1(31), r2(31);
    ASSERT_EQ(RunSet(GetParam(), one, w, h, r1, 1), "");
    ASSERT_EQ(RunSet(GetParam(), many, w, h, r2, 4), "");
    for (std::size_t m = 0; m < one.maps.size(); ++m)
        EXPECT_TRUE(SameBytes(one.maps[m].pixels, many.maps[m].pixels)) << one.maps[m].name;
}

// Moves are copies: a normal map's moved pixels keep their bytes.
TEST(MaterialSpeckle, NormalPixelsAreMovedAsTheyAre) {
    const int w = 64, h = 48;
    const PixelBuffer normals = NormalsOfHeights(w, h, kEncoding8, 6);
    MaterialSet set{{Map("albedo.png", Photo(w, h, 4)), Map("normal.png", normals, MapKind::Normal)}};
    SeededRandom random(8);
    std::vector<SpeckleMove> moves;
    PixelBuffer guide = set.maps[0].pixels;
    SeededRandom again(8);
    Speckle(guide, w, h, Defaults(), SeamDirection::Both, again, {}, nullptr, &moves);
    ASSERT_EQ(MaterialSpeckle(set, w, h, Defaults(), SeamDirection::Both, random, {}), "");
    ASSERT_FALSE(moves.empty());
    PixelBuffer expected = normals;
    for (const SpeckleMove& m : moves) {
        expected[m.target].R = expected[m.source].R, expected[m.target].G = expected[m.source].G;
        expected[m.target].B = expected[m.source].B, expected[m.target].A = expected[m.source].A;
    }
    EXPECT_TRUE(SameBytes(set.maps[1].pixels, expected));
    EXPECT_TRUE(SameBytes(set.maps[0].pixels, guide));
}

}  // namespace
}  // namespace kelvane
