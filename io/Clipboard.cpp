#include "io/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QStringList>

#include "io/DamageCheck.h"

namespace kelvane::io {
namespace {

const QString kName = QStringLiteral("the clipboard picture");

// The clipboard needs a GUI application; without one there is none to use.
QClipboard* Board() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// The clipboard's image types that Qt can decode, lossless ones first.
QStringList DecodableFormats(const QMimeData& mime) {
    static const QStringList kPreferred = {QStringLiteral("image/png"), QStringLiteral("image/bmp"),
                                           QStringLiteral("image/x-bmp"), QStringLiteral("image/x-ms-bmp"),
                                           QStringLiteral("image/tiff")};
    QStringList supported;
    for (const QByteArray& type : QImageReader::supportedMimeTypes()) supported << QString::fromLatin1(type);
    const QStringList offered = mime.formats();
    QStringList formats;
    for (const QString& f : kPreferred)
        if (offered.contains(f) && supported.contains(f)) formats << f;
    for (const QString& f : offered)
        if (f.startsWith(QLatin1String("image/")) && supported.contains(f) && !formats.contains(f)) formats << f;
    return formats;
}

}  // namespace

void CopyToClipboard(const Surface& tile) {
    QClipboard* board = Board();
    if (!board) return;
    board->clear();
    if (tile.Empty()) return;
    // A deep copy: the clipboard keeps the picture after the surface is cleared.
    board->setImage(ImageOf(tile).copy());
}

void CopyToClipboard(const QImage& picture) {
    QClipboard* board = Board();
    if (!board) return;
    board->clear();
    if (!picture.isNull()) board->setImage(picture);
}

bool ClipboardHasBitmap() {
    QClipboard* board = Board();
    const QMimeData* mime = board ? board->mimeData() : nullptr;
    if (!mime) return false;
    return mime->hasImage() || !DecodableFormats(*mime).isEmpty();
}

PictureResult PictureFromClipboard(const RowsFn& rows, const ClipboardThreadFn& onClipboardThread) {
    const auto there = [&](const std::function<void()>& step) {
        if (onClipboardThread) onClipboardThread(step);
        else step();
    };
    // The clipboard is asked afresh at each step: it may change between them.
    QStringList formats;
    bool offered = false;
    there([&] {
        const QMimeData* mime = Board() ? Board()->mimeData() : nullptr;
        offered = mime != nullptr;
        if (mime) formats = DecodableFormats(*mime);
    });
    if (offered) {
        bool stopped = false;
        const RowsFn told = [&](const RowProgress& progress) {
            if (!KeepGoing(rows, progress)) stopped = true;
            return !stopped;
        };
        // Decoding the offered bytes ourselves checks the size before the
        // pixels are allocated; the first type that decodes wins.
        PictureResult first, damaged;
        for (const QString& format : formats) {
            QByteArray bytes;
            there([&] {
                const QMimeData* mime = Board() ? Board()->mimeData() : nullptr;
                if (mime) bytes = mime->data(format);
            });
            PictureResult result = PictureFromData(bytes, kName, told);
            if (result.ok() || result.tooLarge || stopped) return result;
            if (first.error.isEmpty()) first = result;
            const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
            if (damaged.error.isEmpty() && !FindDamage({data, std::size_t(bytes.size())}).empty()) damaged = result;
        }
        // Qt's own image of the clipboard decodes the same offered bytes,
        // without the checks: a damaged offer is refused as it is.
        if (!damaged.error.isEmpty()) return damaged;
        // Platform bitmap formats (a device-independent bitmap on Windows,
        // a picture put there by this process) come through Qt's own image.
        QImage image;
        there([&] {
            if (Board()) image = Board()->image();
        });
        if (!image.isNull()) return PictureFromImage(image);
        if (!first.error.isEmpty()) return first;
    }
    PictureResult none;
    none.error = QStringLiteral("the clipboard holds no picture");
    return none;
}

}  // namespace kelvane::io
