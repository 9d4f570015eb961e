#pragma once

#include <QImage>
#include <QString>

#include "core/Image.h"
#include "core/Progress.h"
#include "core/Surface.h"

namespace kelvane::io {

// A decoded picture, opaque RGB32 (alpha dropped), or why there is none.
struct PictureResult {
    QImage image;       // Format_RGB32 when ok()
    QString error;      // "" when ok(); a reason a user can read otherwise
    bool tooLarge = false;  // refused for its size (more than kMaxTexturePixels, or a side floats round)
    bool ok() const { return error.isEmpty(); }
};

// Reads a picture file in any format Qt reads. The size is checked from the
// header first, so a file claiming a huge size is refused without allocating it.
PictureResult ReadPicture(const QString& path);

// A picture file read as the batch tool reads it (io/Image.h), at the depth
// and with the channels the file holds, within the window's bound: a texture
// of the window. `error` is "" or a reason naming the file.
struct TextureResult {
    Image image;
    QString error;
    bool tooLarge = false;  // refused for its size (more than kMaxTexturePixels, or a side floats round)
    bool ok() const { return error.isEmpty(); }
};
// `rows` as io::ReadImage's.
TextureResult ReadTexture(const QString& path, const RowsFn& rows = {});

// Takes a picture handed over in memory (the clipboard's), with the same checks.
PictureResult PictureFromImage(const QImage& image);

// Decodes a picture held in memory (a clipboard format's bytes), with the
// checks of ReadPicture; `name` is what the messages call it. `rows` as
// io::ReadImageFromMemory's.
PictureResult PictureFromData(const QByteArray& data, const QString& name, const RowsFn& rows = {});

// The RGB32 words of an image (which must be Format_RGB32) as a core view.
ImageView ViewOf(const QImage& rgb32);

// A QImage over a surface's memory, without a copy; valid while the surface
// keeps its size.
QImage ImageOf(const Surface& surface);


}  // namespace kelvane::io
