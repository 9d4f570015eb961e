#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/Parallel.h"
#include "ops/Periodize.h"
#include "ops/SeamScore.h"
#include "tests/support/Images.h"

namespace kelvane::ops {
namespace {

// --- The decomposition written out plainly --------------------------------

// u - s for one W x H channel, with the boundary image built term by term
// and both 2-D transforms summed directly: O((W H)^2), for small sizes only.
std::vector<double> Reference(const std::vector<double>& u, int W, int H, SeamDirection seams) {
    const auto at = [W](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x); };
    std::vector<double> v(u.size(), 0.0);
    if (seams != SeamDirection::Vertical) {
        for (int x = 0; x < W; ++x) {
            const double jump = u[at(x, H - 1)] - u[at(x, 0)];
            v[at(x, 0)] += jump;
            v[at(x, H - 1)] -= jump;
        }
    }
    if (seams != SeamDirection::Horizontal) {
        for (int y = 0; y < H; ++y) {
            const double jump = u[at(W - 1, y)] - u[at(0, y)];
            v[at(0, y)] += jump;
            v[at(W - 1, y)] -= jump;
        }
    }
    const double pi = std::numbers::pi;
    const auto phase = [&](int q, int r, int x, int y) {
        return 2.0 * pi * (static_cast<double>(q) * x / W + static_cast<double>(r) * y / H);
    };
    std::vector<std::complex<double>> sHat(u.size());
    for (int r = 0; r < H; ++r) {
        for (int q = 0; q < W; ++q) {
            if (q == 0 && r == 0) continue;
            std::complex<double> sum = 0.0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) sum += v[at(x, y)] * std::polar(1.0, -phase(q, r, x, y));
            sHat[at(q, r)] = sum / (2.0 * std::cos(2.0 * pi * q / W) + 2.0 * std::cos(2.0 * pi * r / H) - 4.0);
        }
    }
    std::vector<double> p(u.size());
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            std::complex<double> sum = 0.0;
            for (int r = 0; r < H; ++r)
                for (int q = 0; q < W; ++q) sum += sHat[at(q, r)] * std::polar(1.0, phase(q, r, x, y));
            p[at(x, y)] = u[at(x, y)] - sum.real() / (static_cast<double>(W) * H);
        }
    }
    return p;
}

// An interleaved image of `channels` values per pixel.
template <class T>
struct Image {
    int width, height, channels;
    std::vector<T> values;

    // Runs fn over the values as a picture of `type`; the values keep what
    // it leaves. Returns what fn returns.
    template <class Fn>
    auto Edit(ChannelType type, Fn&& fn) {
        return test::InPlace(values, type, static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                             static_cast<std::size_t>(channels), false, fn);
    }
    std::vector<double> Channel(int c) const {
        std::vector<double> out;
        for (std::size_t i = static_cast<std::size_t>(c); i < values.size(); i += static_cast<std::size_t>(channels))
            out.push_back(static_cast<double>(values[i]));
        return out;
    }
};

template <class T>
Image<T> RandomImage(int width, int height, int channels, int top, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> level(0, top);
    Image<T> image{width, height, channels, {}};
    image.values.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels));
    for (T& value : image.values) value = static_cast<T>(level(engine));
    return image;
}

// --- Against the reference ---------------------------------------------------

struct ShapeCase {
    const char* name;
    int width, height;
    SeamDirection seams;
    enum Content { Random, Constant, Periodic } content;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class PeriodizeShapes : public testing::TestWithParam<ShapeCase> {};

// Channel c of pixel (x, y) for each kind of content.
Image<std::uint8_t> MakeContent(const ShapeCase& c) {
    Image<std::uint8_t> image = RandomImage<std::uint8_t>(c.width, c.height, 3, 255, 17);
    if (c.content == ShapeCase::Constant)
        for (std::size_t i = 0; i < image.values.size(); ++i) image.values[i] = static_cast<std::uint8_t>(40 + 70 * (i % 3));
    if (c.content == ShapeCase::Periodic) {
        // A sum of whole periods across both sides: smooth where it wraps.
        const double pi = std::numbers::pi;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    image.values[static_cast<std::size_t>((y * c.width + x) * 3 + ch)] = static_cast<std::uint8_t>(std::lround(
                        128 + 60 * std::sin(2 * pi * x / c.width + ch) + 50 * std::cos(2 * pi * 2 * y / c.height)));
    }
    return image;
}

TEST_P(PeriodizeShapes, EightBitMatchesThePlainTransformWithinOneLevel) {
    const ShapeCase& c = GetParam();
    Image<std::uint8_t> image = MakeContent(c);
    const Image<std::uint8_t> before = image;
    image.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, c.seams, 0, {}); });
    for (int ch = 0; ch < 3; ++ch) {
        const std::vector<double> expected = Reference(before.Channel(ch), c.width, c.height, c.seams);
        const std::vector<double> got = image.Channel(ch);
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_LE(std::fabs(got[i] - std::clamp(expected[i], 0.0, 255.0)), 1.0)
                << "channel " << ch << " pixel " << i << ": reference " << expected[i];
    }
}

TEST_P(PeriodizeShapes, FloatMatchesThePlainTransformClosely) {
    const ShapeCase& c = GetParam();
    const Image<std::uint8_t> bytes = MakeContent(c);
    Image<float> image{c.width, c.height, 3, std::vector<float>(bytes.values.begin(), bytes.values.end())};
    image.Edit(ChannelType::F32, [&](kelvane::Image& picture) { return Periodize(picture, c.seams, 0, {}); });
    for (int ch = 0; ch < 3; ++ch) {
        const std::vector<double> expected = Reference(bytes.Channel(ch), c.width, c.height, c.seams);
        const std::vector<double> got = image.Channel(ch);
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-3) << "channel " << ch << " pixel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PeriodizeShapes,
    testing::Values(ShapeCase{"Random8x6", 8, 6, SeamDirection::Both, ShapeCase::Random},
                    ShapeCase{"Random8x6Vertical", 8, 6, SeamDirection::Vertical, ShapeCase::Random},
                    ShapeCase{"Random8x6Horizontal", 8, 6, SeamDirection::Horizontal, ShapeCase::Random},
                    ShapeCase{"Odd7x5", 7, 5, SeamDirection::Both, ShapeCase::Random},
                    ShapeCase{"Odd13x11", 13, 11, SeamDirection::Both, ShapeCase::Random},
                    ShapeCase{"Wide20x3", 20, 3, SeamDirection::Both, ShapeCase::Random},
                    ShapeCase{"OneRow1x9", 9, 1, SeamDirection::Both, ShapeCase::Random},
                    ShapeCase{"OneColumn1x9", 1, 9, SeamDirection::Both, ShapeCase::Random},
                    ShapeCase{"OneColumn1x16Horizontal", 1, 16, SeamDirection::Horizontal, ShapeCase::Random},
                    ShapeCase{"OnePixel", 1, 1, SeamDirection::Both, ShapeCase::Random},
                    ShapeCase{"Two2x2", 2, 2, SeamDirection::Both, ShapeCase::Random},
                    ShapeCase{"Constant9x6", 9, 6, SeamDirection::Both, ShapeCase::Constant},
                    ShapeCase{"AlreadyPeriodic12x8", 12, 8, SeamDirection::Both, ShapeCase::Periodic},
                    ShapeCase{"Larger33x24", 33, 24, SeamDirection::Both, ShapeCase::Random}),
    [](const testing::TestParamInfo<ShapeCase>& row) { return std::string(row.param.name); });

// --- The worked example --------------------------------------------------------

TEST(Periodize, FourPixelRampExample) {
    std::vector<std::uint8_t> grey{0, 10, 20, 30};
    test::InPlace(grey, ChannelType::U8, 4, 1, 1, false, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 1, {}); });
    EXPECT_EQ(grey, (std::vector<std::uint8_t>{11, 14, 16, 19}));

    std::vector<float> exact{0, 10, 20, 30};
    test::InPlace(exact, ChannelType::F32, 4, 1, 1, false, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 1, {}); });
    const std::vector<float> expected{11.25f, 13.75f, 16.25f, 18.75f};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(exact[i], expected[i], 1e-5) << i;
}

// --- What it must keep and remove ----------------------------------------------

TEST(Periodize, EqualOppositeEdgesComeOutUnchanged) {
    // First column equals the last and first row equals the last: v is zero.
    Image<std::uint8_t> image = RandomImage<std::uint8_t>(11, 7, 3, 255, 5);
    const auto px = [&](int x, int y, int c) -> std::uint8_t& {
        return image.values[static_cast<std::size_t>((y * 11 + x) * 3 + c)];
    };
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < 7; ++y) px(10, y, c) = px(0, y, c);
        for (int x = 0; x < 11; ++x) px(x, 6, c) = px(x, 0, c);
    }
    const std::vector<std::uint8_t> before = image.values;
    image.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 0, {}); });
    EXPECT_EQ(image.values, before);
}

// A strong seam both ways: a diagonal ramp under grain, 8-bit RGB (held to
// 0 .. 255 where a large ramp would leave it).
Image<std::uint8_t> RampWithGrain(int width, int height) {
    std::mt19937 engine(3);
    std::uniform_int_distribution<int> grain(-12, 12);
    Image<std::uint8_t> image{width, height, 3, {}};
    const auto put = [&](int v) { image.values.push_back(static_cast<std::uint8_t>(std::clamp(v, 0, 255))); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            put(20 + 2 * x + y + grain(engine));
            put(200 - x - 2 * y + grain(engine));
            put(60 + x + grain(engine));
        }
    }
    return image;
}

SeamScore ScoreOf(const Image<std::uint8_t>& image) {
    return ScoreSeams(test::ImageOf(image.values, ChannelType::U8, static_cast<std::size_t>(image.width),
                                    static_cast<std::size_t>(image.height), 3));
}

TEST(Periodize, WrapAroundStepsNoLargerThanInnerSteps) {
    Image<std::uint8_t> image = RampWithGrain(64, 48);
    const SeamScore before = ScoreOf(image);
    ASSERT_GT(before.Vertical, 3.0);
    ASSERT_GT(before.Horizontal, 3.0);
    std::vector<std::string> captions;
    image.Edit(ChannelType::U8, [&](kelvane::Image& picture) {
        return Periodize(picture, SeamDirection::Both, 0, [&](std::string_view c) { captions.emplace_back(c); });
    });
    const SeamScore after = ScoreOf(image);
    EXPECT_LE(after.Vertical, 1.0);
    EXPECT_LE(after.Horizontal, 1.0);
    EXPECT_EQ(captions, (std::vector<std::string>{"Kelvane - Periodizing", "Kelvane"}));
}

TEST(Periodize, OneDirectionLeavesTheOtherJumpAlone) {
    // Columns differ but every column is constant: only a left-right jump.
    // Vertical removes it as Both does; Horizontal finds nothing to remove.
    Image<std::uint8_t> columns{16, 12, 1, {}};
    Image<std::uint8_t> rows{12, 16, 1, {}};
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) columns.values.push_back(static_cast<std::uint8_t>(30 + 10 * x + (x * 7) % 5));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 12; ++x) rows.values.push_back(static_cast<std::uint8_t>(30 + 10 * y + (y * 7) % 5));

    for (auto [image, along, across] : {std::tuple{&columns, SeamDirection::Vertical, SeamDirection::Horizontal},
                                        std::tuple{&rows, SeamDirection::Horizontal, SeamDirection::Vertical}}) {
        Image<std::uint8_t> both = *image, one = *image, other = *image;
        both.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 0, {}); });
        one.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, along, 0, {}); });
        other.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, across, 0, {}); });
        EXPECT_NE(both.values, image->values);
        EXPECT_EQ(one.values, both.values);
        EXPECT_EQ(other.values, image->values);
    }
}

TEST(Periodize, SixteenBitClampsAndFloatDoesNot) {
    // The left column alternates white and black beside a white right
    // column: the correction, smooth along the column, lifts the white
    // pixels there past the top. The inverted texture goes below 0.
    const int w = 6, h = 4;
    for (bool inverted : {false, true}) {
        std::vector<double> u;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double level = x == 0 ? (y % 2 == 0 ? 65535.0 : 0.0) : x == w - 1 ? 65535.0 : 40000.0;
                u.push_back(inverted ? 65535.0 - level : level);
            }
        const std::vector<double> expected = Reference(u, w, h, SeamDirection::Both);
        if (inverted)
            ASSERT_LT(*std::min_element(expected.begin(), expected.end()), -0.5);
        else
            ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 65535.5);

        std::vector<std::uint16_t> wide(u.begin(), u.end());
        test::InPlace(wide, ChannelType::U16, w, h, 1, false, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 0, {}); });
        std::vector<float> real(u.begin(), u.end());
        test::InPlace(real, ChannelType::F32, w, h, 1, false, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 0, {}); });
        for (std::size_t i = 0; i < u.size(); ++i) {
            EXPECT_LE(std::fabs(wide[i] - std::clamp(expected[i], 0.0, 65535.0)), 1.0) << i;
            if (expected[i] > 65536.0 || expected[i] < -1.0) {
                EXPECT_EQ(wide[i], expected[i] > 0 ? 65535 : 0) << i;
            }
            EXPECT_NEAR(real[i], expected[i], 0.02) << i;
        }
    }
}

TEST(Periodize, FloatChannelWithNaNOnItsBorderIsLeftAlone) {
    // Channel 0 has NaN in a corner and stays as it was; channel 1 is
    // periodized as on its own.
    Image<float> image{5, 4, 2, {}};
    for (int i = 0; i < 20; ++i) {
        image.values.push_back(static_cast<float>(i));
        image.values.push_back(static_cast<float>(3 * i % 7));
    }
    image.values[0] = std::numeric_limits<float>::quiet_NaN();
    const Image<float> before = image;
    image.Edit(ChannelType::F32, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 0, {}); });
    EXPECT_TRUE(std::isnan(image.values[0]));
    const std::vector<double> expected = Reference(before.Channel(1), 5, 4, SeamDirection::Both);
    for (std::size_t i = 0; i < 20; ++i) {
        if (i > 0) {
            EXPECT_EQ(image.values[2 * i], before.values[2 * i]) << i;
        }
        EXPECT_NEAR(image.values[2 * i + 1], expected[i], 1e-4) << i;
    }
}

// --- Thin textures --------------------------------------------------------------

// One line of n values periodized along its length is u minus the ramp of
// zero mean that carries the jump back: s(i) = jump (i - (n - 1) / 2) / n,
// where jump = u(n - 1) - u(0) (the second difference of s is the jump at
// one end and minus it at the other).
std::vector<double> LineReference(const std::vector<double>& u) {
    const double n = static_cast<double>(u.size());
    const double jump = u.back() - u.front();
    std::vector<double> p(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) p[i] = u[i] - jump * (static_cast<double>(i) - (n - 1.0) / 2.0) / n;
    return p;
}

struct LineCase {
    const char* name;
    int width, height;  // one of them 1
    SeamDirection seams;
};

class PeriodizeLines : public testing::TestWithParam<LineCase> {};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// Long enough to be solved in one band whose row is inverted in place (a
// row), or in bands taller than 16 rows (a column).
TEST_P(PeriodizeLines, MatchTheRampThatCarriesTheJump) {
    const LineCase& c = GetParam();
    const Image<std::uint8_t> bytes = RandomImage<std::uint8_t>(c.width, c.height, 2, 255, 29);
    Image<std::uint8_t> image = bytes;
    image.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, c.seams, 0, {}); });
    Image<float> exact{c.width, c.height, 2, std::vector<float>(bytes.values.begin(), bytes.values.end())};
    exact.Edit(ChannelType::F32, [&](kelvane::Image& picture) { return Periodize(picture, c.seams, 0, {}); });
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<double> expected = LineReference(bytes.Channel(ch));
        const std::vector<double> got = image.Channel(ch), real = exact.Channel(ch);
        ASSERT_NE(expected.front(), bytes.Channel(ch).front());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_LE(std::fabs(got[i] - std::clamp(expected[i], 0.0, 255.0)), 1.0) << "channel " << ch << " pixel " << i;
            ASSERT_NEAR(real[i], expected[i], 1e-4) << "channel " << ch << " pixel " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Long, PeriodizeLines,
    testing::Values(LineCase{"Row300000", 300000, 1, SeamDirection::Both},
                    LineCase{"Row300001Vertical", 300001, 1, SeamDirection::Vertical},
                    LineCase{"Column70001", 1, 70001, SeamDirection::Both},
                    LineCase{"Column131072Horizontal", 1, 131072, SeamDirection::Horizontal}),
    [](const testing::TestParamInfo<LineCase>& row) { return std::string(row.param.name); });

// u - s for a W x H channel whose rows are few (H small), in long double and
// by other means than the operation's: the transform along y summed
// directly, then for each frequency r the periodic system along x,
// s(x - 1) + s(x + 1) - (2 + 4 sin^2(pi r / H)) s(x) = v^_r(x), solved
// directly (a tridiagonal elimination with the corner terms taken back out
// by Sherman-Morrison), and the transform back summed directly. For r = 0
// the system is singular: its v^ is the column jumps' sum J at x = 0 and -J
// at x = W - 1, and its solution of zero mean the ramp J (x - (W - 1) / 2) / W.
std::vector<double> FewRowsReference(const std::vector<double>& u, std::size_t W, std::size_t H, SeamDirection seams) {
    using Real = long double;
    using Complex = std::complex<Real>;
    const Real pi = std::numbers::pi_v<Real>;
    std::vector<Real> v(u.size(), 0.0L);
    for (std::size_t x = 0; x < W && seams != SeamDirection::Vertical; ++x) {
        const Real jump = static_cast<Real>(u[(H - 1) * W + x]) - static_cast<Real>(u[x]);
        v[x] += jump;
        v[(H - 1) * W + x] -= jump;
    }
    for (std::size_t y = 0; y < H && seams != SeamDirection::Horizontal; ++y) {
        const Real jump = static_cast<Real>(u[y * W + W - 1]) - static_cast<Real>(u[y * W]);
        v[y * W] += jump;
        v[y * W + W - 1] -= jump;
    }
    std::vector<Complex> turn(H);  // e^{-2 pi i m / H}
    for (std::size_t m = 0; m < H; ++m) turn[m] = std::polar(1.0L, -2 * pi * static_cast<Real>(m) / static_cast<Real>(H));
    std::vector<std::vector<Complex>> s(H, std::vector<Complex>(W));
    std::vector<Complex> f(W), z(W), corner(W);
    std::vector<Real> diagonal(W), upper(W);
    // Solves s(x - 1) + c s(x) + s(x + 1) = rhs(x), x = 0 .. W - 1 taken
    // around, for |c| > 2, into `out`.
    auto cyclic = [&](Real c, const std::vector<Complex>& rhs, std::vector<Complex>& out) {
        const Real gamma = -c;
        auto tridiagonal = [&](const std::vector<Complex>& r, std::vector<Complex>& x) {
            // Thomas elimination with the diagonal c - gamma at 0 and c - 1 / gamma at W - 1.
            for (std::size_t i = 0; i < W; ++i) {
                const Real b = i == 0 ? c - gamma : i + 1 == W ? c - 1.0L / gamma : c;
                const Real m = i == 0 ? b : b - upper[i - 1];
                diagonal[i] = m;
                upper[i] = 1.0L / m;
                x[i] = (r[i] - (i == 0 ? Complex(0) : x[i - 1])) / m;
            }
            for (std::size_t i = W - 1; i-- > 0;) x[i] -= upper[i] * x[i + 1];
        };
        tridiagonal(rhs, out);
        std::fill(corner.begin(), corner.end(), Complex(0));
        corner[0] = gamma;
        corner[W - 1] = 1.0L;
        tridiagonal(corner, z);
        const Complex factor = (out[0] + out[W - 1] / gamma) / (1.0L + z[0] + z[W - 1] / gamma);
        for (std::size_t i = 0; i < W; ++i) out[i] -= factor * z[i];
    };
    for (std::size_t r = 0; r < H; ++r) {
        for (std::size_t x = 0; x < W; ++x) {
            Complex sum = 0;
            for (std::size_t y = 0; y < H; ++y) sum += v[y * W + x] * turn[r * y % H];
            f[x] = sum;
        }
        if (r == 0) {
            const Real jump = f[0].real();
            for (std::size_t x = 0; x < W; ++x)
                s[0][x] = jump * (static_cast<Real>(x) - static_cast<Real>(W - 1) / 2) / static_cast<Real>(W);
            continue;
        }
        const Real sine = std::sin(pi * static_cast<Real>(r) / static_cast<Real>(H));
        cyclic(-(2 + 4 * sine * sine), f, s[r]);
    }
    std::vector<double> p(u.size());
    for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = 0; x < W; ++x) {
            Complex sum = 0;
            for (std::size_t r = 0; r < H; ++r) sum += s[r][x] * std::conj(turn[r * y % H]);
            p[y * W + x] = static_cast<double>(static_cast<Real>(u[y * W + x]) - sum.real() / static_cast<Real>(H));
        }
    return p;
}

// The channel transposed: W x H values to H x W.
std::vector<double> Transpose(const std::vector<double>& values, std::size_t W, std::size_t H) {
    std::vector<double> out(values.size());
    for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = 0; x < W; ++x) out[x * H + y] = values[y * W + x];
    return out;
}

struct ThinCase {
    const char* name;
    int width, height;
    SeamDirection seams;
};

void PrintTo(const ThinCase& c, std::ostream* out) { *out << c.name; }

class PeriodizeThin : public testing::TestWithParam<ThinCase> {};

// Textures of a few rows of over 131072 pixels, solved as their transposes,
// and of a few columns of over 65536 rows, whose bands' states are joined
// from every band's own part: the float result is the exact one to float's
// precision, and the 8-bit result the exact one rounded.
TEST_P(PeriodizeThin, MatchTheExactSolutionOfTheirFewRows) {
    const ThinCase& c = GetParam();
    const auto W = static_cast<std::size_t>(c.width), H = static_cast<std::size_t>(c.height);
    const bool wide = W > H;
    const Image<std::uint8_t> bytes = RandomImage<std::uint8_t>(c.width, c.height, 2, 255, 41);
    Image<std::uint8_t> image = bytes;
    image.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, c.seams, 0, {}); });
    Image<float> exact{c.width, c.height, 2, std::vector<float>(bytes.values.begin(), bytes.values.end())};
    exact.Edit(ChannelType::F32, [&](kelvane::Image& picture) { return Periodize(picture, c.seams, 0, {}); });
    const SeamDirection across = c.seams == SeamDirection::Both       ? c.seams
                                 : c.seams == SeamDirection::Vertical ? SeamDirection::Horizontal
                                                                      : SeamDirection::Vertical;
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<double> expected =
            wide ? FewRowsReference(bytes.Channel(ch), W, H, c.seams)
                 : Transpose(FewRowsReference(Transpose(bytes.Channel(ch), W, H), H, W, across), H, W);
        const std::vector<double> got = image.Channel(ch), real = exact.Channel(ch);
        ASSERT_NE(got, bytes.Channel(ch));
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_LE(std::fabs(got[i] - std::clamp(expected[i], 0.0, 255.0)), 0.5 + 1e-6)
                << "channel " << ch << " pixel " << i << ": exact " << expected[i];
            ASSERT_NEAR(real[i], expected[i], 1e-4) << "channel " << ch << " pixel " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    FewLines, PeriodizeThin,
    testing::Values(ThinCase{"Rows140001x3", 140001, 3, SeamDirection::Both},
                    ThinCase{"Rows131072x2", 131072, 2, SeamDirection::Both},
                    ThinCase{"Rows140000x5Vertical", 140000, 5, SeamDirection::Vertical},
                    ThinCase{"Rows140000x4Horizontal", 140000, 4, SeamDirection::Horizontal},
                    ThinCase{"Row140000", 140000, 1, SeamDirection::Both},
                    ThinCase{"Columns2x131072", 2, 131072, SeamDirection::Both},
                    ThinCase{"Columns5x70001Horizontal", 5, 70001, SeamDirection::Horizontal}),
    [](const testing::TestParamInfo<ThinCase>& row) { return std::string(row.param.name); });

// A wide thin texture and its transpose are solved alike: each result is
// the other's transposed, byte for byte.
TEST(Periodize, ThinTextureAndItsTransposeAgree) {
    const std::size_t W = 140001, H = 3;
    const Image<std::uint8_t> wide = RandomImage<std::uint8_t>(static_cast<int>(W), static_cast<int>(H), 1, 255, 43);
    Image<std::uint8_t> tall{static_cast<int>(H), static_cast<int>(W), 1, {}};
    for (double value : Transpose(wide.Channel(0), W, H)) tall.values.push_back(static_cast<std::uint8_t>(value));
    Image<std::uint8_t> wideDone = wide, tallDone = tall;
    wideDone.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Vertical, 0, {}); });
    tallDone.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Horizontal, 0, {}); });
    ASSERT_NE(wideDone.values, wide.values);
    EXPECT_EQ(Transpose(wideDone.Channel(0), W, H), tallDone.Channel(0));
}

TEST(Periodize, OneRowFloatWithNaNAnywhereIsLeftAlone) {
    // Every pixel of one row is on its border.
    std::vector<float> row{1, 2, std::numeric_limits<float>::quiet_NaN(), 4, 9};
    const std::vector<float> before = row;
    test::InPlace(row, ChannelType::F32, 5, 1, 1, false, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 0, {}); });
    EXPECT_EQ(row[0], 1.0f);
    EXPECT_TRUE(std::isnan(row[2]));
    EXPECT_EQ(row[4], 9.0f);
}

// Periodizes `source` with each thread count: every run changes it, and all
// give the first run's bytes.
void ExpectSameBytesForThreadCounts(const Image<std::uint8_t>& source, std::initializer_list<unsigned> counts) {
    std::vector<std::uint8_t> first;
    for (unsigned threads : counts) {
        Image<std::uint8_t> image = source;
        image.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, threads, {}); });
        if (first.empty()) {
            first = image.values;
            EXPECT_NE(first, source.values);
        } else {
            EXPECT_EQ(image.values, first) << threads << " threads";
        }
    }
}

TEST(Periodize, NarrowTallTextureSameBytesForAnyThreadCount) {
    // 3 x 90001 is cut into bands of 22 rows, each started from its states.
    ExpectSameBytesForThreadCounts(RandomImage<std::uint8_t>(3, 90001, 3, 255, 31), {1u, 4u, 7u});
}

TEST(Periodize, WideThinTextureSameBytesForAnyThreadCount) {
    // Solved as its transpose: 4 x 140001 in bands of 35 rows.
    ExpectSameBytesForThreadCounts(RandomImage<std::uint8_t>(140001, 4, 3, 255, 37), {1u, 5u, 8u});
}

// --- Determinism -------------------------------------------------------------

TEST(Periodize, SameBytesForAnyThreadCountAndRun) {
    const Image<std::uint8_t> source = RandomImage<std::uint8_t>(301, 257, 3, 255, 23);
    ExpectSameBytesForThreadCounts(source, {1u, 2u, 8u, 8u, 3u});
    // Float keeps every bit of the difference, so it shows the least change.
    const std::vector<float> start(source.values.begin(), source.values.end());
    std::vector<float> one = start, eight = start;
    test::InPlace(one, ChannelType::F32, 301, 257, 3, false, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 1, {}); });
    test::InPlace(eight, ChannelType::F32, 301, 257, 3, false, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 8, {}); });
    EXPECT_EQ(one, eight);
}

// Threads = 0 takes the calling thread's ParallelLimit: the bytes are the
// same under any limit.
TEST(Periodize, SameUnderAnyParallelLimit) {
    const Image<std::uint8_t> source = RampWithGrain(133, 71);
    Image<std::uint8_t> one = source, eight = source, all = source;
    const auto periodize = [](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 0, {}); };
    {
        const ParallelLimit limit(1);
        one.Edit(ChannelType::U8, periodize);
    }
    {
        const ParallelLimit limit(8);
        eight.Edit(ChannelType::U8, periodize);
    }
    all.Edit(ChannelType::U8, periodize);
    ASSERT_NE(one.values, source.values);
    EXPECT_EQ(one.values, eight.values);
    EXPECT_EQ(one.values, all.values);
}

// A run stops on its cancel flag: a flag never set changes nothing, one set
// while the first caption shows stops before any pixel is written, without
// the closing caption.
TEST(Periodize, StopsOnItsFlag) {
    const Image<std::uint8_t> source = RampWithGrain(40, 30);
    Image<std::uint8_t> plain = source, unset = source, stopped = source;
    CancelFlag never = false, flag = false;
    EXPECT_TRUE(plain.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 0, {}); }));
    EXPECT_TRUE(unset.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 0, {}, &never); }));
    EXPECT_EQ(unset.values, plain.values);
    ASSERT_NE(plain.values, source.values);

    std::vector<std::string> captions;
    const CaptionFn stop = [&](std::string_view c) {
        captions.emplace_back(c);
        flag = true;
    };
    EXPECT_FALSE(stopped.Edit(ChannelType::U8, [&](kelvane::Image& picture) { return Periodize(picture, SeamDirection::Both, 0, stop, &flag); }));
    EXPECT_EQ(captions, std::vector<std::string>{"Kelvane - Periodizing"});
    EXPECT_EQ(stopped.values, source.values);
}

TEST(Periodize, EmptyPictureIsLeftAlone) {
    int calls = 0;
    kelvane::Image empty;
    EXPECT_TRUE(Periodize(empty, SeamDirection::Both, 0, [&](std::string_view) { ++calls; }));
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kelvane::ops
