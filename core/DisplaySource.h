#pragma once

#include <cstdint>
#include <span>

#include "core/Image.h"

namespace kelvane {

// What the display reads the texture through: its size and, row by row, its
// pixels as 0xAARRGGBB words with straight (not premultiplied) alpha. The
// display draws its tiles from here, so it never keeps a copy of its own.
class DisplaySource {
public:
    virtual ~DisplaySource() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Fills words[0 .. Width()) with row y (0 <= y < Height()). Called from
    // several threads at once for different rows.
    virtual void Row(int y, std::span<std::uint32_t> words) const = 0;
};

// A picture at any depth (the texture, or a copy of its history), shown at 8
// bits: 16-bit samples as To8 makes them, half and float clamped to 0..1 for
// showing only; grey in red, green and blue; alpha as its 8 bits, opaque
// without one. It reads the picture it is given whenever it draws, so it
// follows that picture through loads and operations; Follow points it at
// another picture.
//
// Example: a 16-bit grey and alpha pixel (65535, 32896) shows as 0x80FFFFFF.
class PictureSource final : public DisplaySource {
public:
    explicit PictureSource(const Image& picture) : picture_(&picture) {}
    // Reads `picture` from now on. A display that showed a picture of the
    // same pixels need not be rebuilt.
    void Follow(const Image& picture) { picture_ = &picture; }
    int Width() const override { return static_cast<int>(picture_->width); }
    int Height() const override { return static_cast<int>(picture_->height); }
    void Row(int y, std::span<std::uint32_t> words) const override;

private:
    const Image* picture_;
};

}  // namespace kelvane
