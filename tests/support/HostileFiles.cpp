#include "tests/support/HostileFiles.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>

#include "tests/io/Fixtures.h"

namespace kelvane::test {
namespace {

using io::fixtures::Be16;
using io::fixtures::Be32;
using io::fixtures::Le16;
using io::fixtures::Le32;

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(char(v));
    return b;
}


QByteArray Encoded(const QImage& picture, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(picture)) throw std::runtime_error("cannot encode a test picture as " + std::string(format));
    return bytes;
}

// Where a JPEG's frame header (SOF0..SOF15, not DHT, JPG or DAC) starts.
int FrameHeader(const QByteArray& jpeg) {
    int at = 2;
    while (at + 4 <= jpeg.size()) {
        const auto marker = quint8(jpeg[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return at;
        at += 2 + int(qFromBigEndian<quint16>(jpeg.constData() + at + 2));
    }
    throw std::runtime_error("no frame header in the test JPEG");
}

// LZW data for 8-bit indices that never grows its codes past 9 bits: a clear
// code every 200 indices keeps the table small, and each index is sent as
// its own code. Decoders take it as any other stream.
QByteArray LzwBlocks(const std::vector<quint8>& indices) {
    constexpr unsigned kClear = 256, kEnd = 257;
    QByteArray packed;
    std::uint32_t bits = 0;
    int held = 0;
    auto put = [&](unsigned code) {
        bits |= std::uint32_t(code) << held;
        held += 9;
        while (held >= 8) {
            packed.append(char(bits & 0xFF));
            bits >>= 8;
            held -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 200 == 0) put(kClear);
        put(indices[i]);
    }
    put(kEnd);
    if (held > 0) packed.append(char(bits & 0xFF));
    QByteArray blocks;
    for (int at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        blocks += char(block.size());
        blocks += block;
    }
    return blocks + '\0';
}

QByteArray ImageBlock(int width, int height, const QByteArray& localPalette, const std::vector<quint8>& indices) {
    QByteArray b = QByteArray(1, ',') + Le16(0) + Le16(0) + Le16(quint16(width)) + Le16(quint16(height));
    b += char(localPalette.isEmpty() ? 0x00 : 0x87);  // a local table of 256 entries
    b += localPalette;
    b += char(8);  // LZW minimum code size
    return b + LzwBlocks(indices);
}

// The OpenEXR header attribute `name` of `type`.
QByteArray ExrAttribute(const char* name, const char* type, const QByteArray& value) {
    return QByteArray(name) + '\0' + QByteArray(type) + '\0' + Le32(quint32(value.size())) + value;
}

QByteArray PngChunk(const char* type, const QByteArray& data) { return io::fixtures::PngChunk(QByteArray(type) + data); }

QByteArray PngSignature() { return QByteArray("\x89PNG\r\n\x1A\n", 8); }

QByteArray PngIhdr(quint32 width, quint32 height) {
    return PngChunk("IHDR", Be32(width) + Be32(height) + Bytes({8, 2, 0, 0, 0}));
}

}  // namespace

QImage SmallPicture() {
    QImage picture(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int i = (x * 4 + y * 3) % 199;  // 199 colours, in smooth runs
            picture.setPixel(x, y, qRgb(i, 255 - i, i / 2 + 40));
        }
    return picture;
}

QByteArray Jpeg(const QImage& picture, bool progressive) { return Encoded(picture, "jpeg", progressive); }

QByteArray Png(const QImage& picture) { return Encoded(picture, "png"); }

QByteArray Gif(const QImage& picture) {
    std::map<QRgb, quint8> index;
    QByteArray palette;
    std::vector<quint8> indices;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y) | 0xFF000000u;
            auto [at, added] = index.try_emplace(c, quint8(index.size()));
            if (added) {
                if (index.size() > 256) throw std::runtime_error("more than 256 colours for a test GIF");
                palette += Bytes({qRed(c), qGreen(c), qBlue(c)});
            }
            indices.push_back(at->second);
        }
    palette.resize(256 * 3, '\0');
    QByteArray gif("GIF89a");
    gif += Le16(quint16(picture.width())) + Le16(quint16(picture.height()));
    gif += Bytes({0xF7, 0, 0});  // a global table of 256 entries
    gif += palette;
    gif += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16) + Le16(0) + '\0';  // loop for ever
    gif += QByteArray("\x21\xFE\x05tests", 8) + '\0';                           // a comment
    gif += Bytes({0x21, 0xF9, 4, 0, 10, 0, 0, 0});                              // the frame's delay
    gif += ImageBlock(picture.width(), picture.height(), {}, indices);
    // A second frame, all entry 0 of its own palette.
    gif += Bytes({0x21, 0xF9, 4, 0, 10, 0, 0, 0});
    gif += ImageBlock(picture.width(), picture.height(), QByteArray(256 * 3, '\x7F'),
                      std::vector<quint8>(indices.size(), 0));
    return gif + ';';
}

QByteArray PngWithHugeChunk() {
    QByteArray png = PngSignature() + PngIhdr(64, 64);
    png += Be32(0x7FFFFFFFu) + "tEXtComment";
    png += '\0';
    png += QByteArray(8600 - png.size(), 'x');
    return png;
}

QByteArray JpegWithEmptyScans(int scans) {
    QImage picture(4096, 4096, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) row[x] = qRgb(x / 16, y / 16, 128);
    }
    QByteArray jpeg = Jpeg(picture, true);
    // A first scan of the DC coefficients of component 1 with no data at all:
    // decoders warn and make one more pass over the picture.
    const QByteArray empty = Bytes({0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0});
    QByteArray scansBytes;
    scansBytes.reserve(qsizetype(empty.size()) * scans);
    for (int i = 0; i < scans; ++i) scansBytes += empty;
    jpeg.insert(jpeg.size() - 2, scansBytes);  // before the end-of-image marker
    return jpeg;
}

QByteArray BitmapOffsetPastTheEnd() {
    QByteArray bmp = io::fixtures::Bitmap(4, 4, 24, 0, {}, QByteArray(4 * 12, '\x40'));
    qToLittleEndian(quint32(bmp.size() + 4096), bmp.data() + 10);
    return bmp;
}

std::vector<HostileFile> SizeBombs() {
    std::vector<HostileFile> bombs;
    const auto add = [&](const char* name, const char* suffix, QByteArray bytes) {
        bombs.push_back({name, suffix, std::move(bytes), Expected::Refused});
    };
    add("BmpHuge", ".bmp", io::fixtures::Bitmap(100000, 100000, 24, 0, {}, QByteArray(64, '\0')));
    add("PngHuge", ".png",
        PngSignature() + PngIhdr(100000, 100000) + PngChunk("IDAT", QByteArray("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) +
            PngChunk("IEND", {}));
    {  // JPEG states its size in 16 bits: 65535 x 65535
        QByteArray jpeg = Jpeg(SmallPicture(), false);
        const int sof = FrameHeader(jpeg);
        qToBigEndian(quint16(65535), jpeg.data() + sof + 5);
        qToBigEndian(quint16(65535), jpeg.data() + sof + 7);
        add("JpegHuge", ".jpg", jpeg);
    }
    {  // progressive: its decoder holds every coefficient of the frame from the start
        QByteArray jpeg = Jpeg(SmallPicture(), true);
        const int sof = FrameHeader(jpeg);
        qToBigEndian(quint16(33800), jpeg.data() + sof + 5);
        qToBigEndian(quint16(63759), jpeg.data() + sof + 7);
        add("ProgressiveJpegHuge", ".jpg", jpeg);
    }
    {  // GIF, too: the screen and the image both 65535 x 65535
        QByteArray gif = Gif(SmallPicture());
        qToLittleEndian(quint16(65535), gif.data() + 6);
        qToLittleEndian(quint16(65535), gif.data() + 8);
        const qsizetype image = gif.indexOf(QByteArray(",\0\0\0\0", 5));
        qToLittleEndian(quint16(65535), gif.data() + image + 5);
        qToLittleEndian(quint16(65535), gif.data() + image + 7);
        add("GifHuge", ".gif", gif);
    }
    {  // TIFF: one strip of 8-bit grey
        struct Entry { quint16 tag, type; quint32 value; };
        const Entry entries[] = {{256, 4, 100000}, {257, 4, 100000}, {258, 3, 8},  {259, 3, 1},     {262, 3, 1},
                                 {273, 4, 0},      {277, 3, 1},      {278, 4, 100000}, {279, 4, 16}};
        const quint32 count = sizeof(entries) / sizeof(entries[0]);
        const quint32 dataAt = 8 + 2 + count * 12 + 4;
        QByteArray tiff = QByteArray("II") + Le16(42) + Le32(8) + Le16(quint16(count));
        for (const Entry& e : entries) {
            tiff += Le16(e.tag) + Le16(e.type) + Le32(1);
            tiff += e.type == 3 ? Le16(quint16(e.value)) + Le16(0) : Le32(e.tag == 273 ? dataAt : e.value);
        }
        tiff += Le32(0) + QByteArray(16, '\x55');
        add("TiffHuge", ".tif", tiff);
    }
    add("TgaHuge", ".tga",  // uncompressed 24-bit, 65535 x 65535, top-down
        Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + Le16(65535) + Le16(65535) + Bytes({24, 0x20}) +
            QByteArray(64, '\x33'));
    {  // WebP: an extended header with a 100000 x 100000 canvas over a lossless 16384 x 16384 picture
        auto le24 = [](quint32 v) { return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF)}); };
        const QByteArray vp8x = QByteArray("VP8X") + Le32(10) + Le32(0) + le24(99999) + le24(99999);
        const quint32 lossless = 16383u | 16383u << 14;
        QByteArray vp8l = QByteArray("VP8L") + Le32(5 + 15) + char(0x2F) + Le32(lossless) + QByteArray(15, '\0');
        const QByteArray body = QByteArray("WEBP") + vp8x + vp8l;
        add("WebpHuge", ".webp", QByteArray("RIFF") + Le32(quint32(body.size())) + body);
    }
    // Large-document PSD (version 2), RGB at 8 bits, raw data.
    add("PsdHuge", ".psd",
        QByteArray("8BPS") + Be16(2) + QByteArray(6, '\0') + Be16(3) + Be32(100000) + Be32(100000) + Be16(8) +
            Be16(3) + Be32(0) + Be32(0) + QByteArray(8, '\0') + Be16(0) + QByteArray(64, '\0'));
    {  // OpenEXR, one half channel, no compression, scan lines
        QByteArray box = Le32(0) + Le32(0) + Le32(99999) + Le32(99999);
        QByteArray exr = Bytes({0x76, 0x2F, 0x31, 0x01}) + Le32(2);
        exr += ExrAttribute("channels", "chlist", QByteArray("Y", 2) + Le32(1) + Le32(0) + Le32(1) + Le32(1) + '\0');
        exr += ExrAttribute("compression", "compression", QByteArray(1, '\0'));
        exr += ExrAttribute("dataWindow", "box2i", box);
        exr += ExrAttribute("displayWindow", "box2i", box);
        exr += ExrAttribute("lineOrder", "lineOrder", QByteArray(1, '\0'));
        const float one = 1.0f, zero = 0.0f;
        const QByteArray oneBytes(reinterpret_cast<const char*>(&one), 4);
        const QByteArray zeroBytes(reinterpret_cast<const char*>(&zero), 4);
        exr += ExrAttribute("pixelAspectRatio", "float", oneBytes);
        exr += ExrAttribute("screenWindowCenter", "v2f", zeroBytes + zeroBytes);
        exr += ExrAttribute("screenWindowWidth", "float", oneBytes);
        exr += '\0';
        exr += QByteArray(64, '\0');  // the start of the line offset table
        add("ExrHuge", ".exr", exr);
    }
    return bombs;
}

std::vector<HostileFile> HostileFiles() {
    const QImage picture = SmallPicture();
    const QByteArray jpeg = Jpeg(picture, false), progressive = Jpeg(picture, true), gif = Gif(picture),
                     png = Png(picture);
    std::vector<HostileFile> files = {
        {"PngChunkClaims2GB", ".png", PngWithHugeChunk(), Expected::Refused},
        {"Jpeg100000EmptyScans", ".jpg", JpegWithEmptyScans(100000), Expected::Refused},
        {"JpegCutInHalf", ".jpg", jpeg.left(jpeg.size() / 2), Expected::Refused},
        {"JpegCutInItsScan", ".jpg", jpeg.left(jpeg.size() - 40), Expected::Refused},
        {"ProgressiveJpegCutBeforeItsEnd", ".jpg", progressive.left(progressive.size() - 2), Expected::Refused},
        {"GifCutInHalf", ".gif", gif.left(gif.size() / 2), Expected::Refused},
        {"GifWithoutTrailer", ".gif", gif.left(gif.size() - 1), Expected::Refused},
        {"PngCutInHalf", ".png", png.left(png.size() / 2), Expected::Refused},
        {"BmpOffsetPastTheEnd", ".bmp", BitmapOffsetPastTheEnd(), Expected::Refused},
        {"Jpeg", ".jpg", jpeg, Expected::Loads},
        {"ProgressiveJpeg", ".jpg", progressive, Expected::Loads},
        {"JpegWithBytesAfterItsEnd", ".jpg", jpeg + QByteArray(100, '\xFF'), Expected::Loads},
        {"Gif", ".gif", gif, Expected::Loads},
        {"Png", ".png", png, Expected::Loads},
    };
    for (HostileFile& bomb : SizeBombs()) files.push_back(std::move(bomb));
    return files;
}

}  // namespace kelvane::test
