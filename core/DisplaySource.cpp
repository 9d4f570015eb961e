#include "core/DisplaySource.h"

#include <cstddef>

#include "core/Colour.h"

namespace kelvane {

void PixelsSource::Row(int y, std::span<std::uint32_t> words) const {
    const PixelRec* rec = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = 0; x < width_; ++x) words[static_cast<std::size_t>(x)] = ColourRefToRgb32(PackColour(rec[x]));
}

void PackedSource::Row(int y, std::span<std::uint32_t> words) const {
    const std::size_t first = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = 0; x < width_; ++x)
        words[static_cast<std::size_t>(x)] = ColourRefToRgb32(PackColour(pixels_[first + static_cast<std::size_t>(x)]));
}

}  // namespace kelvane
