#pragma once

#include <cstdint>
#include <vector>

#include "core/Memory.h"

namespace kelvane {

// One texture pixel. The channels are 0..255 when read from a picture; the
// operations store their results here. A is alpha, where the batch tool
// reads a picture that has it: the operations move and blend it as they do
// the colour (the window keeps it 0 and shows the texture opaque). X and Y
// are the zero-based column and row, written once when the texture is read
// and never changed afterwards. A takes what would be padding: 16 bytes.
struct PixelRec {
    std::int16_t R = 0;
    std::int16_t G = 0;
    std::int16_t B = 0;
    std::int16_t A = 0;
    float X = 0;
    float Y = 0;
};
static_assert(sizeof(PixelRec) == 16, "four channels and a position in 16 bytes");

// A texture buffer: row by row from the top, each row left to right.
// The operations' rules number the elements from 1, row by row (element
// y * TexWidth + x + 1 is the pixel in zero-based column x and row y, so step
// k from the left edge of a row and its mirror pair elements k and
// TexWidth + 1 - k of that row); element i lives in slot i - 1.
using PixelBuffer = ZeroedBuffer<PixelRec>;

// One pixel of a half or float texture: the channels as the values
// themselves, 0..1 the usual range and anything beyond it kept. Its position
// is its slot, as in PixelBuffer.
struct FloatPixel {
    float R;
    float G;
    float B;
    float A;
};
static_assert(sizeof(FloatPixel) == 16, "four channels in 16 bytes");

// How many bits a float texture keeps: results are stored as 32-bit floats,
// or rounded to the nearest half for a half picture.
enum class FloatPrecision { Single, Half };

using FloatBuffer = ZeroedBuffer<FloatPixel>;

}  // namespace kelvane
