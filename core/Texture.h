#pragma once

#include <cstddef>
#include <cstdint>

#include "core/PixelRec.h"
#include "core/Surface.h"

namespace kelvane {

// Reads a picture into `pixels`: width x height records, row by row from the
// top, each with its X and Y. The buffer keeps its memory when it already has
// the picture's number of records.
void FillPixelsFromImage(const ImageView& picture, PixelBuffer& pixels);

}  // namespace kelvane
