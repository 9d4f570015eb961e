#pragma once

// The picture formats as the window sees them.

#include <QImage>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Surface.h"
#include "io/Image.h"

namespace kelvane::io {

// The extensions of the files that can be read: lower case, no dot, sorted;
// "bmp" among them.
QStringList ReadableExtensions();
// The same for the files that can be written.
QStringList WritableExtensions();

// Whether a name ends in a readable extension, in any letter case.
bool IsReadableName(const QString& fileName);

// Writes one tile in the format its name's extension asks for (.bmp a 24-bit
// bitmap, .png, .tif, .tga, .jpg, .webp, ... their own), through a temporary
// file renamed over the target. Returns "" or a message naming the file; a
// name without a writable extension is refused, naming those that work, and
// nothing is written.
QString SaveTile(const Surface& tile, const QString& path);

// Writes the texture as Save As does: as SaveTile, at the depth and with the
// channels the format holds (io::WriteImage, whose `rows` it takes).
QString SaveTexture(const Image& texture, const QString& path, const RowsFn& rows = {});

// What a file of `extension` (lower case, no dot; a writable one) would not
// keep of the texture, in words to follow "it would": its samples at a
// shallower type ("write its 16-bit samples as 8-bit ones"), its alpha
// ("leave out its alpha"), both joined by "and"; "" when it keeps everything.
// Example: a 16-bit RGBA texture to .jpg: "write its 16-bit samples as
// 8-bit ones and leave out its alpha".
QString LostInWriting(const Image& texture, const QString& extension);

// The path a QString names, as the bytes the file system is given.
std::filesystem::path PathOf(const QString& path);

// A tile as an 8-bit RGB picture.
Image ImageOfTile(const Surface& tile);
// A picture as opaque RGB32 for the display: alpha dropped, deeper channels
// converted to 8 bits (see To8), grey copied into red, green and blue.
QImage Rgb32Of(const Image& image);
// A picture at 8 bits as the clipboard takes it: RGB32 without alpha,
// straight ARGB32 with it; grey in red, green and blue.
QImage EightBitOf(const Image& image);

}  // namespace kelvane::io
