#pragma once

// Pictures made from plain sample arrays and back, for tests that state their
// inputs and expected outputs as lists of numbers.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/Image.h"

namespace kelvane::test {

// A width x height picture of `channels` samples of `type` a pixel (the last
// one alpha when `alpha`), holding `samples` (their C++ type matching `type`:
// std::uint8_t, std::uint16_t for 16 bits and half bits, float).
template <class T>
Image ImageOf(const std::vector<T>& samples, ChannelType type, std::size_t width, std::size_t height,
              std::size_t channels, bool alpha = false) {
    Image image = Image::Make(width, height, channels, type, alpha);
    if (!samples.empty()) std::memcpy(image.data.data(), samples.data(), std::min(samples.size() * sizeof(T), image.data.size()));
    return image;
}

// The picture's samples as a list.
template <class T>
std::vector<T> SamplesOf(const Image& image) {
    const auto all = image.As<T>();
    return {all.begin(), all.end()};
}

// Runs fn(picture) over `samples` made a picture as ImageOf makes it; the
// samples then hold the picture as fn left it. Returns what fn returns.
template <class T, class Fn>
auto InPlace(std::vector<T>& samples, ChannelType type, std::size_t width, std::size_t height, std::size_t channels,
             bool alpha, Fn&& fn) {
    Image image = ImageOf(samples, type, width, height, channels, alpha);
    struct CopyBack {
        Image& image;
        std::vector<T>& samples;
        ~CopyBack() { samples = SamplesOf<T>(image); }
    } back{image, samples};
    return fn(image);
}

}  // namespace kelvane::test
