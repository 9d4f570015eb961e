#pragma once

// A colour-mapped TGA whose pixels name entries its colour map does not hold
// would have its reader fetch colours from past the map, out of whatever
// memory lies there: such a file is refused before it is decoded.

#include <span>
#include <string>

namespace kelvane::io {

// "" when the bytes are no colour-mapped TGA, or one whose every index names
// an entry of its map; else why not ("its pixels name colour 200 of a colour
// map of 1").
std::string TgaPaletteDamage(std::span<const unsigned char> bytes);

}  // namespace kelvane::io
