#pragma once

// PNG through libpng, libdeflate and zlib directly, without the picture library.
//
// Writing: every row gets the filter libpng's adaptive writer would give it
// (of None, Sub, Up, Average and Paeth the one whose bytes, read as signed,
// have the least sum of magnitudes; the first of them on a tie; a picture
// one pixel wide tries None and Up only, one pixel high None and Sub), and the
// filtered rows are deflated in stripes of about 256 KiB on every core into
// one zlib stream whose Adler-32 is combined from the stripes'. A stripe is
// packed by libdeflate, its last block then marked as not the last and
// followed by an empty stored block (as a full flush ends); one that packs
// to less than a third of its size (flat runs, repeated patterns) is packed
// by zlib too, primed with the 32 KiB before it, and the smaller kept. The
// stripes depend on the picture alone, so the bytes are the same on any
// number of cores; the file is within a few bytes per stripe of libpng's own
// at the same level, and written three to four times as fast on each core.
// For example a 4096 x 4096 RGB picture is cut into 187 stripes of 22 rows,
// each written as one IDAT chunk. Rows of more than 1 MiB are cut into
// stripes of 256 KiB of their own bytes, ending anywhere in a row, and their
// filters chosen from sums taken over pieces of each row on every core: a
// picture of one row of 16,777,216 RGB pixels is 193 stripes, none holding
// more than its own bytes filtered.
//
// Reading: the plain kinds (8 or 16 bits, no palette, transparency chunk or
// interlacing) are inflated whole by libdeflate and unfiltered here, a
// picture of 4 MB or more on every core (rows of 2 KiB or more in bands of
// columns, shorter ones in runs of rows that start at a row filtered None
// or Sub, which needs nothing of the row above: a column of 16,777,216 RGB
// pixels costs about what 4096 x 4096 does); rows of more than 1 MiB are
// inflated by zlib straight into the picture and unfiltered there, in no
// memory beyond it; the others, and any file with something amiss, are
// read by libpng.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "io/Image.h"

namespace kelvane::io {

// Encodes an 8- or 16-bit picture of 1 to 4 channels (grey, grey and alpha,
// RGB, RGBA) as a PNG at `level` (0 stores, 1 to 9 pack harder, each at
// most the size zlib gives at that level), into `bytes`. "" or the reason.
// `rows` is told the rows deflated as their stripes are done, and stops the
// encoding (kWritingStopped) when it says so.
std::string EncodePng(const Image& image, int level, std::vector<unsigned char>& bytes, const RowsFn& rows = {});

// Decodes a PNG held in memory: palettes and low-bit grey become 8 bits,
// a transparency chunk becomes an alpha channel, 16 bits stay 16, alpha is
// as stored. The size is refused from the header before any row is decoded;
// text and other ancillary chunks beyond those are skipped unread.
// `made`, when given, is shown the picture once it is made, before any row
// is decoded into it (its size, channels and type final, its pixels zero);
// a second time, the same, when the fast reader gives up and libpng reads.
// `rows`, when given, is told how many rows are decoded as they come (from
// one thread at a time; from 0 again should libpng take over).
ImageResult DecodePng(std::span<const unsigned char> bytes, const std::string& shown,
                      const std::function<void(const Image&)>& made = {},
                      const std::function<void(std::size_t rowsDone)>& rows = {});

// Whether the bytes start with PNG's signature.
bool IsPng(std::span<const unsigned char> head);

}  // namespace kelvane::io
