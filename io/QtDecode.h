#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

#include "io/Picture.h"

namespace kelvane::io {

// Decodes bytes with Qt's readers, with a size above `bound` pixels refused
// from the header and the bitmap checks; `opaque` gives RGB32 with alpha
// dropped, else the picture as Qt decoded it.
PictureResult DecodeWithQt(const QByteArray& bytes, const QString& name, bool opaque, std::uint64_t bound);

// A picture of zeros whose memory the system hands out zeroed; a null image
// when the memory is not there.
QImage ClearedImage(int width, int height, QImage::Format format);

}  // namespace kelvane::io
