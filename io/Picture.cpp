#include "io/Picture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/EditorState.h"
#include "core/PictureLimits.h"
#include "io/BitmapCheck.h"
#include "io/Formats.h"
#include "io/Image.h"
#include "io/LibraryMessages.h"
#include "io/QtDecode.h"

namespace kelvane::io {
namespace {

// Qt refuses decodes above its allocation limit (128 MB by default). The
// largest picture taken, `bound` pixels, needs 4 bytes a pixel as RGB32 but up
// to 8 when a decoder works in 64-bit pixels (16-bit PNG or TIFF), so each
// reader is given room for that and a little more (2080 MB for the window's
// 2^28 pixels): anything larger is refused before decoding.
int AllocationLimitMb(std::uint64_t bound) { return static_cast<int>((bound * 8) >> 20) + 32; }

QString Shown(const QString& name) { return QDir::toNativeSeparators(name); }

QString TooLargeMessage(const QString& name, qint64 width, qint64 height, std::uint64_t bound) {
    return QStringLiteral("%1: the texture is %2 x %3 pixels; at most %4 pixels are supported")
        .arg(Shown(name))
        .arg(width)
        .arg(height)
        .arg(QString::fromStdString(GroupedCount(bound)));
}

bool TooLarge(qint64 width, qint64 height, std::uint64_t bound) {
    return width > 0 && height > 0 &&
           ExceedsPixels(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), bound);
}

// The window's texture: at most kMaxTexturePixels, with sides its floats hold exactly.
constexpr auto kWindowBound = static_cast<std::uint64_t>(kMaxTexturePixels);

// A thin texture whose long side a float would round.
QString InexactMessage(const QString& name, qint64 width, qint64 height) {
    const auto side = static_cast<std::uint64_t>(std::max(width, height));
    return QStringLiteral("%1: the texture is %2 x %3 pixels; in the window a side longer than %4 pixels "
                          "must be a multiple of %5 (at most %6 pixels in all)")
        .arg(Shown(name))
        .arg(width)
        .arg(height)
        .arg(QString::fromStdString(GroupedCount(std::uint64_t{1} << 24)))
        .arg(FloatStep(side))
        .arg(QString::fromStdString(GroupedCount(kWindowBound)));
}

// Whether a size can be a texture; fills `result` with the refusal when not.
bool SizeAccepted(const QString& name, qint64 width, qint64 height, PictureResult& result,
                  std::uint64_t bound = kWindowBound) {
    if (width <= 0 || height <= 0) {
        result.error = QStringLiteral("%1: the picture has no pixels (%2 x %3)").arg(Shown(name)).arg(width).arg(height);
        return false;
    }
    if (TooLarge(width, height, bound)) {
        result.error = TooLargeMessage(name, width, height, bound);
        result.tooLarge = true;
        return false;
    }
    if (!FloatHoldsSides(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        result.error = InexactMessage(name, width, height);
        result.tooLarge = true;
        return false;
    }
    return true;
}

// Opaque RGB32 with the colours as decoded. Formats without alpha convert
// directly. Formats with alpha go through straight (non-premultiplied) ARGB32
// first, so a premultiplied decode is not darkened and an indexed picture keeps
// its palette colours, and then the alpha byte is simply forced to 0xFF.
QImage OpaqueRgb32(const QImage& decoded) {
    if (decoded.format() == QImage::Format_RGB32) return decoded;
    if (!decoded.hasAlphaChannel()) return decoded.convertToFormat(QImage::Format_RGB32);
    QImage straight = decoded.convertToFormat(QImage::Format_ARGB32);
    if (straight.isNull()) return straight;
    for (int y = 0; y < straight.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(straight.scanLine(y));
        for (int x = 0; x < straight.width(); ++x) row[x] |= 0xFF000000u;
    }
    straight.reinterpretAsFormat(QImage::Format_RGB32);
    return straight;
}

PictureResult Finish(const QString& name, const QImage& decoded) {
    PictureResult result;
    if (!SizeAccepted(name, decoded.width(), decoded.height(), result)) return result;
    result.image = OpaqueRgb32(decoded);
    if (result.image.isNull()) result.error = QStringLiteral("%1: out of memory converting the picture").arg(Shown(name));
    return result;
}

// The width and height a Windows bitmap header claims, read straight from the
// data; used to name the size of a bitmap too large for Qt to take at all.
std::optional<QSize> ClaimedBitmapSize(QIODevice* device) {
    if (!device || !device->isOpen() || device->isSequential()) return std::nullopt;
    const qint64 at = device->pos();
    device->seek(0);
    const QByteArray head = device->read(26);
    device->seek(at);
    if (head.size() < 22 || !head.startsWith("BM")) return std::nullopt;
    auto u16 = [&](int i) { return qint64(quint8(head[i])) | qint64(quint8(head[i + 1])) << 8; };
    auto i32 = [&](int i) { return qint32(quint32(u16(i)) | quint32(u16(i + 2)) << 16); };
    const qint32 headerSize = i32(14);
    if (headerSize == 12) return QSize(int(u16(18)), int(u16(20)));  // OS/2 1.x: 16-bit sizes
    if (headerSize < 16 || head.size() < 26) return std::nullopt;
    return QSize(i32(18), i32(22));
}

// Why a bitmap cannot be decoded whole: its decoder fills what a file cut
// short or a broken run-length stream leaves out, and reports success.
QString DamageOfBitmap(QImageReader& reader, const QByteArray& kind) {
    QIODevice* device = reader.device();
    if (kind != "bmp" || !device || !device->isOpen() || device->isSequential()) return {};
    if (auto* buffer = qobject_cast<QBuffer*>(device)) {
        const QByteArray& bytes = buffer->data();
        return QString::fromStdString(BitmapDamage(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    }
    // A file is mapped rather than read: the check looks at little more than
    // the header of most bitmaps, and the decoder reads the rest next.
    if (auto* file = qobject_cast<QFile*>(device); file && file->size() > 0) {
        if (uchar* mapped = file->map(0, file->size())) {
            const std::string damage =
                BitmapDamage(std::string_view(reinterpret_cast<const char*>(mapped), std::size_t(file->size())));
            file->unmap(mapped);
            return QString::fromStdString(damage);
        }
    }
    const qint64 at = device->pos();
    device->seek(0);
    const QByteArray bytes = device->readAll();
    device->seek(at);
    return QString::fromStdString(BitmapDamage(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

// Decodes from a reader whose device is set, refusing a size from the header
// before any pixel is allocated. `name` is what the messages call the source.
PictureResult ReadFrom(QImageReader& reader, const QString& name, bool opaque = true,
                       std::uint64_t bound = kWindowBound) {
    PictureResult result;
    reader.setAllocationLimit(AllocationLimitMb(bound));
    // The size from the header, when the format states one there (a top-down
    // bitmap reports a negative height); -1 x -1 when the reader cannot tell,
    // and then the allocation limit and the check after decoding stand guard.
    const QSize claimed = reader.size();
    const qint64 width = qAbs(qint64(claimed.width())), height = qAbs(qint64(claimed.height()));
    const bool known = claimed != QSize(-1, -1) && width > 0 && height > 0;
    if (known && !SizeAccepted(name, width, height, result, bound)) return result;
    // A damaged bitmap is refused before its decoder runs: the decoder would
    // fill what is missing and report success, and on the way seek past the
    // end of a short buffer, which Qt reports on stderr.
    const QByteArray kind = reader.format();  // forgotten once read
    if (const QString damage = DamageOfBitmap(reader, kind); !damage.isEmpty()) {
        result.error = QStringLiteral("%1: %2").arg(Shown(name), damage);
        return result;
    }

    // Some decoders skip pixels they cannot make out (broken or short run
    // lengths, a file cut short) and leave that memory as it was. Decoding into
    // a cleared picture of the header's size and format, which the decoders
    // fill in place, makes those pixels black (or palette entry 0) instead of
    // whatever the heap held.
    QImage decoded;
    const QImage::Format format = reader.imageFormat();
    if (known && format != QImage::Format_Invalid) decoded = ClearedImage(int(width), int(height), format);
    if (!reader.read(&decoded)) {
        if (!known) {
            const std::optional<QSize> bitmap = ClaimedBitmapSize(reader.device());
            const qint64 w = bitmap ? qAbs(qint64(bitmap->width())) : 0, h = bitmap ? qAbs(qint64(bitmap->height())) : 0;
            if (TooLarge(w, h, bound)) {
                result.error = TooLargeMessage(name, w, h, bound);
                result.tooLarge = true;
                return result;
            }
        }
        result.error = QStringLiteral("%1: %2").arg(Shown(name), reader.errorString());
        return result;
    }
    if (!opaque) {
        result.image = decoded;
        return result;
    }
    return Finish(name, decoded);
}

bool StartsAsBitmap(const QByteArray& head) { return head.startsWith("BM"); }

PictureResult FromImageResult(const ImageResult& read, const QString& name) {
    PictureResult result;
    result.tooLarge = read.tooLarge;
    if (!read.ok()) {
        result.error = QString::fromStdString(read.error);
        return result;
    }
    // A picture whose header gave no size is measured once decoded.
    if (!SizeAccepted(name, static_cast<qint64>(read.image.width),
                      static_cast<qint64>(read.image.height), result))
        return result;
    result.image = Rgb32Of(read.image);
    if (result.image.isNull()) result.error = QStringLiteral("out of memory converting the picture");
    return result;
}

}  // namespace

// A picture of zeros over memory the system hands out zeroed (calloc): the
// decoder's own writes are the first touch of its pages, so clearing costs
// nothing. A null image when the memory is not there.
QImage ClearedImage(int width, int height, QImage::Format format) {
    const QImage probe(1, 1, format);  // the row alignment Qt uses for the format
    const qsizetype bytesPerLine = (qsizetype(width) * probe.depth() + 31) / 32 * 4;
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(height);
    void* memory = std::calloc(bytes, 1);
    if (!memory) return {};
    QImage image(static_cast<uchar*>(memory), width, height, bytesPerLine, format, std::free, memory);
    if (probe.colorCount() > 0) image.setColorTable(QList<QRgb>(probe.colorCount(), 0));
    return image;
}

PictureResult DecodeWithQt(const QByteArray& bytes, const QString& name, bool opaque, std::uint64_t bound) {
    QuietImageLibraries();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    return ReadFrom(reader, name, opaque, bound);
}

PictureResult ReadPicture(const QString& path) {
    QuietImageLibraries();
    // Windows bitmaps through Qt's reader and the bitmap checks; the rest
    // through OpenImageIO.
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !StartsAsBitmap(file.read(2)))
            return FromImageResult(ReadImage(std::filesystem::path(QFile::encodeName(path).toStdString()), kWindowBound),
                                   path);
    }
    QImageReader reader(path);
    // The texture is the file's pixel grid as stored: an orientation tag does
    // not turn it, so its size and pixel (0, 0) are those the file holds.
    reader.setAutoTransform(false);
    return ReadFrom(reader, path);
}

TextureResult ReadTexture(const QString& path, const RowsFn& rows) {
    QuietImageLibraries();
    ImageResult read = ReadImage(PathOf(path), kWindowBound, rows);
    TextureResult result;
    result.tooLarge = read.tooLarge;
    if (!read.ok()) {
        result.error = QString::fromStdString(read.error);
        return result;
    }
    // A picture whose header gave no size is measured once decoded.
    PictureResult size;
    if (!SizeAccepted(path, static_cast<qint64>(read.image.width), static_cast<qint64>(read.image.height), size)) {
        result.error = size.error;
        result.tooLarge = size.tooLarge;
        return result;
    }
    result.image = std::move(read.image);
    return result;
}

PictureResult PictureFromImage(const QImage& image) {
    const QString name = QStringLiteral("the pasted picture");
    if (image.isNull()) {
        PictureResult result;
        result.error = QStringLiteral("%1: there is no picture").arg(name);
        return result;
    }
    return Finish(name, image);
}

PictureResult PictureFromData(const QByteArray& data, const QString& name, const RowsFn& rows) {
    QuietImageLibraries();
    if (!StartsAsBitmap(data))
        return FromImageResult(ReadImageFromMemory(
                                   std::as_bytes(std::span(data.constData(), static_cast<std::size_t>(data.size()))),
                                   name.toStdString(), kWindowBound, rows),
                               name);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    return ReadFrom(reader, name);
}

ImageView ViewOf(const QImage& rgb32) {
    return {reinterpret_cast<const std::uint32_t*>(rgb32.constBits()), rgb32.width(), rgb32.height(),
            static_cast<std::size_t>(rgb32.bytesPerLine() / 4)};
}

QImage ImageOf(const Surface& surface) {
    if (surface.Empty()) return {};
    // The const-data constructor keeps the image read-only over the surface:
    // a write to it would detach into a copy rather than touch the surface.
    return QImage(reinterpret_cast<const uchar*>(surface.Bits()), surface.Width(), surface.Height(),
                  static_cast<qsizetype>(surface.Width()) * 4, QImage::Format_RGB32);
}

}  // namespace kelvane::io
