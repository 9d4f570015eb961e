/*
 * Checks how pictures are written to files and read back from files, QImages and encoded bytes.
 * Saves go through a Surface and SaveTile, which returns an empty string on success and a reason
 * otherwise; reads return a PictureResult, whose image, error text and tooLarge flag the tests
 * examine together. Tests that touch files work in their own QTemporaryDir, and most save tests
 * also list that folder, so a stray file beside the target fails them. Most groups are tables of
 * cases fed to one parameterised body, with in-memory pictures held to the same size limit as
 * files.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdlib>
#include <functional>

#include <unistd.h>

#include "tests/support/FileSizeLimit.h"

#include "core/Display.h"
#include "io/Formats.h"
#include "io/Picture.h"
#include "tests/io/Fixtures.h"
#include "tests/support/TestSupport.h"

namespace kelvane::io {
namespace {

using test::DistinctPicture;
using test::LoadIntoState;
using namespace fixtures;

// Hidden and system entries are included so that a leftover temporary file is seen even under a
// dot name, and sorting by name lets two listings be compared directly. A folder that does not
// exist gives an empty list, so the check also works for targets whose parent is missing or is a
// file.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Saves a picture as the window saves its texture.
QString Save(const QImage& picture, const QString& path) {
    // A null QImage has width and height 0, so the loops below copy nothing and SaveTile gets a 0
    // x 0 surface. The NoPicture case of FailedWrite reaches its failure this way.
    Surface tile(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) tile.SetPixelV(x, y, Rgb32ToColourRef(picture.pixel(x, y)));
    return SaveTile(tile, path);
}


// ---- saving a texture and reading it back ----

class BitmapRoundTrip : public testing::TestWithParam<QSize> {};

// Checks the header fields by offset before using our reader, so a mistake shared by writer and
// reader cannot cancel out. BMP rows are padded to multiples of 4 bytes: at width 3 a row is 9
// bytes padded to 12, at width 127 it is 381 padded to 384, while width 64 gives 192 and needs no
// padding.
TEST_P(BitmapRoundTrip, SavedTileReadsBackPixelForPixelAs24Bit) {
    const QSize size = GetParam();
    auto t = LoadIntoState(DistinctPicture(size.width(), size.height()));
    ASSERT_EQ(t.state.TexCount, size.width() * size.height());
    Surface tile;
    DrawTile(PictureSource(t.state.Pixels), tile);
    ASSERT_EQ(tile.Width(), size.width());  // one tile, not the two-by-two display

    QTemporaryDir dir;
    const QString path = dir.filePath("tex.bmp");
    ASSERT_EQ(SaveTile(tile, path), QString());
    EXPECT_EQ(Entries(dir.path()), QStringList{"tex.bmp"});  // no temporary file left beside it

    const QByteArray file = ReadAll(path);
    // The 14-byte file header and the 40-byte info header make 54 bytes. Stopping here when the
    // file is shorter keeps the fixed-offset reads below inside the array.
    ASSERT_GE(file.size(), 54);
    EXPECT_TRUE(file.startsWith("BM"));
    EXPECT_EQ(qint32(fixtures::ReadLe32(file, 18)), size.width());
    // The height is expected to be positive, which in a BMP means that the rows are stored
    // bottom-up; a top-down file would carry a negative value here.
    EXPECT_EQ(qint32(fixtures::ReadLe32(file, 22)), size.height());
    EXPECT_EQ(fixtures::ReadLe16(file, 28), 24);  // bits per pixel
    EXPECT_EQ(fixtures::ReadLe32(file, 30), 0u);  // uncompressed

    const PictureResult back = ReadPicture(path);
    ASSERT_TRUE(back.ok()) << back.error.toStdString();
    ASSERT_EQ(back.image.size(), size);
    EXPECT_EQ(back.image.format(), QImage::Format_RGB32);
    // The expected colours come from the loaded state's records, looked up through SlotAt, and not
    // from the drawn tile. An error in drawing, saving or reading therefore shows up as a mismatch
    // at the pixel concerned.
    const PixelBuffer records = test::Records(t.state.Pixels);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const PixelRec& p = records[test::SlotAt(x, y, size.width())];
            ASSERT_EQ(Rgb32ToColourRef(back.image.pixel(x, y)), PackColour(p)) << x << "," << y;
        }
}

// 64 x 32 as a texture is saved; odd widths exercise the row padding of the file.
INSTANTIATE_TEST_SUITE_P(Sizes, BitmapRoundTrip,
                         testing::Values(QSize(64, 32), QSize(3, 2), QSize(1, 1), QSize(127, 5)));

struct FormatCase {
    const char* file;
    QByteArray magic;
    // When false, the test compares just the size of the picture read back, because JPEG does not
    // keep exact pixel values.
    bool lossless;
};

class OtherFormats : public testing::TestWithParam<FormatCase> {};

// The file's first bytes are compared with the format's signature because a reader that recognises
// content would also accept a file written in the wrong format under this name.
TEST_P(OtherFormats, WrittenInTheFormatTheNameSays) {
    const FormatCase& c = GetParam();
    const QImage picture = DistinctPicture(19, 7);
    QTemporaryDir dir;
    const QString path = dir.filePath(c.file);
    ASSERT_EQ(Save(picture, path), QString());
    EXPECT_TRUE(ReadAll(path).startsWith(c.magic));
    const PictureResult back = ReadPicture(path);
    ASSERT_TRUE(back.ok()) << back.error.toStdString();
    ASSERT_EQ(back.image.size(), picture.size());
    if (c.lossless) { EXPECT_EQ(back.image, picture); }
    EXPECT_EQ(Entries(dir.path()), QStringList{c.file});
}

INSTANTIATE_TEST_SUITE_P(Formats, OtherFormats,
                         testing::Values(FormatCase{"t.png", QByteArray("\x89PNG", 4), true},
                                         FormatCase{"t.jpg", QByteArray("\xFF\xD8", 2), false},
                                         FormatCase{"t.tif", QByteArray("II*", 3), true},
                                         FormatCase{"t.bmp", QByteArray("BM"), true},
                                         // The extension in any case.
                                         FormatCase{"t3.PNG", QByteArray("\x89PNG", 4), true}));

TEST(WriteImage, ReplacesAnExistingFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tex.bmp");
    ASSERT_TRUE(WriteAll(path, "old contents"));
    const QImage picture = DistinctPicture(5, 4);
    ASSERT_EQ(Save(picture, path), QString());
    const PictureResult back = ReadPicture(path);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.image, picture);
    EXPECT_EQ(Entries(dir.path()), QStringList{"tex.bmp"});
}

// Equal pointers prove that the image shares the surface's memory, so the surface must outlive the
// view. The colour has three different channel values, so swapping red and blue would change the
// pixel and fail the comparison.
TEST(WriteImage, ImageOfViewsTheSurfaceWithoutACopy) {
    Surface s(3, 2);
    s.SetPixelV(2, 1, 0x996633);
    const QImage view = ImageOf(s);
    EXPECT_EQ(view.constBits(), reinterpret_cast<const uchar*>(s.Bits()));
    EXPECT_EQ(view.pixel(2, 1), ColourRefToRgb32(0x996633));
    EXPECT_TRUE(ImageOf(Surface()).isNull());
}

// ---- a failed save leaves what was there ----

struct FailCase {
    const char* name;
    // Prepares the folder and gives the target; "" skips the case here.
    std::function<QString(const QString& dir)> target;
    bool limitFileSize = false;  // the write itself fails part-way (file size limit)
    // Hands Save a null QImage in place of the 64 x 64 picture.
    bool emptyImage = false;
};

class FailedWrite : public testing::TestWithParam<FailCase> {};

// Writes with the process's file size limit at 4 KiB when asked: the kernel
// then refuses the bytes beyond it, root or not.
QString WriteLimited(const QImage& image, const QString& path, bool limit) {
    if (limit) {
        // The limit object lives for this block alone, and the returned string is built before it
        // is destroyed, so the whole save runs during its lifetime.
        const test::FileSizeLimit small(4096);
        return Save(image, path);
    }
    return Save(image, path);
}

// The target is prepared first, then given known contents, then both listings are taken, and only
// then is the save tried. Listing any earlier would count the test's own preparation as a change.
TEST_P(FailedWrite, KeepsTheOldFileLeavesNoTemporaryAndNamesTheFile) {
    const FailCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = c.target(dir.path());
    if (path.isEmpty()) GTEST_SKIP() << "not possible here";
    const QByteArray old = "the old picture";
    // False for a missing target and for a folder, so the check of the old contents applies just
    // to cases that start with a regular file.
    const bool hadOld = QFileInfo(path).isFile();
    if (hadOld) { ASSERT_TRUE(WriteAll(path, old)); }
    const QStringList before = Entries(dir.path());
    // The target's parent is not the temporary folder itself in cases such as ReadOnlyFolder,
    // where it is the subfolder ro. Both are listed because a temporary file could be left in
    // either.
    const QStringList beforeTarget = Entries(QFileInfo(path).absolutePath());

    // As a 24-bit bitmap this is 64 x 64 x 3 = 12,288 bytes of pixels plus 54 of headers, well
    // past the 4,096-byte limit, so the write fails after it has begun and not at opening.
    const QImage image = c.emptyImage ? QImage() : DistinctPicture(64, 64);  // 12 KiB as a bitmap
    const QString reason = WriteLimited(image, path, c.limitFileSize);

    EXPECT_TRUE(reason.startsWith("cannot write " + QDir::toNativeSeparators(path) + ": ")) << reason.toStdString();
    // Requires text after the prefix, so a message that names the file but gives no cause fails.
    EXPECT_GT(reason.size(), QString("cannot write " + QDir::toNativeSeparators(path) + ": ").size());
    if (hadOld) { EXPECT_EQ(ReadAll(path), old); }
    EXPECT_EQ(Entries(dir.path()), before);
    EXPECT_EQ(Entries(QFileInfo(path).absolutePath()), beforeTarget);
    // Lets the temporary folder go, read-only parts included.
    QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The folder must already exist. The contents written here do not matter, since FailedWrite
// replaces them with its own before saving; what counts is that a regular file is there.
QString WithOldFile(const QString& dir, const char* name) {
    const QString path = dir + "/" + name;
    WriteAll(path, "placeholder");
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedWrite,
    testing::Values(
        FailCase{"ParentIsAFile",
                 [](const QString& dir) {
                     WriteAll(dir + "/notafolder", "x");
                     return dir + "/notafolder/tex.bmp";
                 }},
        FailCase{"FolderMissing", [](const QString& dir) { return dir + "/missing/tex.bmp"; }},
        FailCase{"NoWriterForTheFormat", [](const QString& dir) { return WithOldFile(dir, "tex.xyz"); }},
        FailCase{"NoPicture", [](const QString& dir) { return WithOldFile(dir, "tex.bmp"); }, false, true},
        FailCase{"DiskRefusesTheBytes", [](const QString& dir) { return WithOldFile(dir, "tex.bmp"); }, true},
        FailCase{"ReadOnlyFolder",
                 [](const QString& dir) -> QString {
                     // An empty path makes the test skip this case. Run as root, the save would
                     // succeed despite the permissions and the expected failure would not come.
                     if (geteuid() == 0) return {};  // permissions do not stop root
                     const QString ro = dir + "/ro";
                     QDir().mkdir(ro);
                     const QString path = WithOldFile(ro, "tex.bmp");
                     // The old file has to be created before write permission is taken away. Read
                     // and execute stay, so the folder can still be listed and its file opened,
                     // while new entries cannot be made in it. The test body gives write
                     // permission back at its end so that the temporary folder can be removed.
                     QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner);
                     return path;
                 }},
        FailCase{"TargetIsAFolder",
                 [](const QString& dir) {
                     // The inner folder makes the target non-empty, so it cannot be cleared out of
                     // the way by a plain removal of an empty folder.
                     QDir().mkpath(dir + "/tex.bmp/inside");
                     return dir + "/tex.bmp";
                 }}),
    [](const testing::TestParamInfo<FailCase>& testCase) { return std::string(testCase.param.name); });

// ---- reading ----

struct SizeCase {
    const char* name;
    QByteArray file;
    bool tooLarge;
    // Also compared with the decoded size when the file is accepted, so it has to be filled in for
    // those cases too.
    const char* shown;  // "W x H" in the message when refused
};

class ClaimedSize : public testing::TestWithParam<SizeCase> {};

// The bound is 2^28 = 268,435,456 pixels, which is 16384 x 16384. One more row gives 16384 x 16385
// = 268,451,840 and must be refused. The oversized 24-bit files carry 12 bytes of pixel data, so
// the refusal has to come from the claimed size and not from reading pixels. HugeTopDown claims a
// height of -20000: its magnitude counts, giving 400,000,000 pixels, and the message shows it
// without the sign.
TEST_P(ClaimedSize, RefusedFromTheHeaderBeyond2To28Pixels) {
    const SizeCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(c.name) + ".bmp");
    ASSERT_TRUE(WriteAll(path, c.file));
    const PictureResult r = ReadPicture(path);
    EXPECT_EQ(r.tooLarge, c.tooLarge) << r.error.toStdString();
    if (c.tooLarge) {
        EXPECT_EQ(r.error, QDir::toNativeSeparators(path) + ": the texture is " + c.shown +
                               " pixels; at most 268,435,456 pixels are supported");
        EXPECT_TRUE(r.image.isNull());
    } else {
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        // Skipped run-length pixels come out as palette entry 0, not as leftover memory.
        const QImage& im = r.image;
        EXPECT_EQ(QString(c.shown), QString("%1 x %2").arg(im.width()).arg(im.height()));
        for (int y = 0; y < im.height(); ++y) {
            // Reads the raw 32-bit words, which relies on the image being RGB32. The unused top
            // byte must then be 0xFF as well, something pixel() would hide because it fills in
            // that byte itself for this format.
            const QRgb* row = reinterpret_cast<const QRgb*>(im.constScanLine(y));
            for (int x = 0; x < im.width(); ++x) ASSERT_EQ(row[x], 0xFF996633u) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ClaimedSize,
    testing::Values(SizeCase{"Largest", EmptyRle8(4096, 4096), false, "4096 x 4096"},
                    SizeCase{"OneRowTooMany", EmptyRle8(16384, 16385), true, "16384 x 16385"},
                    SizeCase{"OneColumnTooMany", EmptyRle8(16385, 16384), true, "16385 x 16384"},
                    SizeCase{"Huge24Bit", Bitmap(100000, 100000, 24, 0, {}, QByteArray(12, '\0')), true,
                             "100000 x 100000"},
                    SizeCase{"HugeTopDown", Bitmap(20000, -20000, 24, 0, {}, QByteArray(12, '\0')), true,
                             "20000 x 20000"},
                    SizeCase{"PastTheDecodersOwnLimit", Bitmap(3000000, 2000000, 24, 0, {}, QByteArray(12, '\0')),
                             true, "3000000 x 2000000"},
                    SizeCase{"HugePng", PngHeader(100000, 100000), true, "100000 x 100000"},
                    SizeCase{"PngOneRowTooMany", PngHeader(16384, 16385), true, "16384 x 16385"},
                    SizeCase{"Small", EmptyRle8(3, 2), false, "3 x 2"}),
    [](const testing::TestParamInfo<SizeCase>& testCase) { return std::string(testCase.param.name); });

struct UnreadableCase {
    const char* name;
    QByteArray content;  // written to a file; null: no file at all
};

class Unreadable : public testing::TestWithParam<UnreadableCase> {};

// The tooLarge flag must stay false here, so that callers can tell a damaged or missing file from
// one that is merely too big.
TEST_P(Unreadable, GivesTheReadersReasonWithTheFileName) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tex.bmp");
    // Tests for null and not for empty: an array that is empty but not null still creates a file
    // of zero bytes, which is a different case from no file.
    if (!GetParam().content.isNull()) { ASSERT_TRUE(WriteAll(path, GetParam().content)); }
    const PictureResult r = ReadPicture(path);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.tooLarge);
    EXPECT_TRUE(r.image.isNull());
    const QString prefix = QDir::toNativeSeparators(path) + ": ";
    EXPECT_TRUE(r.error.startsWith(prefix)) << r.error.toStdString();
    EXPECT_GT(r.error.size(), prefix.size());
}

// CutShort claims 4 rows of 12 bytes, 48 in all, but holds 20, so the reader has to notice the
// shortage itself. Byte strings containing zeros are given an explicit length because they would
// otherwise end at the first zero.
INSTANTIATE_TEST_SUITE_P(Files, Unreadable,
                         testing::Values(UnreadableCase{"Text", "this is not a picture\n"},
                                         UnreadableCase{"Empty", QByteArray("")},
                                         UnreadableCase{"HeaderOnly", QByteArray("BM\x10\x00", 4)},
                                         UnreadableCase{"Missing", QByteArray()},
                                         // Taken by the decoder, which fills the gaps with black.
                                         UnreadableCase{"CutShort", Bitmap(4, 4, 24, 0, {}, QByteArray(20, '\0'))},
                                         UnreadableCase{"RunsOutside",
                                                        Bitmap(2, 2, 8, 1, QByteArray(8, '\0'),
                                                               QByteArray("\x09\x01\x00\x01", 4))}),
                         [](const testing::TestParamInfo<UnreadableCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// ---- pictures handed over in memory ----

struct ConversionCase {
    const char* name;
    std::function<QImage()> make;  // two pixels wide, one high
    QRgb first;
    QRgb second;
    // Zero except for the premultiplied case. There red 200 at alpha 128 is stored as about 200 x
    // 128 / 255 = 100, and dividing back gives about 199, so exact equality cannot be asked for.
    int tolerance;  // per channel
};

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, OpaqueRgb32WithTheDecodedColours) {
    const ConversionCase& c = GetParam();
    const PictureResult r = PictureFromImage(c.make());
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.image.format(), QImage::Format_RGB32);
    ASSERT_EQ(r.image.size(), QSize(2, 1));
    const QRgb expected[2] = {c.first, c.second};
    for (int x = 0; x < 2; ++x) {
        const QRgb got = r.image.pixel(x, 0);
        EXPECT_EQ(qAlpha(got), 255);
        EXPECT_NEAR(qRed(got), qRed(expected[x]), c.tolerance) << x;
        EXPECT_NEAR(qGreen(got), qGreen(expected[x]), c.tolerance) << x;
        EXPECT_NEAR(qBlue(got), qBlue(expected[x]), c.tolerance) << x;
    }
}

// The colours are set in ARGB32, which stores them unchanged, and then converted. Narrow formats
// lose detail in that step, so their cases use colours that survive it, such as pure red and green
// for RGB16 or black and white for Mono.
QImage TwoPixels(QImage::Format format, QRgb a, QRgb b) {
    QImage im(2, 1, QImage::Format_ARGB32);
    im.setPixel(0, 0, a);
    im.setPixel(1, 0, b);
    return im.convertToFormat(format);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Conversion,
    testing::Values(
        // Alpha is dropped, not applied: a transparent pixel keeps its colour.
        ConversionCase{"Argb32", [] { return TwoPixels(QImage::Format_ARGB32, 0x00102030, 0x80FF8040); }, 0xFF102030,
                       0xFFFF8040, 0},
        ConversionCase{"Rgba8888", [] { return TwoPixels(QImage::Format_RGBA8888, 0x00102030, 0x80FF8040); },
                       0xFF102030, 0xFFFF8040, 0},
        // Premultiplied pixels are not darkened; half-transparent ones come back within rounding.
        ConversionCase{"Premultiplied",
                       [] { return TwoPixels(QImage::Format_ARGB32_Premultiplied, 0xFFC86432, 0x80C86432); },
                       0xFFC86432, 0xFFC86432, 2},
        ConversionCase{"IndexedWithTransparentEntry",
                       [] {
                           QImage im(2, 1, QImage::Format_Indexed8);
                           // The colour table must be set before the pixels, because setPixel
                           // takes an index for this format and rejects one beyond the table.
                           // Entry 0 has alpha 0 yet must come out as opaque 10, 20, 30.
                           im.setColorTable({qRgba(10, 20, 30, 0), qRgb(200, 150, 100)});
                           im.setPixel(0, 0, 0);
                           im.setPixel(1, 0, 1);
                           return im;
                       },
                       0xFF0A141E, 0xFFC89664, 0},
        ConversionCase{"Rgb888", [] { return TwoPixels(QImage::Format_RGB888, 0xFF010203, 0xFFFEFDFC); }, 0xFF010203,
                       0xFFFEFDFC, 0},
        ConversionCase{"Grayscale8", [] { return TwoPixels(QImage::Format_Grayscale8, 0xFF4D4D4D, 0xFFFFFFFF); },
                       0xFF4D4D4D, 0xFFFFFFFF, 0},
        ConversionCase{"Rgb16", [] { return TwoPixels(QImage::Format_RGB16, 0xFFFF0000, 0xFF00FF00); }, 0xFFFF0000,
                       0xFF00FF00, 0},
        ConversionCase{"Rgba64", [] { return TwoPixels(QImage::Format_RGBA64, 0x00336699, 0xFFFFFFFF); }, 0xFF336699,
                       0xFFFFFFFF, 0},
        ConversionCase{"Mono", [] { return TwoPixels(QImage::Format_Mono, 0xFF000000, 0xFFFFFFFF); }, 0xFF000000,
                       0xFFFFFFFF, 0}),
    [](const testing::TestParamInfo<ConversionCase>& testCase) { return std::string(testCase.param.name); });

// The pictures are Mono to keep the test light: at one bit per pixel 16385 x 16384 takes about 34
// MB, against about 1 GB at 32 bits.
TEST(PictureFromImage, RefusesNoPictureAndTooLargeOnes) {
    EXPECT_FALSE(PictureFromImage(QImage()).ok());
    const PictureResult big = PictureFromImage(QImage(16385, 16384, QImage::Format_Mono));
    EXPECT_TRUE(big.tooLarge);
    EXPECT_TRUE(big.error.contains("16385 x 16384")) << big.error.toStdString();
    // A long side the window's floats would round is refused, naming the bound.
    const PictureResult rounded = PictureFromImage(QImage(16777217, 1, QImage::Format_Mono));
    // A 32-bit float holds whole numbers exactly up to 2^24 = 16,777,216, and 16,777,217 would
    // round to it. The picture has far fewer than 2^28 pixels in all, so it is the rule on long
    // sides that refuses it.
    EXPECT_TRUE(rounded.tooLarge);
    EXPECT_EQ(rounded.error.toStdString(),
              "the pasted picture: the texture is 16777217 x 1 pixels; in the window a side longer than "
              "16,777,216 pixels must be a multiple of 2 (at most 268,435,456 pixels in all)");
    // 4097 x 4097 is 16,785,409 pixels, more than 2^24, yet it is accepted: the float rule
    // concerns the length of a side and not the total.
    EXPECT_TRUE(PictureFromImage(QImage(4097, 4097, QImage::Format_Mono)).ok());
    const PictureResult largest = PictureFromImage(QImage(4096, 4096, QImage::Format_Mono));
    EXPECT_TRUE(largest.ok());
    EXPECT_EQ(largest.image.size(), QSize(4096, 4096));
}

TEST(PictureFromData, DecodesBytesWithTheSameChecks) {
    const QImage picture = DistinctPicture(6, 5);
    QByteArray png;
    {
        // The buffer writes straight into png, and the enclosing block ends its life before those
        // bytes are decoded.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    const PictureResult r = PictureFromData(png, "the clipboard picture");
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.image, picture);

    // The second argument stands where a file name would in the error text. The size check must
    // act on the header's claim, as it does for files.
    const PictureResult huge = PictureFromData(PngHeader(100000, 100000), "the clipboard picture");
    EXPECT_TRUE(huge.tooLarge);
    EXPECT_TRUE(huge.error.startsWith("the clipboard picture: the texture is 100000 x 100000")) << huge.error.toStdString();
    EXPECT_FALSE(PictureFromData("not a picture", "x").ok());
}

}  // namespace
}  // namespace kelvane::io
