#pragma once

// The benchmarks' texture: photo-like content, smooth gradients with fine
// detail, so the codecs and operations work as they do on a real texture
// (neither flat nor noise).

#include <cstddef>
#include <cstdint>

#include "io/Image.h"

namespace kelvane::bench {

inline Image PhotoLike(std::size_t side) {
    Image image = Image::Make(side, side, 3, ChannelType::U8, false);
    auto samples = image.As<std::uint8_t>();
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            const std::size_t v = (x * 7 + y * 13 + (x * y >> 9)) & 255;
            std::uint8_t* p = &samples[(y * side + x) * 3];
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>((v * 3 + y) & 255);
            p[2] = static_cast<std::uint8_t>((x ^ y) & 255);
        }
    return image;
}

}  // namespace kelvane::bench
