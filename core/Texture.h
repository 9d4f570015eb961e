#pragma once

#include <cstddef>
#include <cstdint>

#include "core/PixelRec.h"
#include "core/Surface.h"

namespace kelvane {

// Reads a picture into a buffer of width x height records, row by row from the
// top, each with its X and Y: the layout GetPixels gives Pixels.
PixelBuffer PixelsFromImage(const ImageView& picture);
// The same into `pixels`, which keeps its memory when it already has the
// picture's number of records.
void FillPixelsFromImage(const ImageView& picture, PixelBuffer& pixels);

// Makes `to` an element-by-element copy of `from`: its length and all five
// fields of every record; what `to` held before is discarded. The copy runs
// on all cores, since a fresh buffer's first touch costs more than the copy.
void CopyPixels(const PixelBuffer& from, PixelBuffer& to);

// Fills `destination` (RGB32 words, at least width x height) from a buffer:
// the record at slot y * width + x at (x, y), channels packed as the display
// packs them (clamped to 0..255).
void PixelsToImage(const PixelBuffer& pixels, int width, int height, std::uint32_t* destination,
                   std::size_t strideWords);

}  // namespace kelvane
