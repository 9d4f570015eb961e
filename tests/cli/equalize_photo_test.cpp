// Equalize on real photographed ground textures from Debian's game data
// (extremetuxracer-data's terrains, GPL-2+), where they are installed.

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/Image.h"
#include "ops/Equalize.h"
#include "ops/LightScore.h"
#include "ops/Periodize.h"
#include "ops/SeamScore.h"

namespace kelvane::ops {
namespace {

constexpr const char* kTerrains = "/usr/share/games/etr/terrains";

double Decode(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

// Linear luminance of an 8-bit RGB picture.
std::vector<double> Luminance(const Image& rgb) {
    std::vector<double> y;
    const auto s = rgb.As<std::uint8_t>();
    for (std::size_t p = 0; p < rgb.width * rgb.height; ++p) {
        const std::uint8_t* px = &s[p * rgb.channels];
        y.push_back(0.2126 * Decode(px[0] / 255.0) + 0.7152 * Decode(px[1] / 255.0) + 0.0722 * Decode(px[2] / 255.0));
    }
    return y;
}

// The standard deviation of y less its blur at sigma, the blur a wrapping
// Gaussian applied along rows and then columns.
double DetailSpread(const std::vector<double>& y, int w, int h, double sigma) {
    const int reach = static_cast<int>(std::ceil(4 * sigma));
    std::vector<double> kernel;
    double sum = 0;
    for (int d = -reach; d <= reach; ++d) kernel.push_back(std::exp(-d * d / (2 * sigma * sigma))), sum += kernel.back();
    for (double& k : kernel) k /= sum;
    auto at = [](int i, int n) { return static_cast<std::size_t>(((i % n) + n) % n); };
    std::vector<double> rows(y.size()), blur(y.size());
    for (int b = 0; b < h; ++b)
        for (int a = 0; a < w; ++a) {
            double v = 0;
            for (int d = -reach; d <= reach; ++d) v += kernel[static_cast<std::size_t>(d + reach)] * y[static_cast<std::size_t>(b) * static_cast<std::size_t>(w) + at(a + d, w)];
            rows[static_cast<std::size_t>(b * w + a)] = v;
        }
    for (int b = 0; b < h; ++b)
        for (int a = 0; a < w; ++a) {
            double v = 0;
            for (int d = -reach; d <= reach; ++d) v += kernel[static_cast<std::size_t>(d + reach)] * rows[at(b + d, h) * static_cast<std::size_t>(w) + static_cast<std::size_t>(a)];
            blur[static_cast<std::size_t>(b * w + a)] = v;
        }
    double mean = 0, square = 0;
    for (std::size_t i = 0; i < y.size(); ++i) mean += y[i] - blur[i];
    mean /= static_cast<double>(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) square += (y[i] - blur[i] - mean) * (y[i] - blur[i] - mean);
    return std::sqrt(square / static_cast<double>(y.size()));
}

// Photographs of one material each (soil, grass, sand, stone, snow), where
// what varies over the whole picture is mostly light, not things in it.
// The seam of the periodized texture moves with the gain at the wrap
// against the gain where the texture's strongest steps are: within 2 %
// for most, within 5 % where the lighting is strongest.
struct Photo {
    const char* name;
    double seamKept;
};
constexpr Photo kPhotos[] = {
    {"dirt01.png", 0.02},  {"grass01.png", 0.05}, {"grass02.png", 0.02}, {"mud01.png", 0.02},
    {"pebbles01.png", 0.02}, {"rock02.png", 0.02}, {"rock03.png", 0.02}, {"rock04.png", 0.02},
    {"rock06.png", 0.05},  {"rock07.png", 0.02},  {"sand01.png", 0.05},  {"snow03.png", 0.02},
};

double Seam(const Image& p) {
    const SeamScore s = ScoreSeams(p);
    return std::max(s.Vertical, s.Horizontal);
}

TEST(EqualizePhotos, TerrainTexturesLoseTheirLightingAndKeepTheirDetail) {
    if (!QDir(kTerrains).exists()) GTEST_SKIP() << "no photo textures in " << kTerrains << " (apt-get install extremetuxracer-data)";
    const double radius = kRadiusDefault;
    for (const Photo& photo : kPhotos) {
        const QString name = photo.name;
        io::ImageResult read = io::ReadImage((QString(kTerrains) + "/" + name).toStdString());
        ASSERT_TRUE(read.ok()) << read.error;
        Image before = read.image.type == ChannelType::U8 ? read.image : Converted(read.image, ChannelType::U8);
        ASSERT_EQ(before.ColourChannels(), 3u) << photo.name;
        Image after = before;
        Equalize(after, {radius, 100}, 0, {});
        const int w = static_cast<int>(before.width), h = static_cast<int>(before.height);
        const double sigma = radius / 100 * std::min(w, h);
        const double lightBefore = LightScore(before), lightAfter = LightScore(after);
        const double detail = DetailSpread(Luminance(after), w, h, sigma) / DetailSpread(Luminance(before), w, h, sigma);
        std::size_t newlyClipped = 0;
        double shift = 0;
        const auto b = before.As<std::uint8_t>(), a = after.As<std::uint8_t>();
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (i % before.channels == 3) continue;  // alpha
            if ((a[i] == 255 && b[i] != 255) || (a[i] == 0 && b[i] != 0)) ++newlyClipped;
            shift += (a[i] - b[i]) / 255.0;
        }
        shift /= static_cast<double>(b.size() / before.channels * 3);
        // Made periodic first: the seam stays as it is.
        Image periodic = before;
        Periodize(periodic, SeamDirection::Both, 0, {});
        Image periodicAfter = periodic;
        Equalize(periodicAfter, {radius, 100}, 0, {});
        const double seamKept = Seam(periodicAfter) / Seam(periodic);
        std::printf("%-14s light %.4f -> %.4f (%.2f)  detail %.3f  mean %+.4f  seam %.3f\n",
                    name.toStdString().c_str(), lightBefore, lightAfter, lightAfter / lightBefore, detail, shift, seamKept);
        EXPECT_LE(lightAfter, lightBefore / 3) << name.toStdString();
        EXPECT_NEAR(detail, 1.0, 0.05) << name.toStdString();
        EXPECT_EQ(newlyClipped, 0u) << name.toStdString();
        EXPECT_LE(std::fabs(shift), 0.005) << name.toStdString();
        EXPECT_NEAR(seamKept, 1.0, photo.seamKept) << name.toStdString();
    }
}

}  // namespace
}  // namespace kelvane::ops
