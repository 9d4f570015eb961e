#pragma once

// PNG through libpng and zlib directly, without the picture library.
//
// Writing: every row gets the filter libpng's adaptive writer would give it
// (of None, Sub, Up, Average and Paeth the one whose bytes, read as signed,
// have the least sum of magnitudes; the first of them on a tie; a picture
// one pixel wide tries None and Up only, one pixel high None and Sub), and the
// filtered rows are deflated in stripes of about 256 KiB on every core, each
// stripe primed with the 32 KiB before it and ended with a full flush, into
// one zlib stream whose Adler-32 is combined from the stripes'. The stripes
// depend on the picture alone, so the bytes are the same on any number of
// cores; the file is within a few bytes per stripe of libpng's own at the
// same level. For example a 4096 x 4096 RGB picture is cut into 187 stripes
// of 22 rows, each written as one IDAT chunk.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "io/Image.h"

namespace kelvane::io {

// Encodes an 8- or 16-bit picture of 1 to 4 channels (grey, grey and alpha,
// RGB, RGBA) as a PNG at zlib level `level`, into `bytes`. "" or the reason.
std::string EncodePng(const Image& image, int level, std::vector<unsigned char>& bytes);

// Decodes a PNG held in memory: palettes and low-bit grey become 8 bits,
// a transparency chunk becomes an alpha channel, 16 bits stay 16, alpha is
// as stored. The size is refused from the header before any row is decoded;
// text and other ancillary chunks beyond those are skipped unread.
ImageResult DecodePng(std::span<const unsigned char> bytes, const std::string& shown);

// Whether the bytes start with PNG's signature.
bool IsPng(std::span<const unsigned char> head);

}  // namespace kelvane::io
