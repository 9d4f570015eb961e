#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Colour.h"

namespace kelvane {

// A borrowed view of RGB32 words (0xFFRRGGBB), row-major; strideWords >= width.
struct ImageView {
    const std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::size_t strideWords = 0;
};

// The persistent image of a picture area: a drawing area of whole pixels with
// (0, 0) at the top left that keeps what is drawn into it until it is cleared
// or drawn over. Words are RGB32, so the window shows them through a QImage
// over the same memory without a copy.
class Surface {
public:
    static constexpr std::uint32_t kClearWord = 0xFF000000u;  // black

    Surface() = default;
    Surface(int width, int height) { Resize(width, height); }
    Surface(const Surface& other);
    Surface& operator=(const Surface& other);
    Surface(Surface&&) noexcept = default;
    Surface& operator=(Surface&&) noexcept = default;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    // A new drawing area of the given size, cleared.
    void Resize(int width, int height);
    // A new drawing area whose every pixel the caller is about to draw: not cleared.
    void ResizeForOverwrite(int width, int height);
    // Clears the image; a cleared image gives its memory back until it is drawn into.
    void Clear();

    // Sets one pixel; a position outside the drawing area is ignored.
    void SetPixelV(int x, int y, ColourRef colour);

    // Draws an image with its top-left corner at (x, y), at natural size; what
    // falls outside the drawing area is cut off.
    void Draw(const ImageView& image, int x, int y);
    void Draw(const Surface& image, int x, int y) { Draw(image.View(), x, y); }

    ImageView View() const { return {Bits(), width_, height_, static_cast<std::size_t>(width_)}; }
    // Write access: the caller is about to draw.
    std::uint32_t* Row(int y) { return Bits() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_); }
    const std::uint32_t* Row(int y) const {
        return Bits() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    }
    std::uint32_t* Bits() {
        Materialise();
        return words_.get();
    }
    const std::uint32_t* Bits() const {
        Materialise();
        return words_.get();
    }

private:
    std::size_t Count() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }
    // A cleared surface holds no memory until something looks at it or draws.
    void Materialise() const;

    int width_ = 0;
    int height_ = 0;
    // Left uninitialised on allocation and filled by all cores at once: the
    // first touch of fresh pages is what a large picture costs.
    mutable std::unique_ptr<std::uint32_t[]> words_;
};

}  // namespace kelvane
