#pragma once

#include <cstdint>

#include "core/PixelRec.h"

namespace kelvane {

// A colour value: R + 256 * G + 65536 * B, red in the lowest byte and the
// highest byte 0 (the COLORREF layout the core speaks at its boundary).
using ColourRef = std::uint32_t;

// Packs a record's channels into a colour. A channel above 255 counts as 255;
// one below 0 counts as 0 (no operation produces it with the bounds it applies).
inline ColourRef PackColour(const PixelRec& p) {
    auto clamp = [](std::int16_t c) -> std::uint32_t { return c < 0 ? 0u : (c > 255 ? 255u : std::uint32_t(c)); };
    return clamp(p.R) | (clamp(p.G) << 8) | (clamp(p.B) << 16);
}

inline void UnpackColour(ColourRef c, PixelRec& p) {
    p.R = static_cast<std::int16_t>(c & 255);
    p.G = static_cast<std::int16_t>((c >> 8) & 255);
    p.B = static_cast<std::int16_t>((c >> 16) & 255);
}

// The one place where colour values meet the surface words, which use the
// RGB32 layout of the toolkit (0xFFRRGGBB, the QRgb of an opaque pixel).
inline std::uint32_t ColourRefToRgb32(ColourRef c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline ColourRef Rgb32ToColourRef(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
}

}  // namespace kelvane
