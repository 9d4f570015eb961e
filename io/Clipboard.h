#pragma once

#include <functional>

#include "core/Surface.h"
#include "io/Picture.h"

namespace kelvane::io {

// Empties the clipboard and offers one tile on it as an image.
void CopyToClipboard(const Surface& tile);
// The same for a picture as EightBitOf makes it (with alpha when it has it).
void CopyToClipboard(const QImage& picture);

// Whether the clipboard offers a bitmap (any image type Qt can decode).
bool ClipboardHasBitmap();

// Runs a step on the thread Qt lets read the clipboard (the application's)
// and returns once it has run; called there, it simply runs the step.
using ClipboardThreadFn = std::function<void(const std::function<void()>& step)>;

// The clipboard's picture, with the checks of PictureFromImage. `rows` is
// told how far the decoding of offered bytes has come, as ReadImage's is;
// when it says stop, the picture comes back unread and no further type is
// tried. Called on another thread, `onClipboardThread` takes each offer
// from the clipboard there and the decoding stays here.
PictureResult PictureFromClipboard(const RowsFn& rows = {}, const ClipboardThreadFn& onClipboardThread = {});

}  // namespace kelvane::io
