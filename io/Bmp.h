#pragma once

// The usual Windows bitmaps read and written here on every core, straight
// from and to the file's bytes.
//
// Read: uncompressed 24-bit bitmaps (a 40, 108 or 124-byte header, rows from
// the bottom or, with a negative height, from the top, each padded to four
// bytes) whose pixel data the file holds whole. Any other kind, and any file
// with something amiss, is left to Qt's reader and the bitmap checks, which
// read them as they always have.
// Written: 24 bits without alpha (grey as three equal channels), rows from
// the bottom, after the 54-byte header Qt's writer gives, so the files are
// byte for byte those it writes. For example a 2 x 1 RGB picture {10, 20,
// 30}, {40, 50, 60} is the header then 1E 14 0A 3C 32 28 00 00.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Image.h"
#include "core/Progress.h"

namespace kelvane::io {

// The picture (3 channels, 8 bits) of a plain bitmap of at most `bound`
// pixels; nothing for any other file. `told` is told the rows decoded as
// they are done; when it says stop, the picture given is empty.
std::optional<Image> DecodePlainBmp(std::span<const unsigned char> bytes, std::uint64_t bound,
                                    const RowsFn& told = {});

// The pixel density a bitmap's header gives, across and down.
struct DotsPerMeter {
    std::int32_t x = 0, y = 0;
};

// Encodes an 8-bit picture of 1 to 4 channels as a 24-bit bitmap of that
// density into `bytes`; "" or the reason. `rows` is told the rows encoded
// as they are done, and stops the encoding (kWritingStopped) when it says so.
std::string EncodeBmp(const Image& image, DotsPerMeter density, std::vector<unsigned char>& bytes,
                      const RowsFn& rows = {});

}  // namespace kelvane::io
