#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Memory.h"
#include "core/PixelRec.h"
#include "core/Surface.h"

namespace kelvane {

// A whole copy of a texture at the bytes its channels need: the undo, redo
// and revert points of the window. The records' positions are not kept: a
// record's column and row follow from its slot and the texture's width.
//
// Each channel takes one byte while every value of the copy lies in 0..255
// (what a picture reads as), two (signed) once any value lies outside it, as
// an operation's result may. Alpha is kept only when some record has it.
// So a 4096 x 4096 texture read from a picture is kept in 48 MiB instead of
// the 256 MiB of its records, and every record comes back exactly.
//
// Example: packing the 2 x 1 records {R 1, G 2, B 3} and {R 4, G 5, B 300}
// keeps 3 channels of 2 bytes; element 1 unpacks to R 4, G 5, B 300, X 1, Y 0.
class PackedPixels {
public:
    PackedPixels() = default;

    // `count` records whose fields are all 0, the positions included, as a
    // load leaves UndoBuf and RedoBuf. The system's zeroed pages: no cost
    // until written.
    static PackedPixels Zeros(std::size_t count);

    // Replaces what this held with a copy of `pixels`, a texture `width`
    // records wide, reusing its memory when the copy has the same size. Out
    // of memory it throws std::bad_alloc and holds what it held.
    void Pack(const PixelBuffer& pixels, std::size_t width);
    // Replaces what this held with the records a picture reads as (red,
    // green and blue of each 0xAARRGGBB word, alpha 0), without making them.
    void Pack(const ImageView& picture);
    // Makes `pixels` an element-by-element copy of the packed records, their
    // positions included; it keeps its memory when it has the same length.
    void Unpack(PixelBuffer& pixels) const;

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Record i as it was packed.
    PixelRec operator[](std::size_t i) const;
    // The bytes held, for the memory figures.
    std::size_t Bytes() const { return bytes_.size(); }

private:
    std::size_t count_ = 0;
    std::size_t width_ = 0;  // 0: the records' positions are 0 (Zeros)
    std::size_t channels_ = 3;
    bool wide_ = false;  // two bytes a channel
    ZeroedBuffer<std::byte> bytes_;
};

}  // namespace kelvane
