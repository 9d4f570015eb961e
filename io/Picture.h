#pragma once

#include <QImage>
#include <QString>

#include "core/Surface.h"

namespace kelvane::io {

// A decoded picture, opaque RGB32 (alpha dropped), or why there is none.
struct PictureResult {
    QImage image;       // Format_RGB32 when ok()
    QString error;      // "" when ok(); a reason a user can read otherwise
    bool tooLarge = false;  // refused for its size (more than kMaxTexturePixels)
    bool ok() const { return error.isEmpty(); }
};

// Reads a picture file in any format Qt reads. The size is checked from the
// header first, so a file claiming a huge size is refused without allocating it.
PictureResult ReadPicture(const QString& path);

// Takes a picture handed over in memory (the clipboard's), with the same checks.
PictureResult PictureFromImage(const QImage& image);

// Decodes a picture held in memory (a clipboard format's bytes), with the
// checks of ReadPicture; `name` is what the messages call it.
PictureResult PictureFromData(const QByteArray& data, const QString& name);

// The RGB32 words of an image (which must be Format_RGB32) as a core view.
ImageView ViewOf(const QImage& rgb32);

// A QImage over a surface's memory, without a copy; valid while the surface
// keeps its size.
QImage ImageOf(const Surface& surface);

// Writes an image to `path` through a temporary file in the same folder, then
// renames it over the target: a failed write leaves any existing file as it
// was. `format` is a Qt writer format ("BMP", "PNG", ...), or null or "" for
// the one the path's extension names; BMP is written 24-bit. Returns "" on
// success, else the reason, naming the file ("cannot write /x/t.bmp: ...").
QString WriteImage(const QImage& image, const QString& path, const char* format);

// Writes a one-tile surface as a 24-bit BMP, as WriteImage.
QString WriteBitmap(const Surface& tile, const QString& path);

}  // namespace kelvane::io
