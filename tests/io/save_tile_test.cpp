// Picture formats by extension: the name test, and one tile saved in the
// format its name asks for.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include "core/Colour.h"
#include "io/Formats.h"
#include "tests/support/TestSupport.h"

namespace kelvane::io {
namespace {

class SaveTileTest : public testing::Test {
protected:
    // Runs before each test, so a test run alone or in another order still has the application in
    // place.
    void SetUp() override { test::EnsureApplication(); }
};

TEST_F(SaveTileTest, ExtensionListsAreLowerCaseSortedAndHoldTheCommonFormats) {
    // Comparing with a sorted copy stripped of duplicates checks the order and the uniqueness at
    // once: a list holding bmp twice, or png before bmp, differs from its copy.
    for (const QStringList& list : {ReadableExtensions(), WritableExtensions()}) {
        QStringList sorted = list;
        sorted.sort();
        sorted.removeDuplicates();
        EXPECT_EQ(list, sorted);
        for (const QString& e : list) {
            EXPECT_EQ(e, e.toLower());
            EXPECT_FALSE(e.startsWith('.'));
        }
        for (const char* common : {"bmp", "png", "jpg", "tif"}) EXPECT_TRUE(list.contains(common)) << common;
    }
}

// The names are judged as text, since none of these files is created. The last extension decides,
// so wall.bmp.txt fails, and so does a bare png, which has no dot.
TEST_F(SaveTileTest, NameTestTakesAnyReadableExtensionInAnyCase) {
    const std::pair<const char*, bool> names[] = {
        {"wall.bmp", true},     {"WALL.BMP", true},      {"brick.Png", true},    {"/t/x.tga", true},
        {"x.TIFF", true},       {"x.jpeg", true},        {"wall.bmp.txt", false}, {"wall", false},
        {"x.xyz", false},       {"folder.png/", false},  {"", false},            {"png", false}};
    for (const auto& [name, readable] : names) EXPECT_EQ(IsReadableName(name), readable) << name;
}

// The largest channel values are 4 * 50 = 200, 2 * 80 = 160 and (4 + 2) * 30 = 180. All stay below
// 256, so no channel carries into the next, and each pixel has a colour of its own that shows up
// swapped rows, columns or channels.
Surface Tile() {
    Surface tile(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) tile.SetPixelV(x, y, ColourRef(x * 50 + 256 * (y * 80) + 65536 * ((x + y) * 30)));
    return tile;
}

TEST_F(SaveTileTest, SaveTileWritesTheFormatTheNameAsks) {
    QTemporaryDir dir;
    const Surface tile = Tile();
    // Each format's own signature at the start of the file.
    const std::pair<const char*, QByteArray> files[] = {{"t.bmp", "BM"},
                                                        {"t.png", "\x89PNG"},
                                                        {"T.PNG", "\x89PNG"},
                                                        {"t.tif", QByteArray("II*\0", 4)},
                                                        {"t.jpg", "\xFF\xD8\xFF"}};
    for (const auto& [name, signature] : files) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        // An empty string means the save succeeded; anything else is the error text, which the
        // assertion prints.
        ASSERT_EQ(SaveTile(tile, path), "");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(signature.size());
        // A TIFF may be written in either byte order.
        EXPECT_TRUE(head == signature || (signature.startsWith("II") && head == QByteArray("MM\0*", 4)))
            << head.toHex().toStdString();
        // One common pixel format lets the files be compared whatever depth they were stored in. A
        // file that fails to load gives a null image, which the size assertion stops before any
        // pixel is read.
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(saved.size(), QSize(5, 3));
        if (QFileInfo(path).suffix() == "jpg") continue;  // lossy
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(Rgb32ToColourRef(saved.pixel(x, y)), test::PixelAt(tile, x, y));
    }
    // A bitmap holds 24 bits a pixel.
    QFile bmp(dir.filePath("t.bmp"));
    ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
    // The 14-byte file header is followed by the info header, whose bit count lies 14 bytes in,
    // hence offset 28.
    EXPECT_EQ(bmp.read(30).at(28), char(24));
}

TEST_F(SaveTileTest, ANameNoWriterTakesWritesNothingAndSaysWhatWorks) {
    QTemporaryDir dir;
    for (const char* name : {"x.xyz", "noextension"}) {
        const QString path = dir.filePath(name);
        const QString error = SaveTile(Tile(), path);
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << error.toStdString();
        for (const char* works : {".bmp", ".png", ".jpg"}) EXPECT_TRUE(error.contains(works)) << error.toStdString();
        EXPECT_FALSE(QFile::exists(path));
    }
    // Also catches a file written under some other name, such as one with an extension added.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

}  // namespace
}  // namespace kelvane::io
