#pragma once

// A picture's own samples seen as records: an 8-bit, 16-bit or float picture
// of three or four channels is worked on where it lies, each pixel its R, G,
// B (and A) samples at their depth, 3 to 16 bytes, its position its slot.
// Without an alpha channel a pixel counts as opaque (white alpha) wherever
// an operation reads alpha.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/Image.h"

namespace kelvane::ops {

template <class T>
struct Rgb {
    T R, G, B;
};

template <class T>
struct Rgba {
    T R, G, B, A;
};

static_assert(sizeof(Rgb<std::uint8_t>) == 3 && sizeof(Rgba<std::uint8_t>) == 4);
static_assert(sizeof(Rgb<std::uint16_t>) == 6 && sizeof(Rgba<std::uint16_t>) == 8);
static_assert(sizeof(Rgb<float>) == 12 && sizeof(Rgba<float>) == 16);

// Whether a record type keeps alpha of its own.
template <class Pixel>
concept WithAlpha = requires(Pixel p) { p.A; };

// The sample type of a compact record.
template <class Pixel>
using SampleOf = std::remove_cvref_t<decltype(Pixel::R)>;

// The records the picture operations are built for.
template <class Pixel>
concept CompactPixel = std::same_as<Pixel, Rgb<std::uint8_t>> || std::same_as<Pixel, Rgba<std::uint8_t>> ||
                       std::same_as<Pixel, Rgb<std::uint16_t>> || std::same_as<Pixel, Rgba<std::uint16_t>> ||
                       std::same_as<Pixel, Rgb<float>> || std::same_as<Pixel, Rgba<float>>;

// Calls X(Pixel) for each record type of CompactPixel: the kernels
// instantiate their templates once for each.
#define KELVANE_FOR_EACH_COMPACT_PIXEL(X)                                                              \
    X(Rgb<std::uint8_t>)                                                                               \
    X(Rgba<std::uint8_t>)                                                                              \
    X(Rgb<std::uint16_t>)                                                                              \
    X(Rgba<std::uint16_t>)                                                                             \
    X(Rgb<float>)                                                                                      \
    X(Rgba<float>)

// Copies the colour (and alpha, where both keep it) of one record to another.
template <class Pixel>
inline void CopyColour(Pixel& target, const Pixel& source) {
    target.R = source.R;
    target.G = source.G;
    target.B = source.B;
    if constexpr (WithAlpha<Pixel>) target.A = source.A;
}

// Runs fn(records) over the picture's samples as compact records when it is
// 8-bit, 16-bit or float RGB or RGBA; `records` points at the first of
// width * height. Returns false, calling nothing, for any other picture.
template <class Fn>
bool OnOwnSamples(Image& image, Fn&& fn) {
    if (image.Empty() || image.ColourChannels() != 3 || image.channels != (image.hasAlpha ? 4u : 3u)) return false;
    std::byte* samples = image.data.data();
    if (image.type == ChannelType::U8) {
        if (image.hasAlpha) fn(reinterpret_cast<Rgba<std::uint8_t>*>(samples));
        else fn(reinterpret_cast<Rgb<std::uint8_t>*>(samples));
        return true;
    }
    if (image.type == ChannelType::U16) {
        if (image.hasAlpha) fn(reinterpret_cast<Rgba<std::uint16_t>*>(samples));
        else fn(reinterpret_cast<Rgb<std::uint16_t>*>(samples));
        return true;
    }
    if (image.type == ChannelType::F32) {
        if (image.hasAlpha) fn(reinterpret_cast<Rgba<float>*>(samples));
        else fn(reinterpret_cast<Rgb<float>*>(samples));
        return true;
    }
    return false;
}

}  // namespace kelvane::ops
