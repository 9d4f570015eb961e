#pragma once

#include <QByteArray>
#include <QString>

#include "io/Picture.h"

namespace kelvane::io {

// Decodes bytes with Qt's readers, with the size refused from the header and
// the bitmap checks; `opaque` gives RGB32 with alpha dropped, else the
// picture as Qt decoded it.
PictureResult DecodeWithQt(const QByteArray& bytes, const QString& name, bool opaque);

}  // namespace kelvane::io
