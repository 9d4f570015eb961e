/*
 * Keeps a picture in one buffer that may be absent: a null words_ with a non-zero size stands for
 * an all-black picture. Resize and Clear only drop the buffer, and the next Bits() call, for
 * reading or drawing, has Materialise allocate it and fill it with kClearWord. ResizeForOverwrite
 * instead leaves old or unset words for the caller to draw over. Copies, fills and draws split
 * their work through ParallelChunks.
 */
#include "core/Surface.h"

#include <algorithm>
#include <cstring>

#include "core/Parallel.h"

namespace kelvane {

namespace {

constexpr long long kChunkWords = 1 << 16;

}  // namespace

Surface::Surface(const Surface& other) { *this = other; }

Surface& Surface::operator=(const Surface& other) {
    if (this == &other) return *this;
    width_ = other.width_;
    height_ = other.height_;
    // A cleared source has no words to copy, so the copy stays cleared and takes no memory either.
    if (!other.words_) {
        words_.reset();
        return *this;
    }
    words_.reset(new std::uint32_t[Count()]);
    std::uint32_t* to = words_.get();
    const std::uint32_t* from = other.words_.get();
    ParallelChunks(static_cast<long long>(Count()), [&](long long begin, long long end) {
        std::memcpy(to + begin, from + begin, static_cast<std::size_t>(end - begin) * sizeof(std::uint32_t));
    }, kChunkWords);
    return *this;
}

void Surface::Resize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    words_.reset();
}

void Surface::ResizeForOverwrite(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Only the product counts: going from 200 x 100 to 100 x 200 is 20,000 words both times, so
    // the block is kept, old words and all.
    if (count != Count()) {
        words_.reset();  // the old picture goes before the new one comes
        words_.reset(count ? new std::uint32_t[count] : nullptr);
    }
    width_ = width;
    height_ = height;
}

void Surface::Clear() {
    words_.reset();
}

void Surface::Materialise() const {
    if (words_ || Count() == 0) return;
    words_.reset(new std::uint32_t[Count()]);
    std::uint32_t* words = words_.get();
    ParallelChunks(static_cast<long long>(Count()), [&](long long begin, long long end) {
        std::fill(words + begin, words + end, kClearWord);
    }, kChunkWords);
}

void Surface::SetPixelV(int x, int y, ColourRef colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    Bits()[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
        ColourRefToRgb32(colour);
}

void Surface::Draw(const ImageView& image, int x, int y) {
    // Clip the image's rectangle to the drawing area.
    const int left = std::max(0, x), top = std::max(0, y);
    // With width_ 8, an image 10 wide at x = -3 gives left 0 and right 7: seven words a row, read
    // from source column left - x = 3.
    const int right = std::min(width_, x + image.width), bottom = std::min(height_, y + image.height);
    if (left >= right || top >= bottom || !image.bits) return;
    // Taken once before the workers start, since Bits() may allocate and fill the buffer.
    std::uint32_t* words = Bits();
    const std::size_t count = static_cast<std::size_t>(right - left);
    ParallelChunks(bottom - top, [&](long long begin, long long end) {
        for (long long row = top + begin; row < top + end; ++row) {
            const std::uint32_t* src = image.bits + static_cast<std::size_t>(row - y) * image.strideWords +
                                       static_cast<std::size_t>(left - x);
            std::memmove(words + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                             static_cast<std::size_t>(left),
                         src,
                         count * sizeof(std::uint32_t));
        }
    }, 64);
}

}  // namespace kelvane
