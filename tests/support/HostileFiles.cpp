/*
 * Builds, in memory, the picture files a loader is tried against: sound ones, ones cut short, ones
 * whose headers claim far more than they hold, and ones with contradictory fields. HostileFiles
 * joins its own list with those of SizeBombs and ReaderFaults, and each entry carries a name, a
 * suffix, the bytes and the expected outcome. JPEG and PNG pictures come from Qt's encoder and are
 * then cut, patched or spliced; the other formats are put together field by field with the big-
 * and little-endian helpers. A picture that cannot be prepared throws std::runtime_error, so a
 * broken fixture is not mistaken for a refused file.
 */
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

// Takes ints so that values such as 0xFF can be listed without a cast; each keeps only its low
// eight bits.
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
    // Throws when Qt cannot write the format, since empty bytes would look like one more damaged
    // file to the tests.
    if (!writer.write(picture)) throw std::runtime_error("cannot encode a test picture as " + std::string(format));
    return bytes;
}

// Where a JPEG's frame header (SOF0..SOF15, not DHT, JPG or DAC) starts.
int FrameHeader(const QByteArray& jpeg) {
    // Starts after the two-byte start-of-image marker and hops from segment to segment. The result
    // is the offset of the marker's 0xFF byte; the height lies 5 bytes further on and the width 7,
    // after marker, length and sample precision.
    int at = 2;
    while (at + 4 <= jpeg.size()) {
        const auto marker = quint8(jpeg[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return at;
        // A segment's length counts its own two bytes but not the marker, hence the extra 2: a
        // segment at 2 with length 16 is followed by one at 20.
        at += 2 + int(qFromBigEndian<quint16>(jpeg.constData() + at + 2));
    }
    throw std::runtime_error("no frame header in the test JPEG");
}

// LZW data for 8-bit indices that never grows its codes past 9 bits: a clear
// code every 200 indices keeps the table small, and each index is sent as
// its own code. Decoders take it as any other stream.
QByteArray LzwBlocks(const std::vector<quint8>& indices) {
    // With 8-bit indices the codes 0 to 255 stand for themselves, and the first two after them are
    // reserved for clear and end. New table entries start at 258 and a decoder adds at most one
    // per code, so 200 indices reach about 457, below the 512 at which codes would grow to 10
    // bits.
    constexpr unsigned kClear = 256, kEnd = 257;
    QByteArray packed;
    std::uint32_t bits = 0;
    int held = 0;
    // Packs codes from the lowest bit up, as GIF wants. At most 7 bits are left over between
    // calls, so with 9 new ones `bits` never holds more than 16.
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
        // True for the first index as well, so the stream opens with a clear code.
        if (i % 200 == 0) put(kClear);
        put(indices[i]);
    }
    put(kEnd);
    // The last bits go out in a byte of their own, filled up with zeros.
    if (held > 0) packed.append(char(bits & 0xFF));
    QByteArray blocks;
    // GIF data travels in blocks of up to 255 bytes, each led by its length. The 1200 indices of
    // SmallPicture need 6 clear codes and an end code, so 1207 codes of 9 bits make 1358 bytes:
    // five full blocks and one of 83.
    for (int at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        blocks += char(block.size());
        blocks += block;
    }
    // A block of length zero ends the data.
    return blocks + '\0';
}

// One GIF frame placed at the top left corner. `indices` needs width * height entries, and
// `localPalette` is either empty, so that the global table applies, or exactly 768 bytes.
QByteArray ImageBlock(int width, int height, const QByteArray& localPalette, const std::vector<quint8>& indices) {
    QByteArray b = QByteArray(1, ',') + Le16(0) + Le16(0) + Le16(quint16(width)) + Le16(quint16(height));
    b += char(localPalette.isEmpty() ? 0x00 : 0x87);  // a local table of 256 entries
    b += localPalette;
    // Must agree with LzwBlocks: size 8 puts the clear code at 256 and makes the first codes 9
    // bits wide.
    b += char(8);  // LZW minimum code size
    return b + LzwBlocks(indices);
}

// The OpenEXR header attribute `name` of `type`.
QByteArray ExrAttribute(const char* name, const char* type, const QByteArray& value) {
    // Name and type each end in a zero byte, and the length counts the value alone.
    return QByteArray(name) + '\0' + QByteArray(type) + '\0' + Le32(quint32(value.size())) + value;
}

QByteArray PngChunk(const char* type, const QByteArray& data) { return io::fixtures::PngChunk(QByteArray(type) + data); }

QByteArray PngSignature() { return QByteArray("\x89PNG\r\n\x1A\n", 8); }

QByteArray PngIhdr(quint32 width, quint32 height) {
    // The five bytes say 8 bits per channel, RGB, and no interlacing. With its length, type and
    // checksum the chunk takes 25 bytes, so the signature and this header fill the first 33.
    return PngChunk("IHDR", Be32(width) + Be32(height) + Bytes({8, 2, 0, 0, 0}));
}

}  // namespace

// Red alone tells the colours apart, so there are never more than 199 of them and Gif can give
// each its own palette entry.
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
            // Alpha is forced to opaque so that one colour cannot take two palette entries.
            const QRgb c = picture.pixel(x, y) | 0xFF000000u;
            // The size is read before the insertion, so colours are numbered 0, 1, 2 in the order
            // they appear, matching their places in `palette`. A 257th colour would wrap to 0, but
            // the size check just below throws before that number is used.
            auto [at, added] = index.try_emplace(c, quint8(index.size()));
            if (added) {
                if (index.size() > 256) throw std::runtime_error("more than 256 colours for a test GIF");
                palette += Bytes({qRed(c), qGreen(c), qBlue(c)});
            }
            indices.push_back(at->second);
        }
    // The header promises 256 entries, so the table is filled with black up to 768 bytes;
    // otherwise a reader would take the following blocks for colours.
    palette.resize(256 * 3, '\0');
    QByteArray gif("GIF89a");
    gif += Le16(quint16(picture.width())) + Le16(quint16(picture.height()));
    gif += Bytes({0xF7, 0, 0});  // a global table of 256 entries
    gif += palette;
    // The lengths are given outright so that exactly the bytes of the literal are taken; 16 is 3
    // bytes of introducer, 11 of name, and 2 that open the data block.
    gif += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16) + Le16(0) + '\0';  // loop for ever
    gif += QByteArray("\x21\xFE\x05tests", 8) + '\0';                           // a comment
    gif += Bytes({0x21, 0xF9, 4, 0, 10, 0, 0, 0});                              // the frame's delay
    gif += ImageBlock(picture.width(), picture.height(), {}, indices);
    // A second frame, all entry 0 of its own palette.
    gif += Bytes({0x21, 0xF9, 4, 0, 10, 0, 0, 0});
    // All 256 entries are the same grey, 127, a colour the first frame never has, so the two
    // frames can be told apart.
    gif += ImageBlock(picture.width(), picture.height(), QByteArray(256 * 3, '\x7F'),
                      std::vector<quint8>(indices.size(), 0));
    return gif + ';';
}

QByteArray PngWithHugeChunk() {
    QByteArray png = PngSignature() + PngIhdr(64, 64);
    // A chunk length of 2^31 - 1, the largest PNG allows, in a file of 8600 bytes. Neither a
    // checksum nor an end chunk follows.
    png += Be32(0x7FFFFFFFu) + "tEXtComment";
    png += '\0';
    // Fills up to 8600 bytes whatever came before: 33 of signature and header plus 16 of this
    // chunk leave 8551.
    png += QByteArray(8600 - png.size(), 'x');
    return png;
}

// The cost lies in the ratio: every added scan is 10 bytes, yet it can send a decoder over 4096 *
// 4096, nearly 16.8 million, pixels again. 100000 scans add only 1,000,000 bytes.
QByteArray JpegWithEmptyScans(int scans) {
    QImage picture(4096, 4096, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        // RGB32 keeps one QRgb per pixel, so a row can be written through this pointer, much
        // faster than pixel by pixel at this size.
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
    // Inserted in one go, so the tail moves once and not once per scan. It relies on the encoder
    // ending the file with the two-byte end marker.
    jpeg.insert(jpeg.size() - 2, scansBytes);  // before the end-of-image marker
    return jpeg;
}

QByteArray BitmapOffsetPastTheEnd() {
    // Four 24-bit pixels take 12 bytes, already a multiple of 4, so the rows need no padding and
    // the pixel data is complete; only the offset is off.
    QByteArray bmp = io::fixtures::Bitmap(4, 4, 24, 0, {}, QByteArray(4 * 12, '\x40'));
    // The four bytes at 10 in the file header say where the pixels begin; they now point 4096
    // bytes beyond the end.
    qToLittleEndian(quint32(bmp.size() + 4096), bmp.data() + 10);
    return bmp;
}

// Each header claims a picture of two billion pixels or more over very little data. All are to be
// refused, which a loader can do cheaply only by judging the stated size before it reserves memory
// for the pixels.
std::vector<HostileFile> SizeBombs() {
    std::vector<HostileFile> bombs;
    const auto add = [&](const char* name, const char* suffix, QByteArray bytes) {
        bombs.push_back({name, suffix, std::move(bytes), Expected::Refused});
    };
    // 100000 x 100000 at 3 bytes each would be 30,000,000,000 bytes; 64 are there.
    add("BmpHuge", ".bmp", io::fixtures::Bitmap(100000, 100000, 24, 0, {}, QByteArray(64, '\0')));
    add("PngHuge", ".png",
        PngSignature() + PngIhdr(100000, 100000) + PngChunk("IDAT", QByteArray("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) +
            PngChunk("IEND", {}));
    {  // JPEG states its size in 16 bits: 65535 x 65535
        QByteArray jpeg = Jpeg(SmallPicture(), false);
        const int sof = FrameHeader(jpeg);
        // Height first, then width, both big-endian. 65535 is the most that 16 bits can state.
        qToBigEndian(quint16(65535), jpeg.data() + sof + 5);
        qToBigEndian(quint16(65535), jpeg.data() + sof + 7);
        add("JpegHuge", ".jpg", jpeg);
    }
    {  // progressive: its decoder holds every coefficient of the frame from the start
        QByteArray jpeg = Jpeg(SmallPicture(), true);
        const int sof = FrameHeader(jpeg);
        // 33800 * 63759 is 2,155,054,200 pixels, just above 2^31.
        qToBigEndian(quint16(33800), jpeg.data() + sof + 5);
        qToBigEndian(quint16(63759), jpeg.data() + sof + 7);
        add("ProgressiveJpegHuge", ".jpg", jpeg);
    }
    {  // GIF, too: the screen and the image both 65535 x 65535
        QByteArray gif = Gif(SmallPicture());
        // The screen's width and height come right after the six bytes of "GIF89a".
        qToLittleEndian(quint16(65535), gif.data() + 6);
        qToLittleEndian(quint16(65535), gif.data() + 8);
        // Finds the first frame by its comma and the four zero bytes of its left and top position;
        // its width follows at 5 and its height at 7.
        const qsizetype image = gif.indexOf(QByteArray(",\0\0\0\0", 5));
        qToLittleEndian(quint16(65535), gif.data() + image + 5);
        qToLittleEndian(quint16(65535), gif.data() + image + 7);
        add("GifHuge", ".gif", gif);
    }
    {  // TIFF: one strip of 8-bit grey
        struct Entry { quint16 tag, type; quint32 value; };
        // TIFF wants its entries in rising tag order. Type 3 is a 16-bit value and type 4 a 32-bit
        // one.
        const Entry entries[] = {{256, 4, 100000}, {257, 4, 100000}, {258, 3, 8},  {259, 3, 1},     {262, 3, 1},
                                 {273, 4, 0},      {277, 3, 1},      {278, 4, 100000}, {279, 4, 16}};
        const quint32 count = sizeof(entries) / sizeof(entries[0]);
        // Header, entry count, nine entries of 12 bytes and the link to a next directory: 8 + 2 +
        // 108 + 4 = 122, where the 16 data bytes begin.
        const quint32 dataAt = 8 + 2 + count * 12 + 4;
        QByteArray tiff = QByteArray("II") + Le16(42) + Le32(8) + Le16(quint16(count));
        for (const Entry& e : entries) {
            tiff += Le16(e.tag) + Le16(e.type) + Le32(1);
            // A 16-bit value sits in the first half of its four-byte field. Entry 273, the strip's
            // offset, has 0 in the list and gets the computed position here.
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
        // The canvas is stored as size less one, in 24 bits each, so 99999 means 100000.
        const QByteArray vp8x = QByteArray("VP8X") + Le32(10) + Le32(0) + le24(99999) + le24(99999);
        // Width and height less one, in 14 bits each; 16383 is the most they hold and gives 16384.
        const quint32 lossless = 16383u | 16383u << 14;
        // The chunk's length covers the signature byte, the four size bytes and 15 bytes of data,
        // 20 in all.
        QByteArray vp8l = QByteArray("VP8L") + Le32(5 + 15) + char(0x2F) + Le32(lossless) + QByteArray(15, '\0');
        const QByteArray body = QByteArray("WEBP") + vp8x + vp8l;
        add("WebpHuge", ".webp", QByteArray("RIFF") + Le32(quint32(body.size())) + body);
    }
    // Large-document PSD (version 2), RGB at 8 bits, raw data.
    add("PsdHuge", ".psd",
        QByteArray("8BPS") + Be16(2) + QByteArray(6, '\0') + Be16(3) + Be32(100000) + Be32(100000) + Be16(8) +
            Be16(3) + Be32(0) + Be32(0) + QByteArray(8, '\0') + Be16(0) + QByteArray(64, '\0'));
    {  // OpenEXR, one half channel, no compression, scan lines
        // The corners are inclusive, so 0 to 99999 spans 100000 pixels each way.
        QByteArray box = Le32(0) + Le32(0) + Le32(99999) + Le32(99999);
        QByteArray exr = Bytes({0x76, 0x2F, 0x31, 0x01}) + Le32(2);
        // The length of 2 keeps the zero byte that ends the channel's name; the last '\0' ends the
        // channel list.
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
        // An empty attribute name ends the header.
        exr += '\0';
        exr += QByteArray(64, '\0');  // the start of the line offset table
        add("ExrHuge", ".exr", exr);
    }
    return bombs;
}

namespace {

// A little-endian TIFF from its entries (tag, type, count, value or the
// offset of values appended after the directory) and the bytes that follow.
struct TiffEntry {
    quint16 tag, type;
    // Counts values, not bytes: four 16-bit values have count 4 and take 8 bytes.
    quint32 count;
    QByteArray values;  // inline when 4 bytes or fewer, else appended
};

// `dataEntry` is the index of the entry that holds the strip or tile offset. Its value must be
// four bytes long, because it is overwritten in place. Entries are written in the order given, so
// the caller has to sort them by tag.
QByteArray Tiff(std::vector<TiffEntry> entries, const QByteArray& data, int dataEntry) {
    const quint32 count = quint32(entries.size());
    const quint32 afterDirectory = 8 + 2 + count * 12 + 4;
    QByteArray tail, directory = Le16(quint16(count));
    quint32 dataAt = 0;
    for (const TiffEntry& e : entries) {
        directory += Le16(e.tag) + Le16(e.type) + Le32(e.count);
        if (e.values.size() <= 4) {
            directory += e.values + QByteArray(4 - int(e.values.size()), '\0');
        } else {
            // Longer values go behind the directory, and the entry keeps only their place in the
            // file. With ten entries the first lands at 8 + 2 + 120 + 4 = 134.
            directory += Le32(afterDirectory + quint32(tail.size()));
            tail += e.values;
        }
    }
    dataAt = afterDirectory + quint32(tail.size());
    // The strip or tile offset names where the data lands.
    const int offsetAt = 10 + dataEntry * 12 + 8;
    // `directory` starts 8 bytes into the file, so the file position is reduced by 8. For entry 5
    // that is 10 + 60 + 8 = 78 in the file and 70 in this array.
    directory.replace(offsetAt - 8, 4, Le32(dataAt));
    return QByteArray("II") + Le16(42) + Le32(8) + directory + Le32(0) + tail + data;
}

QByteArray Shorts(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b += Le16(quint16(v));
    return b;
}

// qCompress puts four bytes with the unpacked length in front; without them a plain zlib stream is
// left, as TIFF and PNG expect.
QByteArray ZlibOf(const QByteArray& bytes) { return qCompress(bytes, 9).mid(4); }

// A 40 x 30 picture whose pixels all hold `index`, with a colour map of `length` entries numbered
// from `first`. Nothing here checks that the index falls within the map.
QByteArray ColourMappedTga(int first, int length, int index) {
    QByteArray tga = Bytes({0, 1, 1}) + Le16(quint16(first)) + Le16(quint16(length)) + Bytes({24}) + Le16(0) +
                     Le16(0) + Le16(40) + Le16(30) + Bytes({8, 0x20});
    tga += QByteArray(3 * length, '\x40');
    tga += QByteArray(40 * 30, char(index));
    return tga;
}

}  // namespace

// Small files whose fields disagree with each other or with their data. Unlike in SizeBombs, each
// entry names its own expected outcome.
std::vector<HostileFile> ReaderFaults() {
    std::vector<HostileFile> files;
    const auto add = [&](const char* name, const char* suffix, QByteArray bytes, Expected expected) {
        files.push_back({name, suffix, std::move(bytes), expected});
    };
    // PSD version 1, RGB mode (3), 8 bits, one channel only, raw.
    add("PsdRgbOneChannel", ".psd",
        QByteArray("8BPS") + Be16(1) + QByteArray(6, '\0') + Be16(1) + Be32(30) + Be32(40) + Be16(8) + Be16(3) +
            Be32(0) + Be32(0) + Be32(0) + Be16(0) + QByteArray(40 * 30, '\x7f'),
        Expected::Survives);
    {  // 16 x 34316 RGBA at 16 bits, deflate, all of it claimed by one short strip
        // The strip unpacks to 4096 bytes, while 16 x 34316 pixels of 8 bytes call for 4,392,448.
        const QByteArray strip = ZlibOf(QByteArray(4096, '\x11'));
        add("TiffRgba16OneStrip", ".tif",
            Tiff({{256, 3, 1, Le16(16)}, {257, 3, 1, Le16(34316)}, {258, 3, 4, Shorts({16, 16, 16, 16})},
                  {259, 3, 1, Le16(8)}, {262, 3, 1, Le16(2)}, {273, 4, 1, Le32(0)}, {277, 3, 1, Le16(4)},
                  {278, 3, 1, Le16(34316)}, {279, 4, 1, Le32(quint32(strip.size()))}, {338, 3, 1, Le16(2)}},
                 strip, 5),
            Expected::Survives);
    }
    // The map holds entry 0 alone, but every pixel asks for entry 200.
    add("TgaColourMapOfOne", ".tga", ColourMappedTga(0, 1, 200), Expected::Refused);
    // The map starts at entry 65535, and every pixel asks for entry 7, below it.
    add("TgaColourMapFrom65535", ".tga", ColourMappedTga(65535, 1, 7), Expected::Refused);
    {  // uncompressed RGB with a zero blue mask
        // The fields after the four-byte magic add up to the 124 bytes the header states; a row of
        // 40 pixels takes 120 bytes.
        QByteArray dds = QByteArray("DDS ") + Le32(124) + Le32(0x100F) + Le32(30) + Le32(40) + Le32(120) + Le32(0) +
                         Le32(0) + QByteArray(44, '\0');
        dds += Le32(32) + Le32(0x40) + Le32(0) + Le32(24) + Le32(0xFF0000) + Le32(0xFF00) + Le32(0) + Le32(0);
        dds += Le32(0x1000) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
        add("DdsZeroBlueMask", ".dds", dds + QByteArray(40 * 30 * 3, '\x20'), Expected::Survives);
    }
    {  // 16 x 16 pixels of 1024 8-bit channels, deflate
        // One bit depth per channel, 2048 bytes in all, so Tiff places them behind the directory.
        // The strip does hold the full 16 * 16 * 1024 bytes; only the number of channels is out of
        // the ordinary.
        QByteArray bits;
        for (int c = 0; c < 1024; ++c) bits += Le16(8);
        const QByteArray strip = ZlibOf(QByteArray(16 * 16 * 1024, '\0'));
        add("Tiff1024Channels", ".tif",
            Tiff({{256, 3, 1, Le16(16)}, {257, 3, 1, Le16(16)}, {258, 3, 1024, bits}, {259, 3, 1, Le16(8)},
                  {262, 3, 1, Le16(1)}, {273, 4, 1, Le32(0)}, {277, 3, 1, Le16(1024)}, {278, 3, 1, Le16(16)},
                  {279, 4, 1, Le32(quint32(strip.size()))}},
                 strip, 5),
            Expected::Survives);
    }
    {  // 16 x 16 grey in one tile of 32768 x 32768
        // A tile of 32768 x 32768 one-byte pixels is 1,073,741,824 bytes, but this one unpacks to
        // 65536, and the picture uses just 16 x 16 of it.
        const QByteArray tile = ZlibOf(QByteArray(1 << 16, '\0'));
        add("TiffOneHugeTile", ".tif",
            Tiff({{256, 3, 1, Le16(16)}, {257, 3, 1, Le16(16)}, {258, 3, 1, Le16(8)}, {259, 3, 1, Le16(8)},
                  {262, 3, 1, Le16(1)}, {277, 3, 1, Le16(1)}, {322, 3, 1, Le16(32768)}, {323, 3, 1, Le16(32768)},
                  {324, 4, 1, Le32(0)}, {325, 4, 1, Le32(quint32(tile.size()))}},
                 tile, 8),
            Expected::Survives);
    }
    {  // the small picture behind 110 zTXt chunks of 9 MB of text each
        const QByteArray png = Png(SmallPicture());
        // Keyword, its closing zero, a zero for the compression method, then the stream. The
        // repeated letter packs tightly, while all 110 chunks together unpack to 1,038,090,240
        // bytes.
        const QByteArray text = QByteArray("Comment") + '\0' + '\0' + ZlibOf(QByteArray(9 << 20, 'a'));
        QByteArray chunks;
        for (int k = 0; k < 110; ++k) chunks += PngChunk("zTXt", text);
        // The first 33 bytes are signature and header chunk, which must stay in front; the rest of
        // the picture follows the text chunks unchanged.
        add("PngZtxtBomb", ".png", png.left(33) + chunks + png.mid(33), Expected::Survives);
    }
    // Formats that are not read: their readers are never reached.
    add("SgiZeroBytesPerChannel", ".sgi",
        Be16(474) + Bytes({0, 0}) + Be16(3) + Be16(40) + Be16(30) + Be16(3) + QByteArray(500, '\0'),
        Expected::Refused);
    add("CineonBitDepth5", ".cin", Be32(0x802A5FD7) + QByteArray(2044, '\x05'), Expected::Refused);
    // The directory and its single entry take 22 bytes, so 22 is also the offset of the 1064 bytes
    // of picture data.
    add("IconOneColourPalette", ".ico",
        Bytes({0, 0, 1, 0, 1, 0, 40, 30, 1, 0, 1, 0, 8, 0}) + Le32(1064) + Le32(22) + QByteArray(1064, '\x01'),
        Expected::Refused);
    add("IffRunPastItsBuffer", ".iff", QByteArray("FOR4") + Be32(64) + QByteArray("CIMG") + QByteArray(64, '\xFF'),
        Expected::Refused);
    // The first box is complete: 4 bytes of size, 8 of type and brand, 4 of version and 8 of
    // further brands make 24.
    add("HeifTallerThanCoded", ".heic",
        Be32(24) + QByteArray("ftypheic") + Be32(0) + QByteArray("mif1heic") + QByteArray(64, '\0'),
        Expected::Refused);
    return files;
}

// Every file is built anew on each call, among them a 4096 x 4096 JPEG, so a caller that needs the
// list repeatedly does better to keep it.
std::vector<HostileFile> HostileFiles() {
    const QImage picture = SmallPicture();
    const QByteArray jpeg = Jpeg(picture, false), progressive = Jpeg(picture, true), gif = Gif(picture),
                     png = Png(picture);
    // The sound files at the end of the list are the control for the cut ones: they come from the
    // same bytes, so refusing everything would not pass. A cut file is to be refused even where a
    // decoder could still deliver part of the picture, down to a GIF that lacks only its last
    // byte.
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
    // The temporary list lives until its loop ends, so its entries can be moved out and their
    // bytes are not copied.
    for (HostileFile& bomb : SizeBombs()) files.push_back(std::move(bomb));
    for (HostileFile& fault : ReaderFaults()) files.push_back(std::move(fault));
    return files;
}

}  // namespace kelvane::test
