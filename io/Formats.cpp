#include "io/Formats.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include "io/Picture.h"

namespace kelvane::io {
namespace {

QStringList Extensions(const QList<QByteArray>& formats) {
    QStringList out;
    for (const QByteArray& f : formats) out << QString::fromLatin1(f).toLower();
    out << QStringLiteral("bmp");
    out.sort();
    out.removeDuplicates();
    return out;
}

QString ExtensionOf(const QString& fileName) { return QFileInfo(fileName).suffix().toLower(); }

}  // namespace

QStringList ReadableExtensions() {
    static const QStringList list = Extensions(QImageReader::supportedImageFormats());
    return list;
}

QStringList WritableExtensions() {
    static const QStringList list = Extensions(QImageWriter::supportedImageFormats());
    return list;
}

bool IsReadableName(const QString& fileName) {
    const QString ext = ExtensionOf(fileName);
    return !ext.isEmpty() && ReadableExtensions().contains(ext);
}

QString SaveTile(const Surface& tile, const QString& path) {
    const QString ext = ExtensionOf(path);
    if (ext.isEmpty() || !WritableExtensions().contains(ext))
        return QStringLiteral("cannot write %1: the name must end in one of .%2")
            .arg(QDir::toNativeSeparators(path), WritableExtensions().join(QStringLiteral(", .")));
    return ext == QLatin1String("bmp") ? WriteBitmap(tile, path) : WriteImage(ImageOf(tile), path, ext.toLatin1().constData());
}

}  // namespace kelvane::io
