#pragma once

#include "core/Surface.h"
#include "io/Picture.h"

namespace kelvane::io {

// Empties the clipboard and offers one tile on it as an image.
void CopyToClipboard(const Surface& tile);
// The same for a picture as EightBitOf makes it (with alpha when it has it).
void CopyToClipboard(const QImage& picture);

// Whether the clipboard offers a bitmap (any image type Qt can decode).
bool ClipboardHasBitmap();

// The clipboard's picture, with the checks of PictureFromImage. `rows` is
// told how far the decoding of offered bytes has come, as ReadImage's is.
PictureResult PictureFromClipboard(const RowsFn& rows = {});

}  // namespace kelvane::io
