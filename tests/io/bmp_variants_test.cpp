// Every kind of Windows bitmap a texture comes in, each built here byte by
// byte and read back to literal pixels: palettes of 1, 4 and 8 bits, both
// run-length codings, 16-bit 555 and 565, 24 bits bottom-up and top-down,
// 32 bits plain and with bit masks, the OS/2 core header and the V4 header.
// The public corpus covers more odd files; these need nothing outside the tree.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "tests/support/CaseName.h"
#include "io/Picture.h"
#include "tests/io/Fixtures.h"

namespace kelvane::io {
namespace {

QByteArray Le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray Le16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// File header, then `info` (the info header, masks, palette), then the pixels.
QByteArray BitmapFile(const QByteArray& info, const QByteArray& data) {
    return QByteArray("BM") + Le32(quint32(14 + info.size() + data.size())) + Le32(0) +
           Le32(quint32(14 + info.size())) + info + data;
}

// A BITMAPINFOHEADER (40 bytes) or, with masks, a BITMAPV4HEADER (108 bytes).
QByteArray InfoHeader(qint32 width, qint32 height, quint16 bits, quint32 compression, quint32 colours,
                      quint32 dataSize, int size = 40, const std::vector<quint32>& v4Masks = {}) {
    QByteArray h = Le32(quint32(size)) + Le32(quint32(width)) + Le32(quint32(height)) + Le16(1) + Le16(bits) +
                   Le32(compression) + Le32(dataSize) + Le32(2835) + Le32(2835) + Le32(colours) + Le32(0);
    for (quint32 mask : v4Masks) h += Le32(mask);
    if (size == 108) h += Le32(0x73524742);  // "sRGB"
    h.resize(size, '\0');
    return h;
}

// Palette entries as B, G, R, 0 from 0xRRGGBB.
QByteArray Palette(const std::vector<quint32>& colours, int entryBytes = 4) {
    QByteArray p;
    for (quint32 c : colours) {
        p += char(c & 0xFF);
        p += char((c >> 8) & 0xFF);
        p += char((c >> 16) & 0xFF);
        if (entryBytes == 4) p += '\0';
    }
    return p;
}

const std::vector<quint32> kColours = {0x302010, 0xC0B0A0, 0x10E080};
constexpr int kFiveBitStep = 7;

struct Variant {
    const char* name;
    QByteArray file;
    int width;
    int height;
    std::vector<QRgb> pixels;  // row by row from the top, 0xRRGGBB
    int tolerance = 0;         // per channel
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b += char(v);
    return b;
}

std::vector<Variant> Variants() {
    const QRgb c0 = kColours[0], c1 = kColours[1], c2 = kColours[2];
    std::vector<Variant> v;
    // Rows are stored bottom row first, each padded to four bytes.
    {
        const QByteArray data = Bytes({0x60, 0, 0, 0, 0xA0, 0, 0, 0});  // bits 011, 101
        v.push_back({"Palette1Bit", BitmapFile(InfoHeader(3, 2, 1, 0, 2, 8) + Palette({c0, c1}), data), 3, 2,
                     {c1, c0, c1, c0, c1, c1}});
    }
    {
        const QByteArray data = Bytes({0x12, 0x00, 0, 0, 0x20, 0x10, 0, 0});  // nibbles 1 2 0, 2 0 1
        v.push_back({"Palette4Bit", BitmapFile(InfoHeader(3, 2, 4, 0, 3, 8) + Palette(kColours), data), 3, 2,
                     {c2, c0, c1, c1, c2, c0}});
    }
    {
        const QByteArray data = Bytes({1, 2, 0, 0, 2, 0, 1, 0});
        v.push_back({"Palette8Bit", BitmapFile(InfoHeader(3, 2, 8, 0, 3, 8) + Palette(kColours), data), 3, 2,
                     {c2, c0, c1, c1, c2, c0}});
    }
    {
        // Bottom row: a run of three 1s and one 2; top row: four pixels given
        // one by one (absolute mode); then the end of the bitmap.
        const QByteArray data = Bytes({3, 1, 1, 2, 0, 0, 0, 4, 2, 0, 1, 2, 0, 1});
        v.push_back({"RunLength8", BitmapFile(InfoHeader(4, 2, 8, 1, 3, quint32(data.size())) + Palette(kColours), data),
                     4, 2, {c2, c0, c1, c2, c1, c1, c1, c2}});
    }
    {
        // Bottom row: four pixels alternating 1 and 2; top row: two 0s, then 2, 1.
        const QByteArray data = Bytes({4, 0x12, 0, 0, 2, 0x00, 2, 0x21, 0, 1});
        v.push_back({"RunLength4", BitmapFile(InfoHeader(4, 2, 4, 2, 3, quint32(data.size())) + Palette(kColours), data),
                     4, 2, {c0, c0, c2, c1, c1, c2, c1, c2}});
    }
    {
        // 5 bits a channel, x1111122222333333 read as xRRRRRGGGGGBBBBB.
        const QByteArray data = Bytes({0x1F, 0x00, 0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03});
        // Full scale is 255; a decoder that only shifts the bits gives 248,
        // one step of a 5-bit channel short, and passes.
        v.push_back({"Rgb16Bit555", BitmapFile(InfoHeader(2, 2, 16, 0, 0, 8), data), 2, 2,
                     {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, kFiveBitStep});
    }
    {
        const QByteArray masks = Le32(0xF800) + Le32(0x07E0) + Le32(0x001F);
        const QByteArray data = Bytes({0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0});
        v.push_back({"Rgb16Bit565Masks", BitmapFile(InfoHeader(3, 1, 16, 3, 0, 8) + masks, data), 3, 1,
                     {0xFF0000, 0x00FF00, 0x0000FF}, kFiveBitStep});
    }
    {
        const QByteArray data = Bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0, 0, 0,  //
                                       0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xF0, 0xF1, 0xF2, 0, 0, 0});
        v.push_back({"Rgb24BottomUp", BitmapFile(InfoHeader(3, 2, 24, 0, 0, 24), data), 3, 2,
                     {0x0C0B0A, 0x0F0E0D, 0xF2F1F0, 0x030201, 0x060504, 0x090807}});
    }
    {
        const QByteArray data = Bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0, 0});
        v.push_back({"Rgb24TopDown", BitmapFile(InfoHeader(2, -2, 24, 0, 0, 16), data), 2, 2,
                     {0x030201, 0x060504, 0x090807, 0x0C0B0A}});
    }
    {
        // The fourth byte of each pixel is unused: never transparency.
        const QByteArray data = Bytes({0x10, 0x20, 0x30, 0x00, 0xA0, 0xB0, 0xC0, 0x7F});
        v.push_back({"Rgb32", BitmapFile(InfoHeader(2, 1, 32, 0, 0, 8), data), 2, 1, {0x302010, 0xC0B0A0}});
    }
    {
        // Red in the low byte, blue in the third: the masks decide.
        const QByteArray masks = Le32(0x000000FF) + Le32(0x0000FF00) + Le32(0x00FF0000);
        const QByteArray data = Bytes({0x10, 0x20, 0x30, 0x00, 0xA0, 0xB0, 0xC0, 0x00});
        v.push_back({"Rgb32Masks", BitmapFile(InfoHeader(2, 1, 32, 3, 0, 8) + masks, data), 2, 1,
                     {0x102030, 0xA0B0C0}});
    }
    {
        // A V4 header with an alpha mask, as painting programs write: the
        // alpha channel is dropped, the colours stay.
        const QByteArray data = Bytes({0x10, 0x20, 0x30, 0x00, 0xA0, 0xB0, 0xC0, 0x80});
        v.push_back({"Rgb32V4HeaderWithAlpha",
                     BitmapFile(InfoHeader(2, 1, 32, 3, 0, 8, 108, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}),
                                data),
                     2, 1, {0x302010, 0xC0B0A0}});
    }
    {
        // OS/2 1.x: a 12-byte core header with 16-bit sizes and a full
        // palette (2^bits entries) of three bytes each.
        const QByteArray core = Le32(12) + Le16(2) + Le16(2) + Le16(1) + Le16(4);
        std::vector<quint32> sixteen = kColours;
        sixteen.resize(16, 0xFFFFFF);
        const QByteArray data = Bytes({0x01, 0, 0, 0, 0x21, 0, 0, 0});
        v.push_back({"Os2CoreHeader", BitmapFile(core + Palette(sixteen, 3), data), 2, 2, {c2, c1, c0, c1}});
    }
    return v;
}

class BitmapVariant : public testing::TestWithParam<Variant> {};

TEST_P(BitmapVariant, ReadsToItsExactPixels) {
    const Variant& v = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(v.name) + ".bmp");
    ASSERT_TRUE(fixtures::WriteAll(path, v.file));
    const PictureResult r = ReadPicture(path);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.image.format(), QImage::Format_RGB32);
    ASSERT_EQ(r.image.size(), QSize(v.width, v.height));
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            const QRgb want = v.pixels[std::size_t(y * v.width + x)], got = r.image.pixel(x, y);
            const int worst = std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                                        std::abs(qBlue(got) - qBlue(want))});
            EXPECT_LE(worst, v.tolerance) << "pixel (" << x << ", " << y << ") is " << std::hex << (got & 0xFFFFFFu)
                                          << ", not " << want;
            EXPECT_EQ(qAlpha(got), 255);
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BitmapVariant, testing::ValuesIn(Variants()),
                         test::CaseName<Variant>);

}  // namespace
}  // namespace kelvane::io
