#include "core/Surface.h"

#include <algorithm>
#include <cstring>

namespace kelvane {

void Surface::Resize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    words_.assign(static_cast<std::size_t>(width_) * height_, kClearWord);
}

void Surface::ResizeKeep(int width, int height) {
    Surface grown(width, height);
    grown.Draw(*this, 0, 0);
    *this = std::move(grown);
}

void Surface::Release() {
    width_ = height_ = 0;
    words_ = {};
}

void Surface::Clear() { std::fill(words_.begin(), words_.end(), kClearWord); }

ColourRef Surface::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return Rgb32ToColourRef(words_[static_cast<std::size_t>(y) * width_ + x]);
}

void Surface::SetPixelV(int x, int y, ColourRef colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    words_[static_cast<std::size_t>(y) * width_ + x] = ColourRefToRgb32(colour);
}

void Surface::Draw(const ImageView& image, int x, int y) {
    // Clip the image's rectangle to the drawing area.
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(width_, x + image.width), bottom = std::min(height_, y + image.height);
    if (left >= right || top >= bottom || !image.bits) return;
    const std::size_t count = static_cast<std::size_t>(right - left);
    for (int row = top; row < bottom; ++row) {
        const std::uint32_t* src = image.bits + static_cast<std::size_t>(row - y) * image.strideWords + (left - x);
        std::memmove(Row(row) + left, src, count * sizeof(std::uint32_t));
    }
}

}  // namespace kelvane
