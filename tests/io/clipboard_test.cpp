/*
 * Checks that a tile copied to the clipboard reads back pixel for pixel, and that each kind of
 * offered content is classed and then decoded or refused as expected. The tests share the
 * application's one clipboard, so each first puts it into a known state. The parameterised cases
 * carry a function that fills the clipboard; the test body runs it, then asks whether a bitmap is
 * there and reads the picture. Those two answers are checked apart, because content can be of a
 * picture type and still not decode.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <functional>
#include <memory>

#include "io/Clipboard.h"
#include "tests/io/Fixtures.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TestSupport.h"

// The clipboard within one process (the offscreen platform keeps it in
// memory); exchange with other programs is in the x11 tests.

namespace kelvane::io {
namespace {

using namespace fixtures;

// Registered during static initialisation, so its setup runs before the first test; GoogleTest
// owns and deletes the object.
const auto* const kGui = testing::AddGlobalTestEnvironment(new test::ApplicationEnvironment);

Surface DistinctSurface(int width, int height) {
    const QImage picture = test::DistinctPicture(width, height);
    Surface s(width, height);
    s.Draw(ViewOf(picture), 0, 0);
    return s;
}

// PNG and BMP, the formats used here, are lossless, so decoded offers can be compared exactly.
QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST(Copy, PutsExactlyOneTileOnTheClipboard) {
    // Without earlier text, the hasText check below would pass even if copying left old content in
    // place.
    QGuiApplication::clipboard()->setText("earlier text");
    Surface tile = DistinctSurface(5, 3);
    // copy() gives the expected image its own pixels, so clearing the tile cannot change what is
    // compared.
    const QImage expected = ImageOf(tile).copy();
    CopyToClipboard(tile);
    tile.Clear();  // the clipboard keeps its own copy

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasImage());
    EXPECT_FALSE(mime->hasText());  // emptied first
    EXPECT_TRUE(ClipboardHasBitmap());
    const PictureResult r = PictureFromClipboard();
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.image, expected);
}

TEST(Copy, AnEmptyTileLeavesTheClipboardEmpty) {
    QGuiApplication::clipboard()->setText("earlier text");
    CopyToClipboard(Surface());
    EXPECT_FALSE(ClipboardHasBitmap());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

// offer runs inside the test, not when the table is built. BrokenPng shows why hasBitmap and
// decodes differ: its type promises a picture, its bytes hold none.
struct OfferCase {
    const char* name;
    std::function<void(QClipboard&)> offer;
    bool hasBitmap;
    bool decodes;
    bool tooLarge = false;
};

class Offer : public testing::TestWithParam<OfferCase> {};

TEST_P(Offer, IsABitmapOnlyWhenItDecodes) {
    const OfferCase& c = GetParam();
    QClipboard& board = *QGuiApplication::clipboard();
    // Drops the previous case's content; "Nothing" offers nothing and relies on this.
    board.clear();
    c.offer(board);
    EXPECT_EQ(ClipboardHasBitmap(), c.hasBitmap);
    const PictureResult r = PictureFromClipboard();
    EXPECT_EQ(r.ok(), c.decodes) << r.error.toStdString();
    EXPECT_EQ(r.tooLarge, c.tooLarge);
    if (c.decodes) {
        EXPECT_EQ(r.image, test::DistinctPicture(7, 4));
    }
}

void OfferBytes(QClipboard& board, const char* type, const QByteArray& bytes) {
    auto* mime = new QMimeData;
    mime->setData(type, bytes);
    // The clipboard takes ownership of the mime object.
    board.setMimeData(mime);
}

// Offers bytes of one type and, as the platform's clipboard does for another
// program's picture, the image Qt decodes from them.
class DecodingMime : public QMimeData {
public:
    DecodingMime(QString type, QByteArray bytes) : type_(std::move(type)), bytes_(std::move(bytes)) {}
    QStringList formats() const override { return {type_, QStringLiteral("application/x-qt-image")}; }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    // The image is decoded afresh on request, with no check that the bytes are whole; other
    // formats get an invalid QVariant.
    QVariant retrieveData(const QString& format, QMetaType) const override {
        if (format == type_) return bytes_;
        if (format == QStringLiteral("application/x-qt-image")) return QImage::fromData(bytes_);
        return {};
    }

private:
    QString type_;
    QByteArray bytes_;
};

void OfferDecoded(QClipboard& board, const char* type, const QByteArray& bytes) {
    board.setMimeData(new DecodingMime(type, bytes));
}

// The flags are hasBitmap, decodes and tooLarge, the last false unless given. HugePng declares
// 100000 x 100000 = 10,000,000,000 pixels, far above the limit of 268,435,456, so a header is
// enough to have it refused for size.
INSTANTIATE_TEST_SUITE_P(
    Clipboard, Offer,
    testing::Values(
        OfferCase{"Nothing", [](QClipboard&) {}, false, false},
        OfferCase{"Text", [](QClipboard& b) { b.setText("hi\n"); }, false, false},
        OfferCase{"Image", [](QClipboard& b) { b.setImage(test::DistinctPicture(7, 4)); }, true, true},
        OfferCase{"PngBytes",
                  [](QClipboard& b) { OfferBytes(b, "image/png", Encoded(test::DistinctPicture(7, 4), "PNG")); },
                  true, true},
        OfferCase{"BmpBytes",
                  [](QClipboard& b) { OfferBytes(b, "image/bmp", Encoded(test::DistinctPicture(7, 4), "BMP")); },
                  true, true},
        OfferCase{"HugePng", [](QClipboard& b) { OfferBytes(b, "image/png", PngHeader(100000, 100000)); }, true,
                  false, true},
        OfferCase{"BrokenPng", [](QClipboard& b) { OfferBytes(b, "image/png", "not a picture"); }, true, false},
        OfferCase{"PngBytesWithTheirImage",
                  [](QClipboard& b) { OfferDecoded(b, "image/png", Encoded(test::DistinctPicture(7, 4), "PNG")); },
                  true, true},
        // Qt decodes these (the missing part grey) and takes minutes over the scans.
        OfferCase{"CutJpegWithItsImage",
                  [](QClipboard& b) {
                      const QByteArray jpeg = test::Jpeg(test::SmallPicture(), false);
                      OfferDecoded(b, "image/jpeg", jpeg.left(jpeg.size() - 40));  // in its scan
                  },
                  true, false},
        OfferCase{"CutGifWithItsImage",
                  [](QClipboard& b) {
                      const QByteArray gif = test::Gif(test::SmallPicture());
                      // A GIF's last byte is its trailer, so the image data is still complete, yet
                      // the picture must be refused.
                      OfferDecoded(b, "image/gif", gif.left(gif.size() - 1));
                  },
                  true, false},
        OfferCase{"UnknownType", [](QClipboard& b) { OfferBytes(b, "application/x-other", "bytes"); }, false,
                  false}),
    [](const testing::TestParamInfo<OfferCase>& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace kelvane::io
