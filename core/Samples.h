#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvane {

// The sample types a picture's channels come in. Half floats are widened to
// F32 before anything reads them.
enum class SampleType { U8, U16, F32 };

// A read-only view of a picture's interleaved samples: row by row from the
// top, each pixel `channels` samples, no padding. The first `colourChannels`
// are colour (1 grey, 3 RGB); a channel after them is alpha.
struct SampleView {
    const void* data = nullptr;
    SampleType type = SampleType::U8;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t channels = 0;
    std::size_t colourChannels = 0;

    // The largest value of an integer type; 1 for float, whose range is 0..1
    // by convention but not bounded.
    double Max() const { return type == SampleType::U8 ? 255.0 : type == SampleType::U16 ? 65535.0 : 1.0; }
    bool IsInteger() const { return type != SampleType::F32; }

    // Sample i of the whole picture, counting every channel.
    double At(std::size_t i) const {
        switch (type) {
            case SampleType::U8: return static_cast<const std::uint8_t*>(data)[i];
            case SampleType::U16: return static_cast<const std::uint16_t*>(data)[i];
            case SampleType::F32: return static_cast<const float*>(data)[i];
        }
        return 0.0;
    }
};

}  // namespace kelvane
