// Half and float EXR files through the three seams: worked on at their own
// precision, values above 1 kept, the output at the input's type. The
// weighted and offset seams' outputs are the reference loops' over the
// input's values.
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include "core/Image.h"
#include "io/Image.h"
#include "ops/OffsetSeam.h"
#include "ops/WeightSeam.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/ops/OpsReference.h"

namespace kelvane::test {
namespace {

// Each case builds a three-channel picture in memory, writes it as an EXR, runs the tool on it
// with seed 7 and reads the result back. Type, channel count and brightness are checked first. For
// two of the verbs a reference loop then runs in this process over the same starting values, and
// the two results must agree to the last bit. That works only while the seed, the parameters and
// the precision given to the reference are those the tool uses.
constexpr int kWidth = 160, kHeight = 120;

// Light from 0 to 9 across the picture with a little grain.
float LightAt(int x, int y, int channel) {
    // The channel number shifts the sine by one radian, so the three channels differ. At (0, 0)
    // channel 0 the wave gives 4.5 and the grain 0; the grain adds at most 0.10.
    const double light = 4.5 + 4.5 * std::sin(x * 0.05 + channel) * std::cos(y * 0.04);
    return static_cast<float>(light + ((x * 13 + y * 7 + channel * 5) % 11) * 0.01);
}

Image HdrPicture(ChannelType type) {
    Image picture = Image::Make(kWidth, kHeight, 3, type, false);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = static_cast<std::size_t>((y * kWidth + x) * 3 + c);
                // A half is stored as its 16 bits, so it is rounded here, and the expected values
                // must be read back from the picture, not from LightAt.
                if (type == ChannelType::Half) picture.As<std::uint16_t>()[i] = ToHalf(LightAt(x, y, c));
                else picture.As<float>()[i] = LightAt(x, y, c);
            }
    return picture;
}

// Widens either type to float pixels in row order: index 161 is x = 1, y = 1. The fourth component
// is a constant 1, as the pictures have three channels.
FloatBuffer ValuesOf(const Image& picture) {
    FloatBuffer values(picture.width * picture.height);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t x = i % picture.width, y = i / picture.width;
        values[i] = {picture.Value(x, y, 0), picture.Value(x, y, 1), picture.Value(x, y, 2), 1.0f};
    }
    return values;
}

struct HdrCase {
    const char* name;
    ChannelType type;
    const char* verb;
};

class CliHdrTest : public ::testing::TestWithParam<HdrCase> {};

TEST_P(CliHdrTest, KeepsTheTypeAndTheValuesAboveOne) {
    const HdrCase& c = GetParam();
    const FloatPrecision precision = c.type == ChannelType::Half ? FloatPrecision::Half : FloatPrecision::Single;
    QTemporaryDir dir;
    const QString input = dir.filePath("hdr.exr"), output = dir.filePath("o.exr");
    const Image hdr = HdrPicture(c.type);
    ASSERT_EQ(io::WriteImage(hdr, QFile::encodeName(input).toStdString()), "");
    // No parameter is given but the seed, so the texts parsed for the references below must equal
    // the tool's defaults.
    const CliRun run = RunCli({c.verb, "--seed", "7", "-o", output, input});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    const io::ImageResult got = io::ReadImage(QFile::encodeName(output).toStdString());
    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(got.image.type, c.type);
    ASSERT_EQ(got.image.channels, 3u);
    const FloatBuffer before = ValuesOf(hdr), after = ValuesOf(got.image);
    ASSERT_EQ(after.size(), before.size());
    const float brightest = std::max_element(after.begin(), after.end(), [](const FloatPixel& a, const FloatPixel& b) {
                                return a.R < b.R;
                            })->R;
    EXPECT_GT(brightest, 8.0f) << "values above 1 kept";

    // A std::string makes the comparisons below compare text; on two char pointers == would
    // compare addresses.
    const std::string verb = c.verb;
    FloatBuffer want = before;
    const auto w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
    if (verb == "weighted") {
        Parameters params;
        ops::ReadWeightSeamParams({"32", "8", "4", "8"}, w, h, params);
        // The reference draws from the same seed as --seed 7; another seed would blend other
        // pixels.
        SeededRandom random(7);
        ReferenceWeightSeam(want, w, h, params, SeamDirection::Both, precision, random);
        // A line reaches at most Reach + Flux = 40 steps: the middle is the input's, exactly.
        int changedInside = 0, blendedAboveOne = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * kWidth + x);
                // This leaves x from 40 to 119 and y from 40 to 79, 3200 pixels that no line from
                // an edge can reach.
                const bool inside = x >= 40 && x < kWidth - 40 && y >= 40 && y < kHeight - 40;
                const bool same = after[i].R == before[i].R && after[i].G == before[i].G && after[i].B == before[i].B;
                if (inside) changedInside += !same;
                else blendedAboveOne += !same && after[i].R > 1.0f;
            }
        EXPECT_EQ(changedInside, 0);
        EXPECT_GT(blendedAboveOne, 1000) << "blends above 1 near the seams";
    } else if (verb == "offset") {
        Parameters params;
        ops::ReadOffsetSeamParams({"20", "75"}, params);
        ReferenceOffsetSeam(want, w, h, params, precision);
    } else {
        // Leaves before the comparison, because want is still the untouched input here and each
        // moved pixel would count as a difference.
        return;  // the speckle's moves are checked in the operations' tests
    }
    int differ = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
        differ += want[i].R != after[i].R || want[i].G != after[i].G || want[i].B != after[i].B;
    EXPECT_EQ(differ, 0) << "pixels that differ from the reference";
}

INSTANTIATE_TEST_SUITE_P(Files, CliHdrTest,
                         ::testing::Values(HdrCase{"HalfWeighted", ChannelType::Half, "weighted"},
                                           HdrCase{"HalfOffset", ChannelType::Half, "offset"},
                                           HdrCase{"HalfSpeckle", ChannelType::Half, "speckle"},
                                           HdrCase{"FloatWeighted", ChannelType::F32, "weighted"},
                                           HdrCase{"FloatOffset", ChannelType::F32, "offset"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace kelvane::test
