// kelvane-cli heal end to end: the operation's bytes at the picture's own
// depth, the same bytes whatever -j, and on crops of real game textures
// (read from the installed package when it is there) seams below the
// texture's own edges with the detail, the range and the mean kept.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <filesystem>
#include <utility>

#include "core/Random.h"
#include "io/Image.h"
#include "ops/Heal.h"
#include "tests/cli/CliTestSupport.h"

namespace kelvane::test {
namespace {

// Waves and grain, with a jump at both wraps.
QImage Waves(int width, int height) {
    // Two patterns fill the low two bytes and their weighted mean the third. v stays within 40 to
    // 195 and u within 30 to 199, so no value spills into the next byte when shifted. At (0, 0)
    // they are 40 and 30, and the third is (40 + 60) / 3 = 33.
    return MakePicture(width, height, [](int x, int y) {
        const auto v = static_cast<ColourRef>(40 + (x * 37 + y * 11) % 150 + (x * y) % 7);
        const auto u = static_cast<ColourRef>(30 + (y * 29 + x * 5) % 170);
        return v | u << 8 | ((v + 2 * u) / 3) << 16;
    });
}

TEST(CliHeal, SixteenBitPngHealedAtSixteenBits) {
    QTemporaryDir dir;
    const QString in = dir.filePath("deep.png"), out = dir.filePath("out.png");
    // The 64-bit format makes Qt save a PNG of 16 bits per channel; the type check after reading
    // it back confirms that.
    ASSERT_TRUE(Waves(96, 80).convertToFormat(QImage::Format_RGBX64).save(in));
    const CliRun run = RunCli({"heal", "--seed", "3", "--band", "12", "--patch", "32", "-o", out, in});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    // The expected picture starts from the file the tool read, so both sides heal identical
    // samples.
    io::ImageResult expected = io::ReadImage(in.toStdString());
    ASSERT_TRUE(expected.ok()) << expected.error;
    ASSERT_EQ(expected.image.type, ChannelType::U16);
    Image& e = expected.image;
    // Seed, band and patch repeat the command line above. Heal works on the picture in place, so e
    // holds the expected result afterwards.
    SeededRandom random(3);
    ASSERT_TRUE(ops::Heal(e, ops::HealParams{12, 32}, SeamDirection::Both, random, 0, {}));
    const io::ImageResult got = io::ReadImage(out.toStdString());
    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(got.image.type, ChannelType::U16);
    EXPECT_EQ(got.image.data, e.data);
}

TEST(CliHeal, SameBytesForAnyJobs) {
    QTemporaryDir dir;
    QStringList inputs;
    // The sizes mix square, wide and tiny pictures, with 5 x 7 smaller both ways than the patch of
    // 32 used above. Odd indexes are saved as PNG and even ones as BMP, so both formats run side
    // by side.
    const std::pair<int, int> sizes[] = {{64, 64}, {90, 40}, {5, 7}, {128, 96}};
    for (int i = 0; i < 4; ++i) {
        const QString name = dir.filePath(QStringLiteral("tex%1.%2").arg(i).arg(i % 2 ? "png" : "bmp"));
        ASSERT_TRUE(Waves(sizes[i].first, sizes[i].second).save(name));
        inputs << name;
    }
    for (const char* jobs : {"1", "4"}) {
        // Several inputs need an existing folder as output, so each job count gets its own, named
        // after it.
        QDir(dir.path()).mkdir(jobs);
        const CliRun run = RunCli(QStringList{"heal", "--seed", "8", "-j", jobs, "-o", dir.filePath(jobs)} << inputs);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    for (const QString& name : FolderEntries(dir.filePath("1"))) {
        const QByteArray bytes = FileBytes(dir.filePath("1/" + name));
        // Without this, two empty results would count as equal.
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(FileBytes(dir.filePath("4/" + name)), bytes) << name.toStdString();
    }
    // A patch of 2 is refused as a bad command line, hence exit 2 and not the 1 of a failed file.
    EXPECT_EQ(RunCli({"heal", "--patch", "2", "-o", dir.filePath("x.bmp"), inputs[0]}).exitCode, 2);
}

// Crops of tiling game textures, cut so that they no longer tile.
struct Crop {
    const char* file;  // inside the package's archive
    // The rectangle is in pixels of the whole texture and must lie inside it, as the copy below
    // does not check bounds.
    int x, y, width, height;
    // Upper limit for the "clipped" figure that score reports for this crop.
    double clippedAtMost;
};

TEST(CliHeal, RealTexturesHealWithTheirDetail) {
    const QString archive = QStringLiteral("/usr/share/games/openarena/baseoa/pak4-textures.pk3");
    // Both the archive and unzip are needed; a machine without either skips the test instead of
    // failing it.
    if (!QFile::exists(archive) || QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "no game textures: looked for " << archive.toStdString()
                     << " (Debian package openarena-081-textures) and unzip";
    // The nebula's sky is black in 1.7 % of its samples: copies of it count
    // as newly clipped where they land on stars.
    const Crop crops[] = {
        {"textures/cosmo_block/rock01.jpg", 64, 96, 384, 384, 0.001},
        {"textures/cosmo_block/rock05.tga", 64, 96, 384, 384, 0.001},
        {"textures/cosmo_block/rock06.tga", 64, 96, 384, 384, 0.001},
        {"textures/cosmo_block/beton2.tga", 64, 96, 384, 384, 0.001},
        {"textures/base_support/surface2.jpg", 64, 96, 384, 384, 0.001},
        {"textures/proto/rottblock.jpg", 64, 96, 384, 384, 0.001},
        {"textures/cosmo_wall/brickwall1.tga", 100, 16, 640, 224, 0.001},
        {"textures/evil3_floors/cemdrk.tga", 30, 40, 200, 200, 0.001},
        {"env/nebulae/nebulae_ft.jpg", 150, 200, 640, 640, 0.0025},
    };
    QTemporaryDir dir;
    QStringList names;
    for (const Crop& c : crops) names << QString::fromLatin1(c.file);
    QProcess unzip;
    // -o overwrites without asking, so unzip never waits for an answer. The archive's folders are
    // kept below the temporary one, which lets c.file serve as the path to read.
    unzip.start(QStringLiteral("unzip"), QStringList{"-q", "-o", archive, "-d", dir.path()} << names);
    ASSERT_TRUE(unzip.waitForFinished(60000));
    ASSERT_EQ(unzip.exitCode(), 0);
    std::vector<double> details;
    for (const Crop& c : crops) {
        const io::ImageResult whole = io::ReadImage(dir.filePath(QString::fromLatin1(c.file)).toStdString());
        ASSERT_TRUE(whole.ok()) << c.file << ": " << whole.error;
        // Eight bits per sample lets the loop below copy plain bytes, whatever depth the texture
        // was read at.
        const Image rgb = Converted(whole.image, ChannelType::U8);
        Image crop = Image::Make(static_cast<std::size_t>(c.width), static_cast<std::size_t>(c.height), 3,
                                         ChannelType::U8, false);
        // The source is stepped by its own channel count and the crop by 3, so a fourth channel is
        // dropped. For rock01 the crop's first pixel comes from column 64 of row 96.
        for (std::size_t y = 0; y < crop.height; ++y)
            for (std::size_t x = 0; x < crop.width; ++x)
                for (std::size_t ch = 0; ch < 3; ++ch)
                    crop.data[(y * crop.width + x) * 3 + ch] =
                        rgb.data[((y + static_cast<std::size_t>(c.y)) * rgb.width + x + static_cast<std::size_t>(c.x)) * rgb.channels + ch];
        // Only the base name is kept, so rock01.jpg gives rock01.png and rock01-healed.png. Two
        // crops with one base name would overwrite each other.
        const QString in = dir.filePath(QFileInfo(c.file).baseName() + ".png");
        const QString out = dir.filePath(QFileInfo(c.file).baseName() + "-healed.png");
        ASSERT_EQ(io::WriteImage(crop, in.toStdString()), "") << c.file;
        const CliRun run = RunCli({"heal", "--seed", "1", "-o", out, in});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // --against names the unhealed crop, the picture that the detail, clipping and mean
        // figures compare the healed one with.
        const CliRun score = RunCli({"score", "--json", "--against", in, out});
        ASSERT_EQ(score.exitCode, 0) << score.err.toStdString();
        // Output that does not parse gives an empty object whose figures all read as 0, and the
        // lower bound on detail then fails.
        const QJsonObject s = QJsonDocument::fromJson(score.out.toUtf8()).object();
        EXPECT_LE(s["vertical"].toDouble(), 1.0) << c.file;
        EXPECT_LE(s["horizontal"].toDouble(), 1.0) << c.file;
        EXPECT_GE(s["detail"].toDouble(), 0.9) << c.file;
        EXPECT_LE(s["detail"].toDouble(), 1.1) << c.file;
        EXPECT_LE(s["clipped"].toDouble(), c.clippedAtMost) << c.file;
        // The shift is signed, so its size is tested to catch darkening as well as brightening.
        EXPECT_LE(std::abs(s["mean_shift"].toDouble()), 0.005) << c.file;
        details.push_back(s["detail"].toDouble());
    }
    // Sorting puts the median of the nine figures at index 9 / 2 = 4. It is held to 0.95 to 1.05,
    // tighter than the 0.9 to 1.1 given to a single crop, so one texture may stray but not the
    // whole set.
    std::sort(details.begin(), details.end());
    EXPECT_GE(details[details.size() / 2], 0.95);
    EXPECT_LE(details[details.size() / 2], 1.05);
}

}  // namespace
}  // namespace kelvane::test
