#pragma once

// Targa files read and written here, in bulk, without the picture library.
//
// Read: true-colour (24 bits, or 32 with 8 bits of alpha) and 8-bit grey
// pictures, plain or run-length, rows from the bottom or the top, with or
// without the 2.0 footer; alpha as stored. Any other kind (colour maps, 15
// and 16-bit pixels, grey with alpha, rows from the right, an extension area
// that calls the fourth byte anything but alpha) is left to the picture
// library, which reads them as it always has.
// Written: grey as 8-bit grey, RGB as 24 bits and RGBA as 32 bits with 8
// bits of alpha, uncompressed, rows from the bottom, as most programs write
// them. For example a 2 x 1 RGB picture {10, 20, 30}, {40, 50, 60} is the
// 18-byte header then 1E 14 0A 3C 32 28.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/Image.h"

namespace kelvane::io {

// The picture, or its refusal; nothing when the file is of a kind only the
// picture library reads.
std::optional<ImageResult> DecodeTga(std::span<const unsigned char> bytes, const std::string& shown);

// Whether EncodeTga writes pictures of this many channels (grey, RGB or
// RGBA); grey with alpha goes to the picture library.
bool EncodesTga(std::size_t channels);
// Encodes an 8-bit picture of such channels into `bytes`; "" or the reason.
// `rows` as EncodeBmp's.
std::string EncodeTga(const Image& image, std::vector<unsigned char>& bytes, const RowsFn& rows = {});

}  // namespace kelvane::io
