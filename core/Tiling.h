#pragma once

#include <cstddef>

namespace kelvane {

// Copies the top-left quarter of a picture two tiles wide and two tiles high
// into the other three quarters, in place, so it shows the tile two by two.
// `pixels` is row-major with rows of 2 * tileRowBytes bytes and no padding;
// the tile is tileRowBytes wide and tileHeight rows high. Any pixel layout
// and depth: the copy is by bytes. Runs on all cores.
void RepeatTopLeftQuarter(std::byte* pixels, std::size_t tileRowBytes, std::size_t tileHeight);

}  // namespace kelvane
