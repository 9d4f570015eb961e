// The seeded seams on 8-bit textures give, sample for sample, the pictures
// kept in fixtures/seeded: made by kelvane-cli --seed 7 before the seams
// learned to work at every depth, so any change in an 8-bit result shows
// here. The inputs are an odd-sized bitmap, RGBA, grey and grey with alpha.
#include <QFile>
#include <QTemporaryDir>

#include "io/Image.h"
#include "tests/cli/CliTestSupport.h"

namespace kelvane::test {
namespace {

// Runs kelvane-cli on a small texture with a fixed seed, reads back the picture it wrote and
// compares it with a stored one. Both pictures go through the same reader, so decoded samples are
// compared and not file bytes. Shape and sample type are checked first, then the differing samples
// are counted. The fixture's name also names the output, which gives both files the same
// extension.
struct SeededCase {
    const char* name;
    const char* input;    // below tests/
    const char* fixture;  // in cli/fixtures/seeded, named as the output
    QStringList arguments;
};

class SeededFixtureTest : public ::testing::TestWithParam<SeededCase> {};

TEST_P(SeededFixtureTest, OutputHasTheKeptSamples) {
    const SeededCase& c = GetParam();
    QTemporaryDir dir;
    const QString output = dir.filePath(c.fixture);
    // The stored pictures hold for seed 7 only; another seed here would call for all ten to be
    // made again. The row's arguments are copied because the appending changes the list. With -q a
    // successful run must leave the error stream empty.
    const CliRun run = RunCli(QStringList(c.arguments) << "--seed" << "7" << "-q" << "-o" << output << TestsPath(c.input));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    const io::ImageResult got = io::ReadImage(QFile::encodeName(output).toStdString());
    const io::ImageResult kept =
        io::ReadImage(QFile::encodeName(TestsPath(QString("cli/fixtures/seeded/") + c.fixture)).toStdString());
    ASSERT_TRUE(got.ok()) << got.error;
    ASSERT_TRUE(kept.ok()) << kept.error;
    // Equal data sizes do not prove equal shapes: 45 x 31 and 31 x 45 hold as many samples. These
    // checks do not stop the test, so one run reports every mismatch among them.
    EXPECT_EQ(got.image.width, kept.image.width);
    EXPECT_EQ(got.image.height, kept.image.height);
    EXPECT_EQ(got.image.channels, kept.image.channels);
    EXPECT_EQ(got.image.hasAlpha, kept.image.hasAlpha);
    ASSERT_EQ(got.image.type, ChannelType::U8);
    ASSERT_EQ(kept.image.type, ChannelType::U8);
    // Must stop the test on a mismatch, since the loop below indexes both buffers by the length of
    // the first.
    ASSERT_EQ(got.image.data.size(), kept.image.data.size());
    std::size_t differ = 0;
    // Each comparison adds 0 or 1, so a changed picture gives one failure with a count, not one
    // for each sample.
    for (std::size_t i = 0; i < got.image.data.size(); ++i) differ += got.image.data[i] != kept.image.data[i];
    EXPECT_EQ(differ, 0u) << "samples that differ from " << c.fixture;
}

const char* const kBrick = "x11/brick_127x64.bmp";
const char* const kRgba = "cli/fixtures/seeded/rgba_64x48.png";
const char* const kGrey = "cli/fixtures/seeded/grey_50x34.png";
const char* const kGreyAlpha = "cli/fixtures/seeded/greyalpha_45x31.png";

// A new row needs its picture in the fixtures folder under the name given here. Rows with only an
// operation leave its other options unset; the rest pin results for particular option values.
INSTANTIATE_TEST_SUITE_P(
    Textures, SeededFixtureTest,
    ::testing::Values(
        SeededCase{"brick_weighted", kBrick, "brick.weighted.bmp", {"weighted"}},
        SeededCase{"brick_speckle", kBrick, "brick.speckle.bmp", {"speckle"}},
        SeededCase{"rgba_weighted", kRgba, "rgba.weighted.png", {"weighted"}},
        SeededCase{"rgba_offset", kRgba, "rgba.offset.png", {"offset"}},
        SeededCase{"rgba_speckle", kRgba, "rgba.speckle.png", {"speckle"}},
        SeededCase{"grey_weighted", kGrey, "grey.weighted.png", {"weighted", "--seams", "horizontal", "--passes", "3"}},
        SeededCase{"grey_offset", kGrey, "grey.offset.png", {"offset", "--max-per", "35", "--dist-per", "60"}},
        SeededCase{"grey_speckle", kGrey, "grey.speckle.png", {"speckle", "--max-off", "20", "--max-try", "5"}},
        SeededCase{"greyalpha_weighted", kGreyAlpha, "greyalpha.weighted.png",
                   {"weighted", "--divisor", "9", "--reach", "5", "--flux", "3"}},
        SeededCase{"greyalpha_speckle", kGreyAlpha, "greyalpha.speckle.png", {"speckle", "--seams", "vertical"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace kelvane::test
