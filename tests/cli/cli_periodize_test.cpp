// kelvane-cli periodize end to end: the same bytes whatever -j and from run
// to run, 16-bit pictures kept at 16 bits, and the seams it removes gone by
// the seam score while the one it is told to leave stays.

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "io/Image.h"
#include "ops/Periodize.h"
#include "tests/cli/CliTestSupport.h"

namespace kelvane::test {
namespace {

// A ramp across both seams under a little grain: small steps inside and a
// jump of about 190 at each wrap.
QImage Ramp(int width, int height) {
    return MakePicture(width, height, [](int x, int y) {
        const auto v = static_cast<ColourRef>(30 + 3 * x + (y * 7 + x * 3) % 5);
        const auto u = static_cast<ColourRef>(30 + 3 * y + (x * 5 + y) % 4);
        return v | u << 8 | ((v + u) / 2) << 16;
    });
}

std::filesystem::path PathOf(const QString& path) { return std::filesystem::path(path.toStdString()); }

TEST(CliPeriodize, SameBytesForAnyJobsAndRun) {
    QTemporaryDir dir;
    QStringList inputs;
    const std::pair<int, int> sizes[] = {{64, 64}, {37, 23}, {1, 9}, {50, 1}, {128, 96}};
    for (int i = 0; i < 5; ++i) {
        const QString name = dir.filePath(QStringLiteral("tex%1.%2").arg(i).arg(i % 2 ? "png" : "bmp"));
        ASSERT_TRUE(Ramp(sizes[i].first, sizes[i].second).save(name));
        inputs << name;
    }
    const QString deep = dir.filePath("deep.png");
    ASSERT_TRUE(Ramp(45, 31).convertToFormat(QImage::Format_RGBX64).save(deep));
    inputs << deep;

    const char* runs[][2] = {{"1", "one"}, {"8", "eight"}, {"1", "again"}};
    for (const auto& [jobs, folder] : runs) {
        QDir(dir.path()).mkdir(folder);
        const CliRun run = RunCli(QStringList{"periodize", "-j", jobs, "-o", dir.filePath(folder)} << inputs);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    const QStringList names = FolderEntries(dir.filePath("one"));
    ASSERT_EQ(names.size(), inputs.size());
    for (const QString& name : names) {
        const QByteArray bytes = FileBytes(dir.filePath("one/" + name));
        ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
        EXPECT_NE(bytes, FileBytes(dir.filePath(name))) << name.toStdString() << " changed";
        EXPECT_EQ(FileBytes(dir.filePath("eight/" + name)), bytes) << name.toStdString();
        EXPECT_EQ(FileBytes(dir.filePath("again/" + name)), bytes) << name.toStdString();
    }
}

// 16 bits in, 16 bits out, with the values the operation gives at 16 bits
// (not an 8-bit result widened).
TEST(CliPeriodize, SixteenBitPngStaysSixteenBit) {
    QTemporaryDir dir;
    QImage deep(40, 30, QImage::Format_RGBX64);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            deep.setPixelColor(x, y, QColor::fromRgba64(static_cast<quint16>(5000 + 1201 * x + 37 * (y % 3)),
                                                        static_cast<quint16>(9000 + 1709 * y + 11 * (x % 5)),
                                                        static_cast<quint16>(20000 + 613 * (x + y))));
    const QString in = dir.filePath("deep.png"), out = dir.filePath("out.png");
    ASSERT_TRUE(deep.save(in));
    const CliRun run = RunCli({"periodize", "-o", out, in});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    io::ImageResult expected = io::ReadImage(PathOf(in));
    ASSERT_TRUE(expected.ok()) << expected.error;
    ASSERT_EQ(expected.image.type, ChannelType::U16);
    Image& e = expected.image;
    ops::Periodize(e, SeamDirection::Both, 0, {});

    const io::ImageResult written = io::ReadImage(PathOf(out));
    ASSERT_TRUE(written.ok()) << written.error;
    EXPECT_EQ(written.image.type, ChannelType::U16);
    EXPECT_EQ(written.image.channels, e.channels);
    EXPECT_EQ(written.image.data, e.data);
    int notEightBit = 0;  // values an 8-bit picture widened (v * 257) could not hold
    for (std::uint16_t v : written.image.As<std::uint16_t>()) notEightBit += v % 257 != 0;
    EXPECT_GT(notEightBit, 1000);
}

// score's vertical figure is the left-right seam, horizontal the top-bottom one.
struct SeamsCase {
    const char* name;
    const char* seams;  // nullptr: the default, both
    bool verticalGone, horizontalGone;
};

class CliPeriodizeSeams : public ::testing::TestWithParam<SeamsCase> {};

TEST_P(CliPeriodizeSeams, ScoreShowsWhichSeamsWereRemoved) {
    const SeamsCase& c = GetParam();
    QTemporaryDir dir;
    const QString in = dir.filePath("ramp.png"), out = dir.filePath("out.png");
    ASSERT_TRUE(Ramp(64, 64).save(in));
    const auto score = SeamScoresOf;
    const auto [v0, h0] = score(in);
    ASSERT_GT(v0, 5.0);
    ASSERT_GT(h0, 5.0);

    QStringList args{"periodize"};
    if (c.seams) args << "--seams" << c.seams;
    ASSERT_EQ(RunCli(args << "-o" << out << in).exitCode, 0);
    const auto [v1, h1] = score(out);
    if (c.verticalGone) {
        EXPECT_LE(v1, 1.0);
    } else {
        EXPECT_GT(v1, 5.0);
    }
    if (c.horizontalGone) {
        EXPECT_LE(h1, 1.0);
    } else {
        EXPECT_GT(h1, 5.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Seams, CliPeriodizeSeams,
                         ::testing::Values(SeamsCase{"Default", nullptr, true, true},
                                           SeamsCase{"Both", "both", true, true},
                                           SeamsCase{"Vertical", "vertical", true, false},
                                           SeamsCase{"Horizontal", "horizontal", false, true}),
                         [](const auto& which) { return std::string(which.param.name); });

}  // namespace
}  // namespace kelvane::test
