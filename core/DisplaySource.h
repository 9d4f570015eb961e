#pragma once

#include <cstdint>
#include <span>

#include "core/PackedPixels.h"
#include "core/PixelRec.h"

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

// The window's 8-bit texture records, shown opaque: channels above 255 show
// as 255 and below 0 as 0, as everywhere the records become colours.
class PixelsSource final : public DisplaySource {
public:
    PixelsSource(const PixelBuffer& pixels, int width, int height) : pixels_(pixels), width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void Row(int y, std::span<std::uint32_t> words) const override;

private:
    const PixelBuffer& pixels_;
    int width_;
    int height_;
};

// A packed copy of the records (the revert point), shown as PixelsSource
// shows the records themselves.
class PackedSource final : public DisplaySource {
public:
    PackedSource(const PackedPixels& pixels, int width, int height) : pixels_(pixels), width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void Row(int y, std::span<std::uint32_t> words) const override;

private:
    const PackedPixels& pixels_;
    int width_;
    int height_;
};

}  // namespace kelvane
