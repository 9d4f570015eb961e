// The bitmaps read and written on every core (io/Bmp.h) beside Qt's own
// reader and writer: the same bytes written, the same pixels read, and every
// other kind of file left to Qt.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <span>
#include <vector>

#include "core/PictureLimits.h"
#include "io/Bmp.h"
#include "tests/io/Fixtures.h"
#include "tests/support/TestSupport.h"

namespace kelvane::io {
namespace {

using fixtures::Le16;
using fixtures::Le32;

// A view, not a copy: the byte array has to outlive the span.
std::span<const unsigned char> Bytes(const QByteArray& b) {
    return {reinterpret_cast<const unsigned char*>(b.constData()), static_cast<std::size_t>(b.size())};
}

// A picture whose every sample differs from its neighbours'.
Image Pattern(std::size_t width, std::size_t height, std::size_t channels) {
    Image image = Image::Make(width, height, channels, ChannelType::U8, channels == 2 || channels == 4);
    auto s = image.As<std::uint8_t>();
    // Since 37 is odd, the samples go through all 256 values before they repeat: 11, 48, 85 and so
    // on. Swapped channels or shifted pixels therefore show up in a comparison.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return image;
}

// Qt's writer given the picture as the opaque RGB32 the program handed it before.
QByteArray QtWritten(const Image& image) {
    // RGB32 has no alpha, so the expected file is the picture with its alpha left out, not
    // blended.
    QImage words(static_cast<int>(image.width), static_cast<int>(image.height), QImage::Format_RGB32);
    const auto s = image.As<std::uint8_t>();
    for (std::size_t y = 0; y < image.height; ++y)
        for (std::size_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = s.data() + (y * image.width + x) * image.channels;
            const bool grey = image.ColourChannels() == 1;
            // A grey sample is repeated in red, green and blue; in a grey and alpha picture p[1]
            // is the alpha and must not be taken for green.
            words.setPixel(static_cast<int>(x), static_cast<int>(y), grey ? qRgb(p[0], p[0], p[0]) : qRgb(p[0], p[1], p[2]));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "bmp").write(words);
    return bytes;
}

// Qt's reading of a bitmap as the picture's three channels.
std::vector<std::uint8_t> QtRead(const QByteArray& file) {
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    // Converting to one format lets files of different kinds be compared by the same loop. A file
    // Qt cannot read gives a null image, so the result is an empty list and not an error.
    const QImage image = QImageReader(&buffer, "bmp").read().convertToFormat(QImage::Format_RGB32);
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            samples.insert(samples.end(), {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))});
        }
    return samples;
}

std::vector<std::uint8_t> Samples(const Image& image) {
    const auto s = image.As<std::uint8_t>();
    return {s.begin(), s.end()};
}

// The header stores the picture's density, so byte-for-byte equality needs the same one on both
// sides. A fresh QImage has the density that the one in QtWritten starts with.
DotsPerMeter QtDensity() {
    const QImage probe(1, 1, QImage::Format_RGB32);
    return {probe.dotsPerMeterX(), probe.dotsPerMeterY()};
}

struct Size {
    std::size_t width, height, channels;
};
// The widths from 1 to 4 at three bytes a pixel need 1, 2, 3 and 0 bytes of padding, which covers
// each case of a row rounded up to four bytes. Other entries bring in grey, grey with alpha and
// RGB with alpha.
const Size kSizes[] = {{1, 1, 3}, {2, 1, 3}, {3, 2, 3}, {4, 3, 3}, {5, 4, 3}, {7, 3, 1},
                       {6, 2, 2}, {5, 5, 4}, {1, 9, 4}, {613, 3, 3}, {1024, 300, 3}};

class BmpSizes : public testing::TestWithParam<Size> {};

// The writing is checked first, byte for byte, and then Qt's file is what gets read, so a fault
// shared by our writer and reader cannot hide itself.
TEST_P(BmpSizes, WrittenAsQtWritesThemAndReadBackAsQtReadsThem) {
    const Size size = GetParam();
    const Image image = Pattern(size.width, size.height, size.channels);
    std::vector<unsigned char> ours;
    ASSERT_EQ(EncodeBmp(image, QtDensity(), ours), "");
    const QByteArray theirs = QtWritten(image);
    ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(ours.data()), qsizetype(ours.size())), theirs);

    // The reading is compared with Qt's reading and not with the picture written: the file holds
    // three channels whatever went in, so grey comes back as three equal samples and alpha is
    // gone.
    const std::optional<Image> read = DecodePlainBmp(Bytes(theirs), kMaxPicturePixels);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, size.width);
    EXPECT_EQ(read->height, size.height);
    EXPECT_EQ(read->channels, 3u);
    EXPECT_FALSE(read->hasAlpha);
    EXPECT_EQ(Samples(*read), QtRead(theirs));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpSizes, testing::ValuesIn(kSizes), [](const auto& test) {
    return std::to_string(test.param.width) + "x" + std::to_string(test.param.height) + "x" +
           std::to_string(test.param.channels);
});

// Fixes the layout by hand, without Qt: two pixels take six bytes, padded to eight, and with 54
// bytes of headers make 62. Each pixel is stored blue first, so 10, 20, 30 becomes 0x1E, 0x14,
// 0x0A.
TEST(Bmp, TwoPixelsAreTheHeaderThenTheirBytesPadded) {
    Image image = Image::Make(2, 1, 3, ChannelType::U8, false);
    const std::uint8_t pixels[] = {10, 20, 30, 40, 50, 60};
    std::copy(std::begin(pixels), std::end(pixels), image.As<std::uint8_t>().begin());
    std::vector<unsigned char> bytes;
    ASSERT_EQ(EncodeBmp(image, {3937, 3937}, bytes), "");
    ASSERT_EQ(bytes.size(), 62u);
    const std::vector<unsigned char> data(bytes.begin() + 54, bytes.end());
    EXPECT_EQ(data, (std::vector<unsigned char>{0x1E, 0x14, 0x0A, 0x3C, 0x32, 0x28, 0, 0}));
    EXPECT_EQ(fixtures::ReadLe32(QByteArray(reinterpret_cast<const char*>(bytes.data()), 54), 2), 62u);
}

// A 24-bit file of `width` x `height` pixels (a negative height stores the
// rows from the top) with an info header of `headerSize` bytes, the pixel
// data `gap` bytes after the headers; `cut` bytes taken off its end.
QByteArray Handmade(qint32 width, qint32 height, int headerSize = 40, quint16 bits = 24, quint32 compression = 0,
                    int gap = 0, int cut = 0) {
    const int rows = height < 0 ? -height : height;
    // The row's bytes rounded up to a multiple of four: five pixels of 24 bits take 15 bytes,
    // stored as 16. A width of 0 gives no pixel data at all.
    const int stored = (width * (bits / 8) + 3) / 4 * 4;
    QByteArray data(stored * rows, '\0');
    // The padding is filled as well, so a reader that took it for pixels would give other samples
    // than Qt.
    for (int i = 0; i < data.size(); ++i) data[i] = char(i * 29 + 3);
    QByteArray info = Le32(quint32(headerSize)) + Le32(quint32(width)) + Le32(quint32(height)) + Le16(1) + Le16(bits) +
                      Le32(compression) + Le32(quint32(data.size())) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    // The fields above make up 40 bytes; a longer header, 108 or 124 bytes, is filled up with
    // zeros.
    info.resize(headerSize, '\0');
    // Both the file size and the data offset count the gap, so the file stays consistent with it.
    const QByteArray file = QByteArray("BM") + Le32(quint32(14 + info.size() + gap + data.size())) + Le32(0) +
                            Le32(quint32(14 + info.size() + gap)) + info + QByteArray(gap, '\x55') + data;
    // The cut comes last, and the header goes on claiming the full size.
    return file.left(file.size() - cut);
}

struct Layout {
    const char* name;
    QByteArray file;
    bool ours;  // read here, else left to Qt
};

// A layout that is not read here must give no value at all, so that Qt gets its turn. Widening
// what DecodePlainBmp takes means changing the last column, and the new layout is then compared
// with Qt's reading.
TEST(Bmp, ThePlainLayoutsAreReadAsQtReadsThemAndTheRestLeftToIt) {
    const Layout layouts[] = {
        {"bottom-up", Handmade(5, 3), true},
        {"top-down", Handmade(5, -3), true},
        {"V4 header", Handmade(3, 2, 108), true},
        {"V5 header", Handmade(3, -2, 124), true},
        {"32 bits", Handmade(3, 2, 40, 32), false},
        {"bit fields", Handmade(3, 2, 40, 24, 3), false},
        {"a gap before the pixels", Handmade(3, 2, 40, 24, 0, 8), false},
        {"a byte short", Handmade(3, 2, 40, 24, 0, 0, 1), false},
        {"no width", Handmade(0, 2), false},
        {"no height", Handmade(3, 0), false},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::optional<Image> read = DecodePlainBmp(Bytes(layout.file), kMaxPicturePixels);
        ASSERT_EQ(read.has_value(), layout.ours);
        if (read) {
            EXPECT_EQ(Samples(*read), QtRead(layout.file));
        }
    }
}

// The bound itself is still allowed: 4 x 4 is 16 pixels, read with a bound of 16 and left with 15.
TEST(Bmp, APictureOverTheBoundIsLeftToTheChecksThatRefuseIt) {
    const QByteArray file = Handmade(4, 4);
    EXPECT_TRUE(DecodePlainBmp(Bytes(file), 16).has_value());
    EXPECT_FALSE(DecodePlainBmp(Bytes(file), 15).has_value());
}

// The rows read and written are told one by one, and a stop ends either:
// the reading gives an empty picture, the writing its reason.
TEST(Bmp, RowsAreToldAndAStopEndsTheReadingOrTheWriting) {
    const QByteArray file = Handmade(4, 3);
    std::vector<std::uint64_t> told;
    const RowsFn all = [&](const RowProgress& p) {
        EXPECT_EQ(p.width, 4u);
        EXPECT_EQ(p.height, 3u);
        told.push_back(p.done);
        return true;
    };
    const std::optional<Image> read = DecodePlainBmp(Bytes(file), kMaxPicturePixels, all);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(Samples(*read), QtRead(file));
    EXPECT_EQ(told, (std::vector<std::uint64_t>{1, 2, 3}));

    // Returns false once one row is done, which asks for a stop at the first row of three.
    const RowsFn first = [](const RowProgress& p) { return p.done < 1; };
    const std::optional<Image> stopped = DecodePlainBmp(Bytes(file), kMaxPicturePixels, first);
    // A stopped reading has a value, an empty picture, which tells it apart from a file left to
    // Qt, where there is none.
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(stopped->Empty());

    // Emptied so that the rows of the reading do not count as rows of the writing.
    told.clear();
    std::vector<unsigned char> bytes;
    EXPECT_EQ(EncodeBmp(*read, {2835, 2835}, bytes, all), "");
    EXPECT_EQ(told, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(EncodeBmp(*read, {2835, 2835}, bytes, first), kWritingStopped);
}

// Every bitmap of the public corpus read here reads as Qt reads it.
TEST(Bmp, TheCorpusFilesReadHereReadAsQtReadsThem) {
    // The corpus is not needed to run the tests; without it this one is skipped rather than
    // failed.
    if (!test::HaveTestData(QStringLiteral("bmpsuite"))) GTEST_SKIP() << test::MissingTestData(QStringLiteral("bmpsuite"));
    int taken = 0;
    for (const QString& folder : {QStringLiteral("g"), QStringLiteral("q"), QStringLiteral("b")}) {
        const QDir dir(test::TestDataPath("bmpsuite/" + folder));
        for (const QString& name : dir.entryList({"*.bmp"}, QDir::Files, QDir::Name)) {
            SCOPED_TRACE((folder + "/" + name).toStdString());
            const QByteArray file = fixtures::ReadAll(dir.filePath(name));
            // Files left to Qt are passed over without a check; the count below keeps the test
            // from passing when none was read here.
            if (const std::optional<Image> read = DecodePlainBmp(Bytes(file), kMaxPicturePixels)) {
                ++taken;
                EXPECT_EQ(Samples(*read), QtRead(file));
            }
        }
    }
    EXPECT_GE(taken, 2);  // rgb24.bmp and its top-down twin at least
}

}  // namespace
}  // namespace kelvane::io
