#pragma once

#include <QString>
#include <QStringList>

#include "core/Surface.h"

namespace kelvane::io {

// The picture formats by file extension: lower case, no dot, sorted, each once.
// Reading always includes "bmp".
QStringList ReadableExtensions();
QStringList WritableExtensions();

// Whether a file name ends in a readable extension, in any letter case.
bool IsReadableName(const QString& fileName);

// Writes one tile in the format its name's extension asks for (.bmp a 24-bit
// bitmap), through a temporary file renamed over the target once complete.
// Returns "" on success, else a message naming the file. A name without a
// writable extension writes nothing and gets a message naming those that work.
QString SaveTile(const Surface& tile, const QString& path);

}  // namespace kelvane::io
