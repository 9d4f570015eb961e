#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/Parallel.h"
#include "ops/Equalize.h"
#include "ops/LinearLight.h"
#include "ops/SeamScore.h"
#include "tests/support/Images.h"

namespace kelvane::ops {
namespace {

constexpr double kPi = std::numbers::pi;

// The linear RGB of a test texture and its lighting: the texture itself,
// the texture times a lighting field, and the way to samples of a depth.
struct Linear {
    int width, height;
    std::vector<double> rgb;  // 3 a pixel, linear light
};

// Grain that repeats across the wrap like any other pixel pair: coloured
// noise around a mid-grey, no larger feature than a pixel.
Linear Grain(int width, int height, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    Linear t{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        const double base = 0.18 * (1.0 + 0.3 * spread(engine));
        t.rgb.push_back(base * 1.1);
        t.rgb.push_back(base);
        t.rgb.push_back(base * 0.8);
    }
    return t;
}

enum class Lighting { None, Blotches, Slope };

double LightAt(Lighting lighting, int x, int y, int w, int h) {
    const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
    switch (lighting) {
    case Lighting::None: return 1.0;
    case Lighting::Blotches:  // smooth and seamless: whole periods across both sides
        return std::exp(0.45 * std::sin(2 * kPi * u) * std::cos(2 * kPi * v) + 0.25 * std::cos(2 * kPi * (u + 2 * v)));
    case Lighting::Slope: return std::exp(0.6 * (u - 0.5));  // from the left side to the right
    }
    return 1.0;
}

Linear Lit(const Linear& t, Lighting lighting) {
    Linear out = t;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            for (int c = 0; c < 3; ++c)
                out.rgb[static_cast<std::size_t>((y * t.width + x) * 3 + c)] *= LightAt(lighting, x, y, t.width, t.height);
    return out;
}

double EncodeSrgb(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// A float rounded to half precision (normal halves: the values here lie in 1e-3 .. 1).
float ToHalf(double v) {
    int exponent = 0;
    const double mantissa = std::frexp(v, &exponent);
    return static_cast<float>(std::ldexp(std::round(std::ldexp(mantissa, 11)), exponent - 11));
}

enum class Depth { U8, U16, Half };

// Samples of the depth, on 0 .. 1 for the comparisons: sRGB-encoded for
// integers, linear for half.
struct Picture {
    Depth depth;
    int width, height;
    std::vector<std::uint8_t> u8;
    std::vector<std::uint16_t> u16;
    std::vector<float> f32;

    // The samples as a picture (half ones held as floats).
    Image Samples() const {
        const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
        switch (depth) {
        case Depth::U8: return test::ImageOf(u8, ChannelType::U8, w, h, 3);
        case Depth::U16: return test::ImageOf(u16, ChannelType::U16, w, h, 3);
        case Depth::Half: return test::ImageOf(f32, ChannelType::F32, w, h, 3);
        }
        return {};
    }
    // Runs fn over the samples as a picture; the samples keep what it leaves.
    template <class Fn>
    void Edit(Fn&& fn) {
        const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
        switch (depth) {
        case Depth::U8: test::InPlace(u8, ChannelType::U8, w, h, 3, false, fn); break;
        case Depth::U16: test::InPlace(u16, ChannelType::U16, w, h, 3, false, fn); break;
        case Depth::Half: test::InPlace(f32, ChannelType::F32, w, h, 3, false, fn); break;
        }
    }
    double Top() const { return depth == Depth::U8 ? 255.0 : depth == Depth::U16 ? 65535.0 : 1.0; }
    std::size_t Size() const { return static_cast<std::size_t>(width * height * 3); }
    double At(std::size_t i) const {
        switch (depth) {
        case Depth::U8: return u8[i] / 255.0;
        case Depth::U16: return u16[i] / 65535.0;
        case Depth::Half: return f32[i];
        }
        return 0.0;
    }
};

void EqualizeIn(Picture& picture, const EqualizeParams& params, unsigned threads) {
    picture.Edit([&](Image& image) { Equalize(image, params, threads, {}); });
}

Picture Make(const Linear& t, Depth depth) {
    Picture p{depth, t.width, t.height, {}, {}, {}};
    for (double v : t.rgb) {
        if (depth == Depth::U8) p.u8.push_back(static_cast<std::uint8_t>(std::lround(EncodeSrgb(v) * 255.0)));
        if (depth == Depth::U16) p.u16.push_back(static_cast<std::uint16_t>(std::lround(EncodeSrgb(v) * 65535.0)));
        if (depth == Depth::Half) p.f32.push_back(ToHalf(v));
    }
    return p;
}

// The RMS of `got` against the grain times the constant that fits it best
// (in light), on the 0 .. 1 scale of the depth.
double RmsAgainstScaledGrain(const Picture& got, const Linear& grain) {
    auto light = [&](const Picture& p, std::size_t i) {
        return p.depth == Depth::Half ? p.At(i) : SrgbCoding::Of16Bits().Linear(static_cast<unsigned>(std::lround(p.At(i) * 65535.0)));
    };
    double sumGot = 0, sumGrain = 0;
    for (std::size_t i = 0; i < got.Size(); ++i) sumGot += light(got, i), sumGrain += grain.rgb[i];
    Linear scaled = grain;
    for (double& v : scaled.rgb) v *= sumGot / sumGrain;
    const Picture expected = Make(scaled, got.depth);
    double sum = 0;
    for (std::size_t i = 0; i < got.Size(); ++i) sum += (got.At(i) - expected.At(i)) * (got.At(i) - expected.At(i));
    return std::sqrt(sum / static_cast<double>(got.Size()));
}

double WorstSeam(const SeamScore& s) { return std::max(s.Vertical, s.Horizontal); }

struct LightCase {
    const char* name;
    Lighting lighting;
    Depth depth;
};

void PrintTo(const LightCase& c, std::ostream* out) { *out << c.name; }

class EqualizeLighting : public testing::TestWithParam<LightCase> {};

// 512 x 384 pixels at radius 5: the lighting's features are tens of times
// larger than the blur, the grain's a pixel.
TEST_P(EqualizeLighting, TakesOutTheLightingAndKeepsTheGrain) {
    const LightCase& c = GetParam();
    const Linear grain = Grain(512, 384, 11);
    Picture picture = Make(Lit(grain, c.lighting), c.depth);
    const double seamBefore = WorstSeam(ScoreSeams(picture.Samples()));
    EqualizeIn(picture, {5.0, 100.0}, 0);
    const double seamAfter = WorstSeam(ScoreSeams(picture.Samples()));
    const double rms = RmsAgainstScaledGrain(picture, grain);
    switch (c.lighting) {
    case Lighting::Blotches: EXPECT_LT(rms, 0.01); break;
    case Lighting::Slope:
        EXPECT_LT(rms, 0.02);
        EXPECT_LT(seamAfter, seamBefore);
        break;
    case Lighting::None: EXPECT_NEAR(seamAfter / seamBefore, 1.0, 0.02); break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Textures, EqualizeLighting,
    testing::Values(LightCase{"Blotches8", Lighting::Blotches, Depth::U8},
                    LightCase{"Blotches16", Lighting::Blotches, Depth::U16},
                    LightCase{"BlotchesHalf", Lighting::Blotches, Depth::Half},
                    LightCase{"Slope8", Lighting::Slope, Depth::U8},
                    LightCase{"Slope16", Lighting::Slope, Depth::U16},
                    LightCase{"SlopeHalf", Lighting::Slope, Depth::Half},
                    LightCase{"Seamless8", Lighting::None, Depth::U8},
                    LightCase{"Seamless16", Lighting::None, Depth::U16},
                    LightCase{"SeamlessHalf", Lighting::None, Depth::Half}),
    [](const testing::TestParamInfo<LightCase>& row) { return std::string(row.param.name); });

TEST(Equalize, BandExample) {
    std::vector<float> grey(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) grey[static_cast<std::size_t>(y * 64 + x)] = static_cast<float>(0.5 * (1 + 0.5 * std::sin(2 * kPi * x / 64)));
    double before = 0;
    for (float v : grey) before += v;
    test::InPlace(grey, ChannelType::F32, 64, 64, 1, false, [](Image& image) { Equalize(image, {2.0, 100.0}, 1, {}); });
    double after = 0, worst = 0;
    for (float v : grey) after += v, worst = std::max(worst, std::fabs(v - 0.5));
    EXPECT_LT(worst, 0.01);
    EXPECT_NEAR(after / 4096.0, before / 4096.0, 1e-4);
}

TEST(Equalize, CodingGivesEveryValueBack) {
    for (const SrgbCoding* coding : {&SrgbCoding::Of8Bits(), &SrgbCoding::Of16Bits()})
        for (unsigned v = 0; v <= coding->Top(); ++v) ASSERT_EQ(coding->Encode(coding->Linear(v)), v) << coding->Top();
    // Halfway values on either side of the threshold.
    const SrgbCoding& bytes = SrgbCoding::Of8Bits();
    EXPECT_EQ(bytes.Encode(DecodeSrgb(127.49 / 255.0)), 127u);
    EXPECT_EQ(bytes.Encode(DecodeSrgb(127.51 / 255.0)), 128u);
}

// Every depth with a lit texture of odd sides whose cells are larger than a pixel.
std::vector<Picture> Depths(int width, int height) {
    const Linear lit = Lit(Grain(width, height, 3), Lighting::Blotches);
    return {Make(lit, Depth::U8), Make(lit, Depth::U16), Make(lit, Depth::Half)};
}

// A grid, and 3 rows of 30001 pixels worked as lines (sums in blocks over
// the lines, the frequencies across them in batches).
TEST(Equalize, SameBytesForAnyThreadCount) {
    for (const auto& [width, height] : {std::pair{301, 203}, std::pair{30001, 3}})
        for (Picture& one : Depths(width, height)) {
            Picture many = one, seven = one;
            EqualizeIn(one, {10.0, 80.0}, 1);
            EqualizeIn(many, {10.0, 80.0}, 4);
            EqualizeIn(seven, {10.0, 80.0}, 7);
            EXPECT_TRUE(one.u8 == many.u8 && one.u16 == many.u16 && one.f32 == many.f32) << width << " x " << height;
            EXPECT_TRUE(one.u8 == seven.u8 && one.u16 == seven.u16 && one.f32 == seven.f32) << width << " x " << height;
        }
}

TEST(Equalize, NoStrengthGivesEverySampleBack) {
    for (Picture& picture : Depths(40, 30)) {
        const Picture before = picture;
        EqualizeIn(picture, {12.5, 0.0}, 0);
        EXPECT_TRUE(picture.u8 == before.u8 && picture.u16 == before.u16 && picture.f32 == before.f32);
    }
}

TEST(Equalize, NothingNewlyClippedAndMeanKept) {
    // A dark corner holding bright specks: lifting the corner would push
    // the specks past the top without the limit.
    for (Picture& picture : Depths(64, 64)) {
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const std::size_t i = static_cast<std::size_t>((y * 64 + x) * 3);
                const bool speck = (x + y) % 7 == 0;
                for (std::size_t c = 0; c < 3; ++c) {
                    const double v = speck ? 0.97 : 0.3;
                    if (picture.depth == Depth::U8) {
                        picture.u8[i + c] = static_cast<std::uint8_t>(std::lround(v * 255));
                    } else if (picture.depth == Depth::U16) {
                        picture.u16[i + c] = static_cast<std::uint16_t>(std::lround(v * 65535));
                    } else {
                        picture.f32[i + c] = ToHalf(v);
                    }
                }
            }
        const Picture before = picture;
        EqualizeIn(picture, {5.0, 100.0}, 0);
        double lightBefore = 0, lightAfter = 0;
        for (std::size_t i = 0; i < picture.Size(); ++i) {
            const double was = before.At(i), is = picture.At(i);
            if (was < 1.0) {
                ASSERT_LT(is, picture.depth == Depth::Half ? 0.99951171875 + 1e-9 : 1.0) << i;
            }
            if (was > 0.0) {
                ASSERT_GT(is, 0.0) << i;
            }
            auto light = [&](double v) { return picture.depth == Depth::Half ? v : DecodeSrgb(v); };
            lightBefore += light(was), lightAfter += light(is);
        }
        EXPECT_NEAR(lightAfter / lightBefore, 1.0, 0.01);
    }
}

TEST(Equalize, AlphaAndHueKept) {
    // RGBA 8 bits: alpha as it was; the pixels' channels keep their ratio in light.
    const Linear lit = Lit(Grain(48, 40, 9), Lighting::Slope);
    const Picture rgb = Make(lit, Depth::U16);
    std::vector<std::uint16_t> rgba;
    for (std::size_t i = 0; i < rgb.u16.size(); i += 3) {
        rgba.insert(rgba.end(), {rgb.u16[i], rgb.u16[i + 1], rgb.u16[i + 2], static_cast<std::uint16_t>(i * 7 % 65536)});
    }
    const std::vector<std::uint16_t> before = rgba;
    test::InPlace(rgba, ChannelType::U16, 48, 40, 4, true, [](Image& image) { Equalize(image, {4.0, 100.0}, 0, {}); });
    const SrgbCoding& coding = SrgbCoding::Of16Bits();
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        ASSERT_EQ(rgba[i + 3], before[i + 3]);
        const double was = coding.Linear(before[i]) / coding.Linear(before[i + 1]);
        const double is = coding.Linear(rgba[i]) / coding.Linear(rgba[i + 1]);
        ASSERT_NEAR(is / was, 1.0, 1e-3) << i;
    }
}

TEST(Equalize, AnnouncesItsCaptionsAndStopsOnItsFlag) {
    const Picture picture = Make(Lit(Grain(37, 29, 5), Lighting::Blotches), Depth::U8);
    Image image = picture.Samples();
    std::vector<std::string> captions;
    ASSERT_TRUE(Equalize(image, {6.0, 100.0}, 0, [&](std::string_view c) { captions.emplace_back(c); }));
    EXPECT_EQ(captions, (std::vector<std::string>{std::string(kEqualizeCaption), std::string(kRestCaption)}));
    CancelFlag stop{true};
    EXPECT_FALSE(Equalize(image, {}, 0, {}, &stop));
}

// The pixels relit: each of n RGB pixels (luminance y, the picture's total
// `total`) multiplied by e^(-keep x its lighting), scaled to keep the total,
// held where a channel would leave 0..1, scaled again for what the holding
// took, and coded in sRGB again.
std::vector<std::uint8_t> Relit(const std::vector<std::uint8_t>& rgb, const std::vector<double>& y,
                                const std::vector<double>& lighting, double keep, double total) {
    const std::size_t n = y.size();
    auto light = [&](std::size_t i) { return DecodeSrgb(rgb[i] / 255.0); };
    std::vector<double> gain(n);
    double lit = 0;
    for (std::size_t c = 0; c < n; ++c) lit += y[c] * (gain[c] = std::exp(-keep * lighting[c]));
    const SrgbCoding& coding = SrgbCoding::Of8Bits();
    auto held = [&](std::size_t c, double scale) {
        double least = 0, most = 1e300;
        for (std::size_t i = 3 * c; i < 3 * c + 3; ++i) {
            least = std::max(least, coding.LeastGain(rgb[i]));
            most = std::min(most, coding.MostGain(rgb[i]));
        }
        return std::clamp(gain[c] * scale, least, most);
    };
    double heldLight = 0;
    for (std::size_t c = 0; c < n; ++c) heldLight += y[c] * held(c, total / lit);
    std::vector<std::uint8_t> out(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::lround(EncodeSrgb(light(i) * held(i / 3, total / lit * total / heldLight)) * 255.0));
    return out;
}

// A single row or column worked out from the description alone: the
// periodic part blurred through a plain discrete Fourier transform, the
// smooth part the solution of the wrapped second difference whose only
// sources are the jump at the ends, the gains scaled to keep the mean and
// held, and the sRGB curve taken from its formula.
std::vector<std::uint8_t> EqualizedLine(const std::vector<std::uint8_t>& rgb, double radius, double strength) {
    const std::size_t n = rgb.size() / 3;
    const double sigma = radius / 100.0, keep = strength / 100.0;
    auto light = [&](std::size_t i) { return DecodeSrgb(rgb[i] / 255.0); };
    std::vector<double> y(n), l(n);
    double total = 0;
    for (std::size_t c = 0; c < n; ++c) total += y[c] = kLumaR * light(3 * c) + kLumaG * light(3 * c + 1) + kLumaB * light(3 * c + 2);
    for (std::size_t c = 0; c < n; ++c) l[c] = std::log(y[c] + total / static_cast<double>(n) / 1000.0);
    // The wrapped second difference of s is the jump at the first pixel and
    // its opposite at the last, s has mean 0: a line rising jump / n a pixel.
    const double jump = l[n - 1] - l[0];
    std::vector<double> s(n);
    for (std::size_t c = 0; c < n; ++c) s[c] = jump / static_cast<double>(n) * (static_cast<double>(c) - static_cast<double>(n - 1) / 2.0);
    for (std::size_t c = 0; c < n; ++c) {
        const double second = s[(c + n - 1) % n] + s[(c + 1) % n] - 2 * s[c];
        EXPECT_NEAR(second, c == 0 ? jump : c == n - 1 ? -jump : 0.0, 1e-12);
    }
    std::vector<double> blurred(n, 0.0);
    for (std::size_t q = 0; q < n; ++q) {
        std::complex<double> hat = 0;
        for (std::size_t c = 0; c < n; ++c) hat += (l[c] - s[c]) * std::polar(1.0, -2 * kPi * static_cast<double>(q * c % n) / static_cast<double>(n));
        const double f = static_cast<double>(std::min(q, n - q)) / static_cast<double>(n);
        hat *= std::exp(-2 * kPi * kPi * sigma * sigma * f * f) / static_cast<double>(n);
        for (std::size_t c = 0; c < n; ++c) blurred[c] += (hat * std::polar(1.0, 2 * kPi * static_cast<double>(q * c % n) / static_cast<double>(n))).real();
    }
    std::vector<double> lighting(n);
    for (std::size_t c = 0; c < n; ++c) lighting[c] = blurred[c] + s[c];
    return Relit(rgb, y, lighting, keep, total);
}

// The cells of a row or column are its pixels: one long grid, one row high.
TEST(Equalize, RowsAndColumnsMatchTheirReference) {
    for (const std::size_t n : {2u, 97u, 256u, 1200u})
        for (const auto& [radius, strength] : {std::pair{10.0, 100.0}, std::pair{50.0, 60.0}, std::pair{0.5, 100.0}}) {
            const Linear lit = Lit(Grain(static_cast<int>(n), 1, 13), Lighting::Slope);
            const Picture line = Make(lit, Depth::U8);
            const std::vector<std::uint8_t> expected = EqualizedLine(line.u8, radius, strength);
            std::vector<std::uint8_t> row = line.u8, column = line.u8;
            auto equalize = [&](Image& image) { Equalize(image, {radius, strength}, 0, {}); };
            test::InPlace(row, ChannelType::U8, n, 1, 3, false, equalize);
            test::InPlace(column, ChannelType::U8, 1, n, 3, false, equalize);
            EXPECT_EQ(row, column) << n << " at radius " << radius;
            for (std::size_t i = 0; i < row.size(); ++i)
                ASSERT_LE(std::abs(row[i] - expected[i]), 1) << n << " at radius " << radius << ", sample " << i;
        }
}

// A texture of a few rows or columns whose cells are its pixels, worked out
// from the description alone with both 2-D transforms summed directly: the
// periodic part is the log-luminance less the smooth solution of the
// wrapped Laplacian whose sources are the jumps on the border, blurred; the
// smooth part's row jumps are blurred along the rows and its column jumps
// along the columns; each pixel's gain is the product of the two parts'.
std::vector<std::uint8_t> EqualizedThin(const std::vector<std::uint8_t>& rgb, std::size_t W, std::size_t H, double radius,
                                        double strength) {
    using Complex = std::complex<double>;
    const std::size_t n = W * H;
    const double sigma = radius / 100.0 * static_cast<double>(std::min(W, H)), keep = strength / 100.0;
    auto light = [&](std::size_t i) { return DecodeSrgb(rgb[i] / 255.0); };
    auto at = [W](std::size_t x, std::size_t y) { return y * W + x; };
    std::vector<double> y(n), l(n), rowSources(n, 0.0), columnSources(n, 0.0);
    double total = 0;
    for (std::size_t c = 0; c < n; ++c) total += y[c] = kLumaR * light(3 * c) + kLumaG * light(3 * c + 1) + kLumaB * light(3 * c + 2);
    for (std::size_t c = 0; c < n; ++c) l[c] = std::log(y[c] + total / static_cast<double>(n) / 1000.0);
    for (std::size_t x = 0; x < W; ++x) {
        const double jump = l[at(x, H - 1)] - l[at(x, 0)];
        rowSources[at(x, 0)] += jump;
        rowSources[at(x, H - 1)] -= jump;
    }
    for (std::size_t r = 0; r < H; ++r) {
        const double jump = l[at(W - 1, r)] - l[at(0, r)];
        columnSources[at(0, r)] += jump;
        columnSources[at(W - 1, r)] -= jump;
    }
    auto phase = [&](std::size_t q, std::size_t r, std::size_t x, std::size_t yy) {
        return 2 * kPi * (static_cast<double>(q * x % W) / static_cast<double>(W) + static_cast<double>(r * yy % H) / static_cast<double>(H));
    };
    auto transform = [&](const std::vector<double>& values) {
        std::vector<Complex> hat(n);
        for (std::size_t r = 0; r < H; ++r)
            for (std::size_t q = 0; q < W; ++q)
                for (std::size_t yy = 0; yy < H; ++yy)
                    for (std::size_t x = 0; x < W; ++x) hat[at(q, r)] += values[at(x, yy)] * std::polar(1.0, -phase(q, r, x, yy));
        return hat;
    };
    auto inverse = [&](const std::vector<Complex>& hat) {
        std::vector<double> values(n);
        for (std::size_t yy = 0; yy < H; ++yy)
            for (std::size_t x = 0; x < W; ++x) {
                Complex sum = 0;
                for (std::size_t r = 0; r < H; ++r)
                    for (std::size_t q = 0; q < W; ++q) sum += hat[at(q, r)] * std::polar(1.0, phase(q, r, x, yy));
                values[at(x, yy)] = sum.real() / static_cast<double>(n);
            }
        return values;
    };
    const std::vector<Complex> lHat = transform(l), rowHat = transform(rowSources), columnHat = transform(columnSources);
    std::vector<Complex> periodicHat(n), smoothHat(n);
    for (std::size_t r = 0; r < H; ++r)
        for (std::size_t q = 0; q < W; ++q) {
            const std::size_t i = at(q, r);
            const double fx = static_cast<double>(std::min(q, W - q)) / static_cast<double>(W);
            const double fy = static_cast<double>(std::min(r, H - r)) / static_cast<double>(H);
            const double gx = std::exp(-2 * kPi * kPi * sigma * sigma * fx * fx), gy = std::exp(-2 * kPi * kPi * sigma * sigma * fy * fy);
            if (q == 0 && r == 0) {
                periodicHat[i] = lHat[i];
                continue;
            }
            const double den = 2 * std::cos(2 * kPi * static_cast<double>(q) / static_cast<double>(W)) +
                               2 * std::cos(2 * kPi * static_cast<double>(r) / static_cast<double>(H)) - 4;
            periodicHat[i] = gx * gy * (lHat[i] - (rowHat[i] + columnHat[i]) / den);
            smoothHat[i] = (gx * rowHat[i] + gy * columnHat[i]) / den;
        }
    const std::vector<double> periodic = inverse(periodicHat), smooth = inverse(smoothHat);
    const double lightMean = lHat[0].real() / static_cast<double>(n);
    std::vector<double> lighting(n);
    for (std::size_t c = 0; c < n; ++c) lighting[c] = periodic[c] - lightMean + smooth[c];
    return Relit(rgb, y, lighting, keep, total);
}

// Textures 64 times as long as they are short, or longer, whose cells are
// their pixels, are worked as a few lines: against the reference, and a
// texture across as its transpose is.
TEST(Equalize, FewRowsAndColumnsMatchTheirReference) {
    struct Shape {
        std::size_t width, height;
    };
    for (const Shape shape : {Shape{320, 2}, Shape{450, 3}, Shape{256, 4}})
        for (const auto& [radius, strength] : {std::pair{10.0, 100.0}, std::pair{50.0, 60.0}, std::pair{0.5, 100.0}}) {
            const std::size_t W = shape.width, H = shape.height;
            const Linear lit = Lit(Grain(static_cast<int>(W), static_cast<int>(H), 17), Lighting::Slope);
            const Picture picture = Make(lit, Depth::U8);
            const std::vector<std::uint8_t> expected = EqualizedThin(picture.u8, W, H, radius, strength);
            std::vector<std::uint8_t> wide = picture.u8, tall(picture.u8.size());
            for (std::size_t yy = 0; yy < H; ++yy)
                for (std::size_t x = 0; x < W; ++x)
                    for (std::size_t c = 0; c < 3; ++c) tall[(x * H + yy) * 3 + c] = picture.u8[(yy * W + x) * 3 + c];
            auto equalize = [&](Image& image) { Equalize(image, {radius, strength}, 0, {}); };
            test::InPlace(wide, ChannelType::U8, W, H, 3, false, equalize);
            test::InPlace(tall, ChannelType::U8, H, W, 3, false, equalize);
            ASSERT_NE(wide, picture.u8);
            for (std::size_t i = 0; i < wide.size(); ++i) {
                const std::size_t c = i % 3, x = i / 3 % W, yy = i / 3 / W;
                ASSERT_LE(std::abs(wide[i] - expected[i]), 1) << W << " x " << H << " at radius " << radius << ", sample " << i;
                ASSERT_EQ(tall[(x * H + yy) * 3 + c], wide[i]) << W << " x " << H << " at radius " << radius << ", sample " << i;
            }
        }
}

TEST(Equalize, EdgeCasesComeOutUnchanged) {
    std::vector<std::uint8_t> one{200, 10, 30};
    test::InPlace(one, ChannelType::U8, 1, 1, 3, false, [](Image& image) { Equalize(image, {}, 0, {}); });
    EXPECT_EQ(one, (std::vector<std::uint8_t>{200, 10, 30}));
    std::vector<std::uint16_t> black(5 * 4 * 3, 0);
    test::InPlace(black, ChannelType::U16, 5, 4, 3, false, [](Image& image) { Equalize(image, {}, 0, {}); });
    EXPECT_EQ(black, std::vector<std::uint16_t>(5 * 4 * 3, 0));
    // A NaN counts as black in the lighting and stays NaN; its neighbours stay finite.
    std::vector<float> grey(6 * 6, 0.4f);
    grey[7] = std::nanf("");
    test::InPlace(grey, ChannelType::F32, 6, 6, 1, false, [](Image& image) { Equalize(image, {}, 0, {}); });
    EXPECT_TRUE(std::isnan(grey[7]));
    for (std::size_t i = 0; i < grey.size(); ++i)
        if (i != 7) {
            ASSERT_TRUE(std::isfinite(grey[i])) << i;
        }
}

}  // namespace
}  // namespace kelvane::ops
