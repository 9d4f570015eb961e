// kelvane-cli end to end: each operation gives exactly the core's result for
// the same texts and draws, reproducibly, whatever the batch order or --jobs.

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <functional>

#include "core/Numbers.h"
#include "core/Random.h"
#include "core/Texture.h"
#include "io/Picture.h"
#include "ops/OffsetSeam.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/cli/CliTestSupport.h"

namespace kelvane::test {
using namespace kelvane::ops;
namespace {

constexpr std::uint64_t kSeed = 20240611;

// A texture with a gradient across both seams and some texture inside, so that
// every operation changes it and the speckle finds similar pixels.
QImage SeamedPicture(int width, int height) {
    return MakePicture(width, height, [](int x, int y) {
        const auto r = static_cast<ColourRef>((x * 5 + (y * 7) % 13) % 256);
        const auto g = static_cast<ColourRef>((y * 6 + (x * 3) % 11) % 256);
        const auto b = static_cast<ColourRef>((x * 2 + y * 3 + 40) % 256);
        return r | g << 8 | b << 16;
    });
}

QImage ToImage(const PixelBuffer& pixels, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    PixelsToImage(pixels, width, height, reinterpret_cast<std::uint32_t*>(image.bits()),
                  static_cast<std::size_t>(image.bytesPerLine()) / 4);
    return image;
}

using Reference = std::function<void(PixelBuffer&, float, float, RandomSource&)>;
const CaptionFn kNoCaption = [](std::string_view) {};

Reference Weighted(std::string reach, std::string flux, std::string div, std::string passes, SeamDirection d) {
    return [=](PixelBuffer& p, float w, float h, RandomSource& random) {
        Parameters params;
        ReadWeightSeamParams({reach, flux, div, passes}, w, h, params);
        WeightSeam(p, w, h, params, d, random, kNoCaption);
    };
}
Reference Offset(std::string per, std::string dist) {
    return [=](PixelBuffer& p, float w, float h, RandomSource&) {
        Parameters params;
        ReadOffsetSeamParams({per, dist}, params);
        OffsetSeam(p, w, h, params, kNoCaption);
    };
}
Reference Speckled(std::string reach, std::string flux, std::string maxOff, std::string maxTry, std::string div,
                   SeamDirection d) {
    return [=](PixelBuffer& p, float w, float h, RandomSource& random) {
        Parameters params;
        params.Divisor = StoreSingle(TextToNumber(div) / 10.0);  // --divisor is the field's text, 4 = 0.4
        ReadSpeckleParams({reach, flux, maxOff, maxTry}, w, h, params);
        Speckle(p, w, h, params, d, random, kNoCaption);
    };
}

struct OperationCase {
    const char* name;
    QStringList arguments;  // operation and its options, without inputs, -o or --seed
    Reference reference;
    bool draws = true;  // takes --seed
};

class CliMatchesCore : public ::testing::TestWithParam<OperationCase> {};

TEST_P(CliMatchesCore, PixelForPixel) {
    const OperationCase& c = GetParam();
    QTemporaryDir dir;
    const int w = 48, h = 40;
    const QImage input = SeamedPicture(w, h);
    ASSERT_TRUE(input.save(dir.filePath("in.bmp")));

    QStringList args = c.arguments;
    if (c.draws) args << "--seed" << QString::number(kSeed);
    args << "-o" << dir.filePath("out.png") << dir.filePath("in.bmp");
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    PixelBuffer pixels = PixelsFromImage(io::ViewOf(input));
    SeededRandom random(kSeed);
    c.reference(pixels, static_cast<float>(w), static_cast<float>(h), random);
    const QImage expected = ToImage(pixels, w, h);
    ASSERT_NE(expected, input) << "the case should change the texture";
    EXPECT_EQ(ReadRgb32(dir.filePath("out.png")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, CliMatchesCore,
    ::testing::Values(
        OperationCase{"WeightedDefaults", {"weighted"}, Weighted("32", "8", "4", "8", SeamDirection::Both)},
        OperationCase{"WeightedVertical",
                      {"weighted", "--reach", "5", "--flux", "3", "--divisor", "7", "--passes", "2", "--seams", "vertical"},
                      Weighted("5", "3", "7", "2", SeamDirection::Vertical)},
        OperationCase{"WeightedHorizontalOddTexts",
                      {"weighted", "--reach", "7.9", "--flux", "2abc", "--passes", "2.5", "--seams", "horizontal"},
                      Weighted("7.9", "2abc", "4", "2.5", SeamDirection::Horizontal)},
        OperationCase{"WeightedNegativeReach", {"weighted", "--reach", "-3", "--passes", "1"},
                      Weighted("-3", "8", "4", "1", SeamDirection::Both)},
        OperationCase{"OffsetDefaults", {"offset"}, Offset("20", "75"), false},
        OperationCase{"OffsetFullRing", {"offset", "--max-per", "50", "--dist-per", "100"}, Offset("50", "100"), false},
        OperationCase{"SpeckleDefaults", {"speckle"}, Speckled("32", "8", "8", "1000", "4", SeamDirection::Both)},
        OperationCase{"SpeckleHorizontalTryLimit",
                      {"speckle", "--reach", "6", "--max-off", "20", "--max-try", "5", "--seams", "horizontal"},
                      Speckled("6", "8", "20", "5", "4", SeamDirection::Horizontal)},
        OperationCase{"SpeckleZeroDivisor", {"speckle", "--divisor", "0", "--flux", "6", "--seams", "vertical"},
                      Speckled("32", "6", "8", "1000", "0", SeamDirection::Vertical)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Runs one operation over `inputs` into `outFolder` and returns the exit code.
int RunBatch(const QStringList& operation, const QStringList& inputs, const QString& outFolder) {
    const CliRun run = RunCli(QStringList(operation) << "-o" << outFolder << inputs);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    return run.exitCode;
}

TEST(CliSeed, SameSeedSameBytesOtherSeedOtherResult) {
    QTemporaryDir dir;
    ASSERT_TRUE(SeamedPicture(40, 40).save(dir.filePath("in.bmp")));
    const QString in = dir.filePath("in.bmp");
    for (const char* op : {"weighted", "speckle"}) {
        SCOPED_TRACE(op);
        auto run = [&](const char* seed, const char* out) {
            const CliRun r = RunCli({op, "--seed", seed, "-o", dir.filePath(out), in});
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            return FileBytes(dir.filePath(out));
        };
        const QByteArray first = run("1", "a.bmp");
        ASSERT_FALSE(first.isEmpty());
        EXPECT_EQ(run("1", "b.bmp"), first);
        if (std::string_view(op) == "speckle") {
            EXPECT_NE(run("2", "c.bmp"), first);
        }
    }
}

TEST(CliBatch, FolderOutputKeepsNamesAndJobsChangeNothing) {
    QTemporaryDir dir;
    QStringList inputs;
    for (int i = 0; i < 6; ++i) {
        const QString name = dir.filePath(QStringLiteral("tex%1.%2").arg(i).arg(i % 2 ? "png" : "bmp"));
        ASSERT_TRUE(SeamedPicture(24 + 2 * i, 20 + 4 * i).save(name));
        inputs << name;
    }
    QDir(dir.path()).mkdir("one");
    QDir(dir.path()).mkdir("four");
    QDir(dir.path()).mkdir("reversed");
    QStringList reversed = inputs;
    std::reverse(reversed.begin(), reversed.end());
    for (const char* op : {"speckle", "weighted"}) {
        SCOPED_TRACE(op);
        ASSERT_EQ(RunBatch({op, "--seed", "5", "-j", "1"}, inputs, dir.filePath("one")), 0);
        ASSERT_EQ(RunBatch({op, "--seed", "5", "-j", "4"}, inputs, dir.filePath("four")), 0);
        ASSERT_EQ(RunBatch({op, "--seed", "5", "-j", "3"}, reversed, dir.filePath("reversed")), 0);
        const QStringList names = FolderEntries(dir.filePath("one"));
        ASSERT_EQ(names, (QStringList{"tex0.bmp", "tex1.png", "tex2.bmp", "tex3.png", "tex4.bmp", "tex5.png"}));
        for (const QString& name : names) {
            const QByteArray bytes = FileBytes(dir.filePath("one/" + name));
            EXPECT_EQ(FileBytes(dir.filePath("four/" + name)), bytes) << name.toStdString();
            EXPECT_EQ(FileBytes(dir.filePath("reversed/" + name)), bytes) << name.toStdString();
        }
        // Each output is its own input's result: the sizes follow the inputs.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(ReadRgb32(dir.filePath("one/" + names[i])).size(), QSize(24 + 2 * i, 20 + 4 * i));
    }
}

TEST(CliTile, WritesAnExactTwoByTwoRepetition) {
    QTemporaryDir dir;
    const QImage input = DistinctPicture(5, 3);
    ASSERT_TRUE(input.save(dir.filePath("in.png")));
    const CliRun run = RunCli({"tile", "-o", dir.filePath("tiled.png"), dir.filePath("in.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QImage tiled = ReadRgb32(dir.filePath("tiled.png"));
    ASSERT_EQ(tiled.size(), QSize(10, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(tiled.pixel(x, y), input.pixel(x % 5, y % 3)) << x << "," << y;
}

// The output's extension chooses its format; BMP is written 24-bit. Alpha
// goes through to the formats that keep it (PNG, TIFF), colour under a
// transparent pixel included, and is dropped by those that cannot (BMP, JPEG).
TEST(CliFormats, ExtensionChoosesTheFormat) {
    QTemporaryDir dir;
    QImage input(6, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) input.setPixel(x, y, qRgba(x * 40, y * 60, 90, x == 0 ? 0 : 200 + y));
    ASSERT_TRUE(input.save(dir.filePath("alpha.png")));
    const QImage opaque = input.convertToFormat(QImage::Format_RGB32);

    struct Case {
        const char* file;
        const char* format;
        bool lossless;
        bool alpha;
    };
    for (const Case& c : {Case{"t.bmp", "bmp", true, false}, Case{"t.png", "png", true, true},
                          Case{"t.jpg", "jpeg", false, false}, Case{"t.TIFF", "tiff", true, true}}) {
        SCOPED_TRACE(c.file);
        const CliRun run = RunCli({"tile", "-o", dir.filePath(c.file), dir.filePath("alpha.png")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        QImageReader reader(dir.filePath(c.file));
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), QByteArray(c.format));
        const QImage out = reader.read();
        ASSERT_EQ(out.size(), QSize(12, 8));
        EXPECT_EQ(out.hasAlphaChannel(), c.alpha);
        if (c.lossless && c.alpha) {
            // Qt's TIFF reader premultiplies, so colours are compared as
            // premultiplied (the colour under alpha 0 is checked in PNG).
            const auto format = std::string_view(c.format) == "png" ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied;
            const QImage got = out.convertToFormat(format), want = input.convertToFormat(format);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 12; ++x) ASSERT_EQ(got.pixel(x, y), want.pixel(x % 6, y % 4)) << x << "," << y;
        } else if (c.lossless) {
            EXPECT_EQ(out.convertToFormat(QImage::Format_RGB32).copy(0, 0, 6, 4), opaque);
        }
    }
    const QByteArray bmp = FileBytes(dir.filePath("t.bmp"));
    ASSERT_GE(bmp.size(), 30);
    EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 24u) << "bits per pixel";
}

TEST(CliScore, HandWorkedTexture) {
    // Rows are base(x) + offset(y) with base 0, 10, 40, 50 and offset 0, 2, 8.
    // Columns: inner steps 10, 30, 10, seam |0 - 50| = 50, rank ceil(0.98 * 3)
    // = 3 of the sorted steps is 30: 50 / 30. Rows: inner steps 2, 6, seam 8,
    // rank 2 is 6: 8 / 6.
    QTemporaryDir dir;
    ASSERT_TRUE(GreyPicture(4, 3, {0, 10, 40, 50, 2, 12, 42, 52, 8, 18, 48, 58}).save(dir.filePath("hand.bmp")));
    ASSERT_TRUE(GreyPicture(1, 2, {7, 9}).save(dir.filePath("column.bmp")));
    const CliRun run = RunCli({"score", dir.filePath("hand.bmp"), dir.filePath("column.bmp")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, dir.filePath("hand.bmp") + "\tvertical=1.67\thorizontal=1.33\n" + dir.filePath("column.bmp") +
                           "\tvertical=1.00\thorizontal=1.00\n");
}

TEST(CliScore, VisibleSeamScoresHighAndLowerAfterTheWeightedSeam) {
    QTemporaryDir dir;
    // A ramp across both seams: small steps inside, a jump of 189 at the wrap.
    const QImage ramp = MakePicture(64, 64, [](int x, int y) {
        const auto v = static_cast<ColourRef>(30 + 3 * x + (y * 7 + x * 3) % 5);
        const auto u = static_cast<ColourRef>(30 + 3 * y + (x * 5 + y) % 4);
        return v | u << 8 | ((v + u) / 2) << 16;
    });
    ASSERT_TRUE(ramp.save(dir.filePath("ramp.png")));
    auto score = [&](const QString& file) {
        const CliRun run = RunCli({"score", file});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList fields = run.out.trimmed().split('\t');
        EXPECT_EQ(fields.size(), 3);
        return std::pair{fields.value(1).section('=', 1).toDouble(), fields.value(2).section('=', 1).toDouble()};
    };
    const auto [v0, h0] = score(dir.filePath("ramp.png"));
    EXPECT_GT(v0, 5.0);
    EXPECT_GT(h0, 5.0);
    ASSERT_EQ(RunCli({"weighted", "--seed", "3", "-o", dir.filePath("seamed.png"), dir.filePath("ramp.png")}).exitCode, 0);
    const auto [v1, h1] = score(dir.filePath("seamed.png"));
    EXPECT_LT(v1, v0 / 2);
    EXPECT_LT(h1, h0 / 2);
}

// score --against sees what a seam operation did besides the seam: the
// offset seam drives a bright texture's rim to white, the weighted seam
// blurs the band it blends. --json gives every figure; --fail-above gates.
TEST(CliScore, AgainstTheOriginalShowsDamage) {
    QTemporaryDir dir;
    // Bright, with fine detail everywhere (a 4-level checker on 200..245).
    const QImage bright = MakePicture(64, 64, [](int x, int y) {
        const auto v = static_cast<ColourRef>(200 + 15 * ((x + 2 * y) % 4));
        return v | v << 8 | v << 16;
    });
    ASSERT_TRUE(bright.save(dir.filePath("bright.png")));
    ASSERT_EQ(RunCli({"offset", "-o", dir.filePath("offset.png"), dir.filePath("bright.png")}).exitCode, 0);
    ASSERT_EQ(RunCli({"weighted", "--seed", "1", "-o", dir.filePath("weighted.png"), dir.filePath("bright.png")}).exitCode, 0);

    const CliRun run = RunCli({"score", "--json", "--against", dir.filePath("bright.png"), dir.filePath("offset.png"),
                               dir.filePath("weighted.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    const QJsonObject offset = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    const QJsonObject weighted = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_EQ(offset.value("file").toString(), dir.filePath("offset.png"));
    for (const char* key : {"vertical", "horizontal", "clipped", "mean_shift", "detail"}) {
        EXPECT_TRUE(offset.value(key).isDouble()) << key;
        EXPECT_TRUE(weighted.value(key).isDouble()) << key;
    }
    EXPECT_GT(offset.value("clipped").toDouble(), 0.2) << "the brightened rim reaches white";
    EXPECT_GT(offset.value("mean_shift").toDouble(), 0.0);
    EXPECT_EQ(weighted.value("clipped").toDouble(), 0.0);
    EXPECT_LT(weighted.value("detail").toDouble(), 0.9) << "the blend smooths the band";

    // The text form carries the same figures; --fail-above exits 1 past a seam figure.
    const CliRun text = RunCli({"score", "--against", dir.filePath("bright.png"), dir.filePath("weighted.png")});
    EXPECT_TRUE(text.out.contains("\tclipped=0.0000\tmean_shift=")) << text.out.toStdString();
    EXPECT_EQ(RunCli({"score", "--fail-above", "1000", dir.filePath("bright.png")}).exitCode, 0);
    EXPECT_EQ(RunCli({"score", "--fail-above", "0.5", dir.filePath("bright.png")}).exitCode, 1);
    // An original of another size is this file's failure, named.
    ASSERT_TRUE(MakePicture(8, 8, [](int, int) { return 0u; }).save(dir.filePath("small.png")));
    const CliRun mismatch = RunCli({"score", "--against", dir.filePath("small.png"), dir.filePath("offset.png")});
    EXPECT_EQ(mismatch.exitCode, 1);
    EXPECT_TRUE(mismatch.err.contains(dir.filePath("offset.png"))) << mismatch.err.toStdString();
}

TEST(CliInfo, HelpAndVersion) {
    const CliRun help = RunCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: kelvane-cli OPERATION [OPTIONS] INPUT...")) << help.out.toStdString();
    for (const char* word : {"weighted", "offset", "speckle", "tile", "score", "--max-try", "--jobs"})
        EXPECT_TRUE(help.out.contains(word)) << word;
    const CliRun version = RunCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("kelvane-cli 1.0.1\n")) << version.out.toStdString();
    EXPECT_TRUE(version.out.contains("\nLicence: GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n"))
        << "the licence of LICENSE is named";
}

}  // namespace
}  // namespace kelvane::test
