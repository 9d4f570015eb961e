#pragma once

// The picture type every layer passes: what a file is read into and written
// from, what the operations work on at its own depth, what the scores read.
// Plain C++, with every conversion between sample types (To8, To16, ToHalf,
// FromHalf, Converted). Inline where the picture module, which links no core
// but this type, needs it too.

#include <cstddef>
#include <functional>
#include <cstdint>
#include <span>

#include <Imath/half.h>

#include "core/Memory.h"

namespace kelvane {

// The type of one sample. U8 and U16 are unsigned integers read as
// value / 255 and value / 65535; Half (IEEE binary16, kept as its 16 bits)
// and F32 hold the value itself (0..1 the usual range, beyond it allowed).
enum class ChannelType { U8, U16, Half, F32 };

std::size_t BytesPerChannel(ChannelType type);
const char* ChannelTypeName(ChannelType type);  // "8-bit", "16-bit", "half", "float"

// A picture: channels interleaved, rows from the top, no padding. 1 channel is
// grey, 2 grey and alpha, 3 RGB, 4 RGBA; alpha, when there is one, is the last
// channel, as stored in the file (not premultiplied unless the format is).
// Sample i of pixel (x, y) is element (y * width + x) * channels + i.
struct Image {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t channels = 0;
    ChannelType type = ChannelType::U8;
    bool hasAlpha = false;
    ZeroedBuffer<std::byte> data;  // zeroed by the system, not by a pass

    // A picture of zeros.
    static Image Make(std::size_t width, std::size_t height, std::size_t channels, ChannelType type, bool hasAlpha);

    bool Empty() const { return width == 0 || height == 0 || channels == 0; }
    std::size_t Samples() const { return width * height * channels; }
    std::size_t ColourChannels() const { return hasAlpha ? channels - 1 : channels; }
    // The largest value of an integer type (255, 65535); 1 for half and
    // float, whose range is 0..1 by convention but not bounded.
    double Max() const { return type == ChannelType::U8 ? 255.0 : type == ChannelType::U16 ? 65535.0 : 1.0; }
    bool IsInteger() const { return type == ChannelType::U8 || type == ChannelType::U16; }

    // The samples as their stored type: std::uint8_t for U8, std::uint16_t for
    // U16 and Half (its bits), float for F32. The caller picks the type that
    // matches `type`.
    template <class T>
    std::span<T> As() {
        return {reinterpret_cast<T*>(data.data()), data.size() / sizeof(T)};
    }
    template <class T>
    std::span<const T> As() const {
        return {reinterpret_cast<const T*>(data.data()), data.size() / sizeof(T)};
    }

    // One sample as a number on the 0..1 scale (integers divided by their
    // maximum; Half and F32 as stored).
    float Value(std::size_t x, std::size_t y, std::size_t channel) const;
    // Sample i of the whole picture, counting every channel, as stored
    // (integers as themselves, half widened).
    double At(std::size_t i) const;
};

// Makes `to` a copy of `from`, reusing its memory when it holds as many
// bytes (a snapshot of the same texture: no allocation). Otherwise the copy
// is made beside it first: out of memory it throws std::bad_alloc and `to`
// stays as it was.
void CopyPicture(const Image& from, Image& to);

// ---- conversions between sample types ----

// Half bits to the value they hold.
inline float FromHalf(std::uint16_t bits) {
    Imath::half h;
    h.setBits(bits);
    return static_cast<float>(h);
}

// A value to half bits: rounded to nearest, ties to even; too large for
// half: infinity.
inline std::uint16_t ToHalf(float value) { return Imath::half(value).bits(); }

// The half nearest to `value`, as a float: what storing it in a half picture
// keeps. Example: RoundToHalf(0.1f) is 0.0999755859375, RoundToHalf(9.0f) is 9.
inline float RoundToHalf(float value) { return FromHalf(ToHalf(value)); }

// 16 bits to 8: round(v * 255 / 65535), halves to even. Float and half:
// clamped to 0..1, then round(v * 255), halves to even (NaN gives 0).
std::uint8_t To8(std::uint16_t value);
std::uint8_t To8(float value);
// Float and half to 16 bits: clamped to 0..1, then round(v * 65535), halves to even.
std::uint16_t To16(float value);

// The picture at `type`, channel for channel (8 to 16 bits: v * 257; integers
// to half and float: v / max; deeper to shallower as To8 / To16).
Image Converted(const Image& image, ChannelType type);

// Hands `image` converted to `type` to fn(strip, firstRow) a strip of rows at
// a time (about 16 MB of converted samples each, at least one row), so a
// writer taking another type never holds the picture whole at both. Stops
// when fn returns false, and returns whether every strip went.
bool ForEachConvertedStrip(const Image& image, ChannelType type,
                           const std::function<bool(const Image& strip, std::size_t firstRow)>& fn);

// Runs fn(picture) over `image` with half samples widened to float: a half
// picture is converted to F32, handed to fn, and rounded back to half; any
// other goes to fn as it is. For work that reads values as numbers.
template <class Fn>
void WithHalfAsFloat(Image& image, Fn&& fn) {
    if (image.type != ChannelType::Half) return fn(image);
    Image wide = Converted(image, ChannelType::F32);
    image = Image();  // the float copy is what is worked on
    fn(wide);
    image = Converted(wide, ChannelType::Half);
}

}  // namespace kelvane
