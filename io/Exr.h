#pragma once

// EXR through OpenEXR directly, without the picture library, its blocks
// packed and unpacked on a pool of one thread for every core.
//
// Read: a file of one part, flat (not deep), scanlines or tiles (the full
// resolution level), whose channels are R G B, R G B A, Y or Y A, each
// sampled at every pixel, of half, float or unsigned int samples. The
// picture is the data window, its samples interleaved in that order; all
// half stays half, anything else becomes float (an unsigned int u as
// u / 4294967295, the scale the picture library gives it). Any other file
// (more or other channels, layers, several parts, deep samples, subsampled
// channels) is left to the picture library, which reads it as it always
// has. For example a 2 x 1 file of half channels Y = {0.5, 1} and A = {1, 0}
// is the grey-and-alpha half picture {0.5, 1}, {1, 0}.
// Written: grey as Y, grey and alpha as Y A, colour as R G B (A), scanlines
// from the top, in half for 8-bit and half pictures and float for 16-bit and
// float ones, packed as the compression names ("zip", "piz", "dwaa" or
// "none").

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/Image.h"

namespace kelvane::io {

// Whether the bytes start with EXR's signature.
bool IsExr(std::span<const unsigned char> head);

// The picture, or its refusal naming `shown`; nothing when the file is of a
// kind only the picture library reads. `made` is shown the picture once it
// is made, before its pixels are read; `rows` is told the rows read as the
// blocks are taken, in proportion to their bytes.
std::optional<ImageResult> DecodeExr(std::span<const unsigned char> bytes, const std::string& shown,
                                     const PictureMadeFn& made = {}, const RowsDoneFn& rows = {});

// Encodes a picture of 1 to 4 channels into `bytes`; "" or the reason.
// `rows` is told the rows before each block as the blocks are written, in
// order, and stops the encoding there (kWritingStopped) when it says so.
std::string EncodeExr(const Image& image, std::string_view compression, std::vector<unsigned char>& bytes,
                      const RowsFn& rows = {});

}  // namespace kelvane::io
