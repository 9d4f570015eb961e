// OpenImageIO, and the hundreds of libraries it pulls in, is loaded only when
// a picture other than a Windows bitmap or a PNG is read or written: bitmaps,
// PNGs, the extension checks for them and pictures handed over by Qt leave it
// unloaded.
// The steps run in order in one test, in this program's own process.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

#include "io/Formats.h"
#include "io/Image.h"
#include "io/OiioCodec.h"
#include "io/Picture.h"
#include "tests/support/TestSupport.h"

namespace kelvane::io {
namespace {

#ifdef __linux__
using test::PictureLibraryLoaded;

// A 3 x 2 RGB picture of literal values, row by row.
Image Literal() {
    Image image = Image::Make(3, 2, 3, ChannelType::U8, false);
    const std::uint8_t values[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    auto samples = image.As<std::uint8_t>();
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = values[i];
    return image;
}

std::vector<std::uint8_t> Samples(const Image& image) {
    const auto s = image.As<std::uint8_t>();
    return {s.begin(), s.end()};
}

TEST(PictureLibrary, BitmapsLeaveItUnloadedAndOtherFormatsLoadIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const Image picture = Literal();

    // The extension checks for bitmaps.
    EXPECT_TRUE(IsWritableExtension(ExtensionOf(folder + "/t.bmp")));
    EXPECT_TRUE(IsWritableExtension(ExtensionOf(folder + "/t.DIB")));
    EXPECT_TRUE(IsReadableExtension(ExtensionOf(folder + "/t.bmp")));
    EXPECT_TRUE(IsReadableName(QStringLiteral("/x/T.BMP")));
    EXPECT_TRUE(IsWritableExtension("bmp"));
    EXPECT_TRUE(IsWritableExtension("dib"));
    EXPECT_FALSE(PictureLibraryLoaded()) << "checking a bitmap's extension";

    // Writing and reading bitmaps, by both ways the programs take.
    ASSERT_EQ(WriteImage(picture, folder + "/t.bmp"), "");
    ASSERT_EQ(WriteImage(picture, folder + "/t.dib"), "");
    for (const char* name : {"/t.bmp", "/t.dib"}) {
        const ImageResult read = ReadImage(folder + name);
        ASSERT_TRUE(read.ok()) << read.error;
        EXPECT_EQ(read.image.width, 3u);
        EXPECT_EQ(read.image.height, 2u);
        EXPECT_EQ(Samples(read.image), Samples(picture)) << name;
    }
    const PictureResult window = ReadPicture(dir.filePath("t.bmp"));
    ASSERT_TRUE(window.ok()) << window.error.toStdString();
    EXPECT_EQ(window.image.pixel(2, 1), 0xFF46505Au);
    QImage tile(2, 2, QImage::Format_RGB32);
    tile.fill(0xFF102030u);
    Surface surface(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) surface.SetPixelV(x, y, 0x302010);
    EXPECT_EQ(SaveTile(surface, dir.filePath("w.bmp")), QString());
    EXPECT_FALSE(PictureLibraryLoaded()) << "reading and writing bitmaps";

    // Bitmap bytes from the clipboard, and a picture Qt hands over.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(tile.save(&buffer, "BMP"));
    }
    const PictureResult pasted = PictureFromData(bytes, QStringLiteral("the clipboard picture"));
    ASSERT_TRUE(pasted.ok()) << pasted.error.toStdString();
    EXPECT_EQ(pasted.image.pixel(1, 1), 0xFF102030u);
    EXPECT_TRUE(PictureFromImage(tile).ok());
    EXPECT_FALSE(PictureLibraryLoaded()) << "taking a pasted bitmap";

    // A PNG, written by Qt and by us, read from a file and from memory.
    const QString png = dir.filePath("t.png");
    ASSERT_TRUE(tile.save(png, "PNG"));
    const ImageResult read = ReadImage(png.toStdString());
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(Samples(read.image), (std::vector<std::uint8_t>{16, 32, 48, 16, 32, 48, 16, 32, 48, 16, 32, 48}));
    EXPECT_TRUE(IsWritableExtension("png"));
    EXPECT_TRUE(IsReadableName(QStringLiteral("/x/T.PNG")));
    ASSERT_EQ(WriteImage(picture, folder + "/ours.png"), "");
    const ImageResult ours = ReadImage(folder + "/ours.png");
    ASSERT_TRUE(ours.ok()) << ours.error;
    EXPECT_EQ(Samples(ours.image), Samples(picture));
    QByteArray pngBytes;
    {
        QBuffer buffer(&pngBytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(tile.save(&buffer, "PNG"));
    }
    EXPECT_TRUE(PictureFromData(pngBytes, QStringLiteral("the clipboard picture")).ok());
    EXPECT_FALSE(PictureLibraryLoaded()) << "reading and writing PNGs";

    // A JPEG (written by Qt here) is read through the library, which loads
    // in the decoder's process, not in this one.
    const QString jpeg = dir.filePath("t.jpg");
    ASSERT_TRUE(tile.save(jpeg, "JPEG", 100));
    const ImageResult readJpeg = ReadImage(jpeg.toStdString());
    ASSERT_TRUE(readJpeg.ok()) << readJpeg.error;
    EXPECT_EQ(readJpeg.image.width, 2u);
    EXPECT_FALSE(PictureLibraryLoaded()) << "reading a JPEG";
    // Writing one loads it here: we make those bytes ourselves.
    EXPECT_TRUE(IsWritableExtension("jpg"));
    EXPECT_TRUE(PictureLibraryLoaded()) << "writing a JPEG";
}
#endif

// The module's table is used only when it is of this program's version and
// size; the first two members say so in every version.
TEST(PictureLibrary, AModuleOfAnotherVersionIsRefused) {
    OiioCodec table{};
    table.version = kOiioCodecVersion;
    table.size = sizeof(OiioCodec);
    EXPECT_EQ(RefusedCodec(&table), "");
    EXPECT_EQ(RefusedCodec(nullptr), "has no table of formats");
    table.version = kOiioCodecVersion + 1;
    EXPECT_EQ(RefusedCodec(&table), "is of version " + std::to_string(kOiioCodecVersion + 1) +
                                        "; this program needs version " + std::to_string(kOiioCodecVersion));
    table.version = kOiioCodecVersion;
    table.size = sizeof(OiioCodec) - sizeof(void*);
    EXPECT_EQ(RefusedCodec(&table), "is not the one this program was built with");
    // The module this build made is of the same version.
    ASSERT_NE(Oiio().codec, nullptr) << Oiio().error;
    EXPECT_EQ(Oiio().codec->version, kOiioCodecVersion);
}

}  // namespace
}  // namespace kelvane::io
