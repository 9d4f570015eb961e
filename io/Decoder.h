#pragma once

// Pictures from outside are decoded in a process of their own, kelvane-decode
// (io/DecoderMain.cpp), never in the program that holds the user's work: a
// reader that crashes, corrupts its heap, loops or swallows memory on a
// hostile file stops only that process, and the file is refused in one line,
// "<name>: the picture reader stopped on this file". Decoders are kept and
// reused, one per picture read at the same time, so a batch of small files
// pays for starting one only once per thread. The pixels are copied once,
// straight out of the decoder's memory into the picture's.
//
// What comes back is checked before it is used: the size, channel count and
// sample type must make a picture the program takes, its pixels must fill
// exactly the memory handed over, and where the structure check read a size
// from the header, the picture must have that size.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Progress.h"
#include "io/Image.h"

namespace kelvane::io {

struct DecodeSource {
    int fd = -1;              // the bytes from offset 0; the caller keeps it open and closes it
    std::size_t size = 0;     // how many
    std::string format;       // the name's extension, for bytes without a signature; "" for none
    std::string shown;        // what messages call the picture
    std::int64_t width = 0;   // the size the structure check read from the header; 0 where it read none
    std::int64_t height = 0;
    bool library = true;      // a format only the picture library reads (false: PNG, Targa)
    // Told how many rows are decoded as the decoder says (every format but Targa), and a
    // few times a second meanwhile; false ends the decoder and refuses the
    // picture, "<name>: the reading was stopped".
    RowsFn rows;
};

ImageResult DecodeIsolated(const DecodeSource& source);

// The decoder's program and the time it is given per picture; tests set
// stand-ins that crash or hang. An empty program is kelvane-decode from the
// folders the picture library is found in; a zero timeout is the usual one
// (5 s, and a second more for each million pixels or megabyte).
// `pixelsInFile` has every picture's pixels handed over in a memory file, as
// they are where the system forbids this program to read the decoder's memory.
struct DecoderSettings {
    std::string program;
    std::chrono::milliseconds timeout{0};
    bool pixelsInFile = false;
};
void SetDecoderSettings(const DecoderSettings& settings);

inline constexpr std::string_view kDecoderStopped = "the picture reader stopped on this file";

}  // namespace kelvane::io
