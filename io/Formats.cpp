/*
 * Carries pictures, names and messages between Qt's types and the Qt-free interface of io/Image.h.
 * Saving runs one way: a tile becomes an RGB Image first, a texture goes as it is, and both end in
 * WriteImage, whose error text comes back as a QString. Showing runs the other way: EightBitOf
 * turns an Image into 32-bit words, and Rgb32Of makes those opaque.
 */
#include "io/Formats.h"

#include <QFile>

namespace kelvane::io {
namespace {

QStringList ToQt(const std::vector<std::string>& list) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const std::string& e : list) out << QString::fromStdString(e);
    return out;
}

}  // namespace

QStringList ReadableExtensions() { return ToQt(ReadableExtensionList()); }
QStringList WritableExtensions() { return ToQt(WritableExtensionList()); }
bool IsReadableName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QString extension = fileName.mid(dot + 1);
    // A dot in a folder's name starts no extension: "v1.2/readme" leaves "2/readme" here, and the
    // separator rules it out.
    if (extension.contains(QLatin1Char('/')) || extension.contains(QLatin1Char('\\'))) return false;
    return IsReadableExtension(extension.toLower().toStdString());
}

std::filesystem::path PathOf(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

Image ImageOfTile(const Surface& tile) {
    Image image = Image::Make(static_cast<std::size_t>(tile.Width()), static_cast<std::size_t>(tile.Height()), 3,
                              ChannelType::U8, false);
    // One pointer runs through the whole picture, which relies on the Image's rows following each
    // other without padding.
    std::uint8_t* to = image.As<std::uint8_t>().data();
    for (int y = 0; y < tile.Height(); ++y) {
        const std::uint32_t* row = tile.Row(y);
        for (int x = 0; x < tile.Width(); ++x, to += 3) {
            // The word 0x00336699 gives 0x33, 0x66, 0x99; the top byte is dropped.
            to[0] = static_cast<std::uint8_t>(row[x] >> 16);
            to[1] = static_cast<std::uint8_t>(row[x] >> 8);
            to[2] = static_cast<std::uint8_t>(row[x]);
        }
    }
    return image;
}

QImage Rgb32Of(const Image& image) {
    if (image.Empty()) return {};
    QImage words = EightBitOf(image);
    if (image.hasAlpha && !words.isNull()) {
        for (int y = 0; y < words.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(words.scanLine(y));
            // Alpha is overwritten, not blended: 0x80FF0000 becomes full red, 0xFFFF0000.
            for (int x = 0; x < words.width(); ++x) row[x] |= 0xFF000000u;
        }
        // Only the label changes, both formats being 32 bits wide; the top bytes must already be
        // 0xFF, as RGB32 expects.
        words.reinterpretAsFormat(QImage::Format_RGB32);
    }
    return words;
}

QImage EightBitOf(const Image& image) {
    if (image.Empty()) return {};
    const Image eight = image.type == ChannelType::U8 ? Image() : Converted(image, ChannelType::U8);
    // Refers to the caller's picture or to the local copy, so 8-bit input is not copied.
    const Image& in = image.type == ChannelType::U8 ? image : eight;
    QImage out(static_cast<int>(in.width), static_cast<int>(in.height),
               in.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Qt gives a null image when it cannot allocate one; its rows must not be touched.
    if (out.isNull()) return out;
    const std::uint8_t* from = in.As<std::uint8_t>().data();
    const bool grey = in.ColourChannels() == 1;
    for (std::size_t y = 0; y < in.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(y)));
        for (std::size_t x = 0; x < in.width; ++x, from += in.channels) {
            // Alpha is the last channel: index 1 beside grey, 3 beside RGB.
            const int alpha = in.hasAlpha ? from[in.channels - 1] : 255;
            row[x] = grey ? qRgba(from[0], from[0], from[0], alpha) : qRgba(from[0], from[1], from[2], alpha);
        }
    }
    return out;
}

QString SaveTile(const Surface& tile, const QString& path) {
    if (tile.Empty()) return QStringLiteral("cannot write %1: there is no picture").arg(path);
    return QString::fromStdString(WriteImage(ImageOfTile(tile), PathOf(path)));
}

namespace {

// Whether samples of `from` lose precision or range as `to`.
bool Shallower(ChannelType from, ChannelType to) {
    if (from == to || to == ChannelType::F32 || from == ChannelType::U8) return false;
    if (from == ChannelType::Half) return to != ChannelType::F32;
    // Half has 11 significant bits, so 16-bit integers do not all fit: 2049 would be rounded.
    return from == ChannelType::F32 || to == ChannelType::U8 || to == ChannelType::Half;
}

}  // namespace

QString LostInWriting(const Image& texture, const QString& extension) {
    const std::string ext = extension.toStdString();
    QStringList lost;
    // StageImage asks WrittenType too before it encodes PNG and Targa, so the warning matches what
    // is written there.
    if (const ChannelType written = WrittenType(texture.type, ext); Shallower(texture.type, written))
        lost << QStringLiteral("write its %1 samples as %2 ones")
                    .arg(QString::fromLatin1(ChannelTypeName(texture.type)), QString::fromLatin1(ChannelTypeName(written)));
    if (texture.hasAlpha && !KeepsAlpha(ext)) lost << QStringLiteral("leave out its alpha");
    return lost.join(QStringLiteral(" and "));
}

QString SaveTexture(const Image& texture, const QString& path, const RowsFn& rows) {
    if (texture.Empty()) return QStringLiteral("cannot write %1: there is no picture").arg(path);
    // The braces stand for the default compression. A stop through `rows` comes back as an error
    // text, with the target left as it was.
    return QString::fromStdString(WriteImage(texture, PathOf(path), {}, rows));
}

}  // namespace kelvane::io
