#pragma once

#include <string>
#include <string_view>

namespace kelvane::io {

// Why the pixel data of a Windows bitmap file cannot be whole, or "" when
// nothing is wrong with it that this check knows of. The decoder takes such
// files and fills what it cannot read with black; a texture is refused instead.
// Checked: header fields that contradict the file (sizes and the pixel data's
// offset past its end, impossible densities, colour masks that are not three
// separate runs of bits, run lengths stored top-down), uncompressed data that
// the file is too short to hold, palette indices past the palette's end, and run lengths
// (RLE4, RLE8) that break out of the picture or stop without their end mark.
// Other layouts and other files pass.
std::string BitmapDamage(std::string_view file);

}  // namespace kelvane::io
