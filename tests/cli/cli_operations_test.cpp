// kelvane-cli end to end: each operation gives exactly the core's result for
// the same texts and draws, reproducibly, whatever the batch order or --jobs.

#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>

#include "core/Colour.h"
#include "core/Numbers.h"
#include "core/Random.h"
#include "core/Load.h"
#include "io/Image.h"
#include "io/Picture.h"
#include "ops/OffsetSeam.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/cli/CliTestSupport.h"
#include "tests/ops/OpsReference.h"
#include "tests/support/CaseName.h"

namespace kelvane::test {
using namespace kelvane::ops;
namespace {

constexpr std::uint64_t kSeed = 20240611;

// A texture with a gradient across both seams and some texture inside, so that
// every operation changes it and the speckle finds similar pixels.
std::array<int, 3> SeamedColour(int x, int y) {
    return {(x * 5 + (y * 7) % 13) % 256, (y * 6 + (x * 3) % 11) % 256, (x * 2 + y * 3 + 40) % 256};
}
QImage SeamedPicture(int width, int height) {
    return MakePicture(width, height, [](int x, int y) {
        const std::array<int, 3> c = SeamedColour(x, y);
        return static_cast<ColourRef>(c[0] | c[1] << 8 | c[2] << 16);
    });
}

QImage ToImage(const PixelBuffer& pixels, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, ColourRefToRgb32(PackColour(pixels[SlotAt(x, y, width)])));
    return image;
}

using Reference = std::function<void(PixelBuffer&, float, float, RandomSource&)>;
const CaptionFn kNoCaption = [](std::string_view) {};

Reference Weighted(std::string reach, std::string flux, std::string divisor, std::string passes, SeamDirection d) {
    return [=](PixelBuffer& p, float w, float h, RandomSource& random) {
        Parameters params;
        ReadWeightSeamParams({reach, flux, divisor, passes}, w, h, params);
        WeightSeam(p, w, h, params, d, random, kNoCaption);
    };
}
Reference Offset(std::string maxPer, std::string distPer) {
    return [=](PixelBuffer& p, float w, float h, RandomSource&) {
        Parameters params;
        ReadOffsetSeamParams({maxPer, distPer}, params);
        OffsetSeam(p, w, h, params, kNoCaption);
    };
}
Reference Speckled(std::string reach, std::string flux, std::string maxOff, std::string maxTry, std::string divisor,
                   SeamDirection d) {
    return [=](PixelBuffer& p, float w, float h, RandomSource& random) {
        Parameters params;
        params.Divisor = StoreSingle(TextToNumber(divisor) / 10.0);  // --divisor is the field's text, 4 = 0.4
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

    PixelBuffer pixels = Records(PictureOfWords(io::ViewOf(input)));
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

// ---- depth ----

// The colour channels of SeamedPicture at (x, y), kept inside 1..254 so
// that 257 v + d for |d| <= 100 is a 16-bit value that reads back as v.
std::array<int, 3> Colour8(int x, int y) {
    std::array<int, 3> c = SeamedColour(x, y);
    for (int& v : c) v = std::clamp(v, 1, 254);
    return c;
}

// A 16-bit RGB PNG or TIFF (by the suffix) written by Qt, which keeps 16
// bits for its 64-bit formats.
bool SaveDeep(const QString& path, int width, int height, const std::function<std::array<int, 3>(int, int)>& fn) {
    QImage image(width, height, QImage::Format_RGBX64);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::array<int, 3> v = fn(x, y);
            for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<quint16>(v[static_cast<std::size_t>(c)]);
            row[4 * x + 3] = 0xFFFF;
        }
    }
    return image.save(path);
}

// The bit depth and colour type of a PNG's header.
std::pair<int, int> PngDepthAndColourType(const QByteArray& png) {
    if (png.size() < 26 || !png.startsWith("\x89PNG\r\n\x1a\n") || png.mid(12, 4) != "IHDR") return {-1, -1};
    return {static_cast<unsigned char>(png[24]), static_cast<unsigned char>(png[25])};
}

// `tile` works at the file's own depth: a 16-bit PNG or TIFF comes out 16-bit
// with every sample as it was, none of them a multiple of 257.
TEST(CliDepth, TileWritesSixteenBitSamplesUnchanged) {
    QTemporaryDir dir;
    const int samples[2][3][3] = {{{1, 258, 65535}, {12345, 0, 32768}, {65534, 257, 40000}},
                                  {{7, 6, 5}, {30000, 65280, 255}, {4660, 43981, 61455}}};
    for (const QString extension : {"png", "tif"}) {
        SCOPED_TRACE(extension.toStdString());
        const QString input = dir.filePath("deep." + extension), output = dir.filePath("tiled." + extension);
        ASSERT_TRUE(SaveDeep(input, 3, 2, [&](int x, int y) {
            return std::array<int, 3>{samples[y][x][0], samples[y][x][1], samples[y][x][2]};
        }));
        ASSERT_EQ(QImage(input).depth(), 64) << "the fixture";

        const CliRun run = RunCli({"tile", "-o", output, input});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        if (extension == "png") {
            EXPECT_EQ(PngDepthAndColourType(FileBytes(output)), (std::pair{16, 2}));
        }
        const QImage read(output);
        EXPECT_EQ(read.depth(), 64) << "16 bits a channel";
        const QImage tiled = read.convertToFormat(QImage::Format_RGBX64);
        ASSERT_EQ(tiled.size(), QSize(6, 4));
        for (int y = 0; y < 4; ++y) {
            const auto* row = reinterpret_cast<const quint16*>(tiled.constScanLine(y));
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(row[4 * x + c], samples[y % 2][x % 3][c]) << x << "," << y << " " << c;
        }
    }
}

// A half EXR is tiled as half: every sample's 16 bits come back in each of
// the four copies, values past 1, below 0 and the smallest subnormal included.
TEST(CliDepth, TileKeepsHalfSamplesBitForBit) {
    QTemporaryDir dir;
    const std::uint16_t bits[2][3] = {{0x3C00, 0x4A00, 0x0001}, {0xBC00, 0x3555, 0x7BFF}};  // 1, 12, 2^-24; -1, 0.333, 65504
    Image half = Image::Make(3, 2, 1, ChannelType::Half, false);
    for (std::size_t i = 0; i < 6; ++i) half.As<std::uint16_t>()[i] = bits[i / 3][i % 3];
    const std::string input = QFile::encodeName(dir.filePath("half.exr")).toStdString();
    ASSERT_EQ(io::WriteImage(half, input), "");
    const QString output = dir.filePath("tiled.exr");
    const CliRun run = RunCli({"tile", "-o", output, QFile::decodeName(input.c_str())});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const io::ImageResult read = io::ReadImage(QFile::encodeName(output).toStdString());
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(read.image.type, ChannelType::Half);
    ASSERT_EQ(read.image.width, 6u);
    ASSERT_EQ(read.image.height, 4u);
    const auto got = read.image.As<std::uint16_t>();
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 6; ++x)
            ASSERT_EQ(got[(y * 6 + x) * read.image.channels], bits[y % 2][x % 3]) << x << "," << y;
}

struct DeepCase {
    const char* name;
    const char* input;        // extension of the 16-bit input
    QStringList operation;    // verb and options
    const char* extension;    // of the output
    ChannelType written;  // what the output holds
};

void PrintTo(const DeepCase& c, std::ostream* out) { *out << c.name; }

class CliDeepInput : public ::testing::TestWithParam<DeepCase> {};

// The three seams work at the picture's depth: a 16-bit input is worked on
// at 16 bits without a word and written at the depth the output format takes
// (16-bit PNG and TIFF, float EXR, 8-bit bitmap), with more than the 256
// levels of 8 bits; the weighted seam's result is the reference loop's over
// the 16-bit values.
TEST_P(CliDeepInput, KeepsTheDepthWithoutAWord) {
    const DeepCase& c = GetParam();
    QTemporaryDir dir;
    const int w = 48, h = 40;
    const QString input = dir.filePath(QStringLiteral("deep.") + c.input);
    auto deepAt = [](int x, int y) {
        const std::array<int, 3> v = Colour8(x, y);
        std::array<int, 3> deep{};
        for (std::size_t k = 0; k < 3; ++k) deep[k] = 257 * v[k] + (x * 37 + y * 11 + static_cast<int>(k) * 53) % 201 - 100;
        return deep;
    };
    ASSERT_TRUE(SaveDeep(input, w, h, deepAt));
    ASSERT_EQ(QImage(input).depth(), 64) << "the fixture";

    const QString out = dir.filePath(QStringLiteral("out.") + c.extension);
    const CliRun deep = RunCli(QStringList(c.operation) << "-o" << out << input);
    ASSERT_EQ(deep.exitCode, 0) << deep.err.toStdString();
    EXPECT_TRUE(deep.err.isEmpty()) << deep.err.toStdString();

    const io::ImageResult got = io::ReadImage(QFile::encodeName(out).toStdString());
    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(got.image.type, c.written);
    EXPECT_EQ(got.image.channels, 3u);
    EXPECT_EQ(got.image.width, std::size_t{w});
    EXPECT_EQ(got.image.height, std::size_t{h});
    if (std::string_view(c.extension) == "png") {
        EXPECT_EQ(PngDepthAndColourType(FileBytes(out)), (std::pair{16, 2}));
    }
    if (c.written == ChannelType::U8) return;
    // The result as 16-bit values (a float EXR holds v / 65535 exactly enough to read them back).
    std::vector<int> values(got.image.Samples());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>(std::lround(got.image.Value(i / 3 % w, i / 3 / w, i % 3) * 65535.0));
    EXPECT_GT(std::set<int>(values.begin(), values.end()).size(), 256u) << "finer than 8-bit steps";
    if (c.operation[0] != "weighted") return;
    // The reference loop over the 16-bit values, stored shifted by -32768
    // (even, so every blend gives the shifted result).
    PixelBuffer want(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<int, 3> v = deepAt(x, y);
            PixelRec& p = want[static_cast<std::size_t>(y * w + x)];
            p.R = static_cast<std::int16_t>(v[0] - 32768), p.G = static_cast<std::int16_t>(v[1] - 32768);
            p.B = static_cast<std::int16_t>(v[2] - 32768);
        }
    Parameters params;
    ops::ReadWeightSeamParams({"32", "8", "4", c.operation.contains("--passes") ? "2" : "8"}, w, h, params);
    SeededRandom random(7);
    ReferenceWeightSeam(want, w, h, params, SeamDirection::Both, random);
    int differ = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const PixelRec& p = want[i];
        differ += values[3 * i] != p.R + 32768 || values[3 * i + 1] != p.G + 32768 || values[3 * i + 2] != p.B + 32768;
    }
    EXPECT_EQ(differ, 0) << "pixels that differ from the reference";
}

INSTANTIATE_TEST_SUITE_P(
    Operations, CliDeepInput,
    ::testing::Values(
        DeepCase{"WeightedPngIntoPng", "png", {"weighted", "--seed", "7"}, "png", ChannelType::U16},
        DeepCase{"OffsetPngIntoPng", "png", {"offset"}, "png", ChannelType::U16},
        DeepCase{"SpecklePngIntoPng", "png", {"speckle", "--seed", "7"}, "png", ChannelType::U16},
        DeepCase{"OffsetTiffIntoTiff", "tif", {"offset"}, "tif", ChannelType::U16},
        DeepCase{"SpeckleTiffIntoPng", "tif", {"speckle", "--seed", "7", "--max-off", "20"}, "png", ChannelType::U16},
        DeepCase{"WeightedPngIntoExr", "png", {"weighted", "--seed", "7", "--passes", "2"}, "exr", ChannelType::F32},
        DeepCase{"SpecklePngIntoBmp", "png", {"speckle", "--seed", "7", "--seams", "vertical"}, "bmp", ChannelType::U8}),
    CaseName<DeepCase>);

// In a batch no file says a word about its depth, whatever the jobs: 16-bit
// files come out at 16 bits, the 8-bit one at 8.
TEST(CliDepth, BatchKeepsEveryFilesDepthWithoutAWord) {
    QTemporaryDir dir;
    auto deep = [](int offset) {
        return [offset](int x, int y) {
            const std::array<int, 3> v = Colour8(x, y);
            return std::array<int, 3>{257 * v[0] + offset, 257 * v[1], 257 * v[2] - offset};
        };
    };
    ASSERT_TRUE(SaveDeep(dir.filePath("a.png"), 16, 12, deep(3)));
    ASSERT_TRUE(SaveDeep(dir.filePath("b.png"), 16, 12, deep(-90)));
    ASSERT_TRUE(SaveDeep(dir.filePath("steps.png"), 16, 12, deep(0)));
    ASSERT_TRUE(SeamedPicture(16, 12).save(dir.filePath("flat.png")));
    QDir(dir.path()).mkdir("out");
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const CliRun run = RunCli({"offset", "-j", jobs, "-o", dir.filePath("out"), dir.filePath("a.png"),
                                   dir.filePath("steps.png"), dir.filePath("flat.png"), dir.filePath("b.png")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        EXPECT_EQ(FolderEntries(dir.filePath("out")), (QStringList{"a.png", "b.png", "flat.png", "steps.png"}));
        for (const char* name : {"a.png", "b.png", "steps.png", "flat.png"}) {
            const QByteArray bytes = FileBytes(dir.filePath(QStringLiteral("out/") + name));
            EXPECT_EQ(PngDepthAndColourType(bytes).first, std::string_view(name) == "flat.png" ? 8 : 16) << name;
        }
    }
}

// ---- alpha ----

// A Targa file written byte by byte (ImageMagick 6 stores its rows in an
// order its header does not say): uncompressed, 24 or 32 bits, rows from
// the bottom as most files have them, with the 2.0 footer.
QByteArray TgaFile(int width, int height, bool alpha, const std::function<std::array<int, 4>(int, int)>& rgba) {
    QByteArray b(18, '\0');
    b[2] = 2;
    qToLittleEndian(static_cast<quint16>(width), b.data() + 12);
    qToLittleEndian(static_cast<quint16>(height), b.data() + 14);
    b[16] = static_cast<char>(alpha ? 32 : 24);
    b[17] = static_cast<char>(alpha ? 8 : 0);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const std::array<int, 4> p = rgba(x, y);
            b += static_cast<char>(p[2]);
            b += static_cast<char>(p[1]);
            b += static_cast<char>(p[0]);
            if (alpha) b += static_cast<char>(p[3]);
        }
    b += QByteArray(8, '\0');
    b += QByteArray("TRUEVISION-XFILE.\0", 18);
    return b;
}

struct Targa {
    int width = 0, height = 0, bits = 0;
    std::vector<std::array<int, 4>> pixels;  // rows from the top, RGBA (255 without alpha)
    const std::array<int, 4>& At(int x, int y) const { return pixels[SlotAt(x, y, width)]; }
};

// Reads true-colour Targa files, plain or run-length, either row order.
Targa ReadTga(const QByteArray& b) {
    Targa t;
    if (b.size() < 18 || (b[2] != 2 && b[2] != 10) || b[1] != 0) return t;
    const int bits = static_cast<unsigned char>(b[16]);
    if (bits != 24 && bits != 32) return t;
    const int width = qFromLittleEndian<quint16>(b.constData() + 12), height = qFromLittleEndian<quint16>(b.constData() + 14);
    const int bytes = bits / 8;
    const bool topDown = (b[17] & 0x20) != 0, runLengths = b[2] == 10;
    qsizetype at = 18 + static_cast<unsigned char>(b[0]);
    std::vector<std::array<int, 4>> stored;
    auto pixel = [&](qsizetype i) {
        const auto u = [&](qsizetype k) { return static_cast<int>(static_cast<unsigned char>(b[k])); };
        return std::array<int, 4>{u(i + 2), u(i + 1), u(i), bytes == 4 ? u(i + 3) : 255};
    };
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    while (stored.size() < count) {
        int run = 1;
        bool repeat = false;
        if (runLengths) {
            if (at >= b.size()) return t;
            const int head = static_cast<unsigned char>(b[at++]);
            run = (head & 0x7F) + 1;
            repeat = (head & 0x80) != 0;
        }
        for (int k = 0; k < run && stored.size() < count; ++k) {
            if (at + bytes > b.size()) return t;
            stored.push_back(pixel(at));
            if (!repeat) at += bytes;
        }
        if (repeat) at += bytes;
    }
    t.pixels.resize(count);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            t.pixels[SlotAt(x, topDown ? y : height - 1 - y, width)] = stored[SlotAt(x, y, width)];
    t.width = width;
    t.height = height;
    t.bits = bits;
    return t;
}

struct AlphaCase {
    const char* name;
    QStringList operation;
    // The input's alpha at (x, y) of colour rgb.
    std::function<int(int x, int y, const std::array<int, 3>& rgb)> alpha;
    // The alpha the output must have at (x, y), from the input and the output.
    std::function<int(int x, int y, const Targa& in, const Targa& out)> expected;
    bool moves = false;  // the operation must have changed some pixels
};

void PrintTo(const AlphaCase& c, std::ostream* out) { *out << c.name; }

class CliAlpha : public ::testing::TestWithParam<AlphaCase> {};

// Alpha goes through every operation beside the colour: the colour is what
// the opaque picture gives, and alpha stays where it is constant, moves
// with the speckle's pixels, and is blended as the colour is.
TEST_P(CliAlpha, GoesWithTheColour) {
    const AlphaCase& c = GetParam();
    QTemporaryDir dir;
    const int w = 48, h = 40;
    ASSERT_TRUE(WriteBytes(dir.filePath("alpha.tga"), TgaFile(w, h, true, [&](int x, int y) {
        const std::array<int, 3> rgb = SeamedColour(x, y);
        return std::array<int, 4>{rgb[0], rgb[1], rgb[2], c.alpha(x, y, rgb)};
    })));
    ASSERT_TRUE(WriteBytes(dir.filePath("opaque.tga"), TgaFile(w, h, false, [&](int x, int y) {
        const std::array<int, 3> rgb = SeamedColour(x, y);
        return std::array<int, 4>{rgb[0], rgb[1], rgb[2], 255};
    })));
    const Targa in = ReadTga(FileBytes(dir.filePath("alpha.tga")));
    ASSERT_EQ(in.width, w) << "the fixture";

    const CliRun run = RunCli(QStringList(c.operation) << "-o" << dir.filePath("out.tga") << dir.filePath("alpha.tga"));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const CliRun ref = RunCli(QStringList(c.operation) << "-o" << dir.filePath("ref.tga") << dir.filePath("opaque.tga"));
    ASSERT_EQ(ref.exitCode, 0) << ref.err.toStdString();

    const Targa out = ReadTga(FileBytes(dir.filePath("out.tga")));
    const Targa opaque = ReadTga(FileBytes(dir.filePath("ref.tga")));
    ASSERT_EQ(out.bits, 32) << "alpha is kept";
    ASSERT_EQ(opaque.bits, 24);
    ASSERT_GT(out.width, 0);
    ASSERT_EQ(out.width, opaque.width);
    ASSERT_EQ(out.height, opaque.height);
    int moved = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const std::array<int, 4>& p = out.At(x, y);
            const std::array<int, 4>& q = opaque.At(x, y);
            ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{q[0], q[1], q[2]})) << x << "," << y;
            ASSERT_EQ(p[3], c.expected(x, y, in, out)) << x << "," << y;
            if (x < w && y < h && p != in.At(x, y)) ++moved;
        }
    if (c.moves) {
        EXPECT_GT(moved, 0);
    }
}

// The speckle's alpha: a function of the colour, so a pixel that moves
// whole keeps the relation.
int AlphaOfColour(const std::array<int, 3>& rgb) { return (rgb[0] + 2 * rgb[1] + 3 * rgb[2]) % 256; }
int Constant200(int, int, const std::array<int, 3>&) { return 200; }
int Stays200(int, int, const Targa&, const Targa&) { return 200; }

INSTANTIATE_TEST_SUITE_P(
    Operations, CliAlpha,
    ::testing::Values(
        AlphaCase{"ConstantThroughWeighted", {"weighted", "--seed", "3"}, Constant200, Stays200, true},
        AlphaCase{"ConstantThroughOffset", {"offset"}, Constant200, Stays200, true},
        AlphaCase{"ConstantThroughSpeckle", {"speckle", "--seed", "3"}, Constant200, Stays200, true},
        AlphaCase{"ConstantThroughPeriodize", {"periodize"}, Constant200, Stays200, true},
        AlphaCase{"ConstantThroughTile", {"tile"}, Constant200, Stays200},
        AlphaCase{"MovesWithTheSpeckle", {"speckle", "--seed", "3", "--max-off", "30"},
                  [](int, int, const std::array<int, 3>& rgb) { return AlphaOfColour(rgb); },
                  [](int x, int y, const Targa&, const Targa& out) {
                      const std::array<int, 4>& p = out.At(x, y);
                      return AlphaOfColour({p[0], p[1], p[2]});
                  },
                  true},
        // Alpha equal to red is blended by the same steps as red.
        AlphaCase{"BlendedAsTheColourByTheWeightedSeam", {"weighted", "--seed", "3"},
                  [](int, int, const std::array<int, 3>& rgb) { return rgb[0]; },
                  [](int x, int y, const Targa&, const Targa& out) { return out.At(x, y)[0]; }, true},
        // Alpha is averaged with its partner's, half a width and height away,
        // but not brightened; even values make every average exact.
        AlphaCase{"AveragedByTheOffsetSeam", {"offset"},
                  [](int x, int y, const std::array<int, 3>&) { return 2 * ((x * 3 + y * 5) % 128); },
                  [](int x, int y, const Targa& in, const Targa&) {
                      const int px = (x + in.width / 2) % in.width, py = (y + in.height / 2) % in.height;
                      return (in.At(x, y)[3] + in.At(px, py)[3]) / 2;
                  },
                  true},
        AlphaCase{"RepeatedByTile", {"tile"}, [](int x, int y, const std::array<int, 3>& rgb) { return (x * 9 + y * 4 + rgb[1]) % 256; },
                  [](int x, int y, const Targa& in, const Targa&) { return in.At(x % in.width, y % in.height)[3]; }}),
    CaseName<AlphaCase>);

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
    // Light: the sRGB-decoded greys blurred at sigma 3 / 8 and 1 / 8 (summed
    // out term by term elsewhere).
    EXPECT_EQ(run.out, dir.filePath("hand.bmp") + "\tvertical=1.67\thorizontal=1.33\tlight=0.7343\n" +
                           dir.filePath("column.bmp") + "\tvertical=1.00\thorizontal=1.00\tlight=0.1157\n");
}

// The light figure's example: an 8 x 8 float grey 0.5 + 0.25 cos(2 pi x / 8)
// blurred at sigma 1 keeps exp(-2 pi^2 / 64) = 0.7346 of its cosine, a
// spread of 0.25 * 0.7346 / sqrt(2) = 0.1299 about the mean 0.5.
TEST(CliScore, LightExample) {
    QTemporaryDir dir;
    Image grey = Image::Make(8, 8, 1, ChannelType::F32, false);
    for (std::size_t i = 0; i < 64; ++i)
        grey.As<float>()[i] = static_cast<float>(0.5 + 0.25 * std::cos(2 * std::numbers::pi * static_cast<double>(i % 8) / 8));
    const std::string input = QFile::encodeName(dir.filePath("cosine.exr")).toStdString();
    ASSERT_EQ(io::WriteImage(grey, input), "");
    const CliRun run = RunCli({"score", QFile::decodeName(input.c_str())});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith("\tlight=0.2597\n")) << run.out.toStdString();
    const CliRun json = RunCli({"score", "--json", QFile::decodeName(input.c_str())});
    EXPECT_TRUE(json.out.contains(",\"light\":0.2597")) << json.out.toStdString();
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
    const auto score = SeamScoresOf;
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
    for (const char* key : {"vertical", "horizontal", "light", "clipped", "mean_shift", "detail"}) {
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
