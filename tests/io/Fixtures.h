#pragma once

// Small files built byte by byte for the picture tests: headers that claim a
// size, run-length bitmaps, PNG chunks.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

namespace kelvane::io::fixtures {

// Integers as the bytes a file stores them in.
template <class T>
QByteArray LittleEndian(T v) {
    QByteArray b(sizeof(T), '\0');
    qToLittleEndian(v, b.data());
    return b;
}
template <class T>
QByteArray BigEndian(T v) {
    QByteArray b(sizeof(T), '\0');
    qToBigEndian(v, b.data());
    return b;
}
inline QByteArray Le16(quint16 v) { return LittleEndian(v); }
inline QByteArray Le32(quint32 v) { return LittleEndian(v); }
inline QByteArray Be16(quint16 v) { return BigEndian(v); }
inline QByteArray Be32(quint32 v) { return BigEndian(v); }
// The integer a file stores at byte `at`.
inline quint16 ReadLe16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
inline quint32 ReadLe32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A Windows bitmap file: headers, palette, pixel data.
inline QByteArray Bitmap(qint32 width, qint32 height, quint16 bits, quint32 compression, const QByteArray& palette,
                  const QByteArray& data) {
    QByteArray b(54, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, quint32(54 + palette.size() + data.size()));
    put32(10, quint32(54 + palette.size()));
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, bits);
    put32(30, compression);
    put32(34, quint32(data.size()));
    put32(46, quint32(palette.size() / 4));
    return b + palette + data;
}

// An 8-bit run-length bitmap that ends at once: every pixel is palette entry 0.
inline QByteArray EmptyRle8(qint32 width, qint32 height) {
    const QByteArray palette("\x33\x66\x99\x00\xFF\xFF\xFF\x00", 8);  // 0x996633, white
    return Bitmap(width, height, 8, 1, palette, QByteArray("\x00\x01", 2));
}

inline quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG chunk: length, type and data, checksum.
inline QByteArray PngChunk(const QByteArray& typeAndData) {
    QByteArray length(4, '\0'), crc(4, '\0');
    qToBigEndian(quint32(typeAndData.size() - 4), length.data());
    qToBigEndian(Crc32(typeAndData), crc.data());
    return length + typeAndData + crc;
}

// A PNG of a header claiming a size and no pixel data.
inline QByteArray PngHeader(quint32 width, quint32 height) {
    QByteArray chunk("IHDR");
    QByteArray fields(13, '\0');
    qToBigEndian(width, fields.data());
    qToBigEndian(height, fields.data() + 4);
    fields[8] = 8;  // bit depth
    fields[9] = 2;  // RGB
    chunk += fields;
    // The reader takes the size once it has seen the first data chunk.
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk(chunk) + PngChunk("IDAT") + PngChunk("IEND");
}

}  // namespace kelvane::io::fixtures
