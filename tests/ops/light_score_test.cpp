/*
 * Checks LightScore, which scores how unevenly light is spread over a picture, against an
 * independent slow calculation. Reference blurs a luminance array in the frequency domain and
 * divides the spread of the result by its mean. One test compares with a value worked out by hand,
 * another with Reference on random pictures, and the last two cover flat or black input and
 * differing thread limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "core/Parallel.h"
#include "ops/LightScore.h"
#include "tests/support/Images.h"

namespace kelvane::ops {
namespace {

using test::ImageOf;

constexpr double kPi = std::numbers::pi;

// The figure written out plainly: the luminance blurred through a direct
// 2-D transform and back, then its standard deviation over its mean.
double Reference(const std::vector<double>& y, int w, int h) {
    // The blur scales with the shorter side: 9 x 7 gives 7 / 8 = 0.875 pixels.
    const double sigma = std::min(w, h) / 8.0;
    auto gauss = [&](int q, int n) {
        // Frequencies past the middle are negative ones folded over, so q = 7 of n = 8 counts as
        // 1/8, like q = 1. This symmetry keeps the blurred picture real.
        const double f = std::min(q, n - q) / static_cast<double>(n);
        return std::exp(-2 * kPi * kPi * sigma * sigma * f * f);
    };
    std::vector<std::complex<double>> hat(y.size());
    for (int r = 0; r < h; ++r)
        for (int q = 0; q < w; ++q) {
            std::complex<double> sum = 0;
            for (int b = 0; b < h; ++b)
                for (int a = 0; a < w; ++a)
                    sum += y[static_cast<std::size_t>(b * w + a)] * std::polar(1.0, -2 * kPi * (double(q) * a / w + double(r) * b / h));
            // The gain at q = r = 0 is 1, so the blur leaves the mean unchanged.
            hat[static_cast<std::size_t>(r * w + q)] = sum * gauss(q, w) * gauss(r, h);
        }
    std::vector<double> blurred(y.size());
    double mean = 0;
    for (int b = 0; b < h; ++b)
        for (int a = 0; a < w; ++a) {
            std::complex<double> sum = 0;
            for (int r = 0; r < h; ++r)
                for (int q = 0; q < w; ++q)
                    sum += hat[static_cast<std::size_t>(r * w + q)] * std::polar(1.0, 2 * kPi * (double(q) * a / w + double(r) * b / h));
            blurred[static_cast<std::size_t>(b * w + a)] = sum.real() / (w * h);
            mean += sum.real() / (w * h);
        }
    mean /= w * h;
    double variance = 0;
    for (double v : blurred) variance += (v - mean) * (v - mean);
    // An all-zero picture would give 0 / 0 here, so the black case is tested without this
    // function.
    return std::sqrt(variance / (w * h)) / mean;
}

TEST(LightScore, CosineExample) {
    std::vector<float> grey(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) grey[static_cast<std::size_t>(y * 8 + x)] = static_cast<float>(0.5 + 0.25 * std::cos(2 * kPi * x / 8));
    const double light = LightScore(ImageOf(grey, ChannelType::F32, 8, 8, 1));
    // Sigma is 8 / 8 = 1 and the wave's frequency 1/8, so its amplitude 0.25 shrinks by
    // exp(-0.308) = 0.735 to 0.184. A cosine's deviation is amplitude / sqrt(2) = 0.130, and over
    // the mean 0.5 that is 0.2597.
    EXPECT_NEAR(light, 0.25 * std::exp(-2 * kPi * kPi / 64) / std::sqrt(2.0) / 0.5, 1e-6);
    EXPECT_NEAR(light, 0.2597, 5e-5);
}

TEST(LightScore, MatchesThePlainTransform) {
    // Odd and even sides, 8-bit sRGB colour with alpha (left out) and 16-bit grey.
    for (const auto& [w, h] : {std::pair{9, 7}, std::pair{12, 10}, std::pair{5, 16}}) {
        std::mt19937 engine(static_cast<unsigned>(w * h));
        std::uniform_int_distribution<int> level(0, 255);
        std::vector<std::uint8_t> rgba;
        std::vector<double> luminance;
        std::vector<std::uint16_t> grey;
        std::vector<double> greyLight;
        auto decode = [](double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); };
        for (int i = 0; i < w * h; ++i) {
            const int r = level(engine), g = level(engine), b = level(engine);
            rgba.insert(rgba.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(level(engine))});
            luminance.push_back(0.2126 * decode(r / 255.0) + 0.7152 * decode(g / 255.0) + 0.0722 * decode(b / 255.0));
            grey.push_back(static_cast<std::uint16_t>(r * 257 + g));
            // Decoded from the stored value, so both sides see the same number even when the sum
            // wraps: 255 * 257 + 1 is stored as 0.
            greyLight.push_back(decode(grey.back() / 65535.0));
        }
        const auto sw = static_cast<std::size_t>(w), sh = static_cast<std::size_t>(h);
        EXPECT_NEAR(LightScore(ImageOf(rgba, ChannelType::U8, sw, sh, 4, true)), Reference(luminance, w, h), 1e-7) << w << "x" << h;
        EXPECT_NEAR(LightScore(ImageOf(grey, ChannelType::U16, sw, sh, 1)), Reference(greyLight, w, h), 1e-7) << w << "x" << h;
    }
}

TEST(LightScore, EvenAndBlackScoreNothing) {
    std::vector<std::uint8_t> even(10 * 6 * 3, 120), black(10 * 6 * 3, 0);
    EXPECT_NEAR(LightScore(ImageOf(even, ChannelType::U8, 10, 6, 3)), 0.0, 1e-12);
    // Exact, unlike the flat grey above, where rounding may leave a tiny spread: a zero mean must
    // give 0 and not NaN.
    EXPECT_EQ(LightScore(ImageOf(black, ChannelType::U8, 10, 6, 3)), 0.0);
}

TEST(LightScore, SameForAnyThreadCount) {
    std::mt19937 engine(4);
    std::uniform_int_distribution<int> level(0, 255);
    std::vector<std::uint8_t> rgb(700 * 300 * 3);
    for (auto& v : rgb) v = static_cast<std::uint8_t>(level(engine));
    const Image view = ImageOf(rgb, ChannelType::U8, 700, 300, 3);
    double one = 0, many = 0;
    {
        const ParallelLimit limit(1);
        one = LightScore(view);
    }
    {
        const ParallelLimit limit(6);
        many = LightScore(view);
    }
    // Compared exactly because floating-point sums depend on their order: partial sums split by
    // thread count could differ in the last bits.
    EXPECT_EQ(one, many);
}

}  // namespace
}  // namespace kelvane::ops
