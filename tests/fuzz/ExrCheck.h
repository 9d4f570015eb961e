#pragma once

// Arbitrary bytes through the EXR reader here, in this process: a refusal
// names the file in one line, and a picture is whole, of a layout read here.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/Exr.h"

namespace kelvane::fuzz {

inline std::string CheckExrBytes(std::string_view bytes) {
    const std::span<const unsigned char> raw(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const std::optional<io::ImageResult> read = io::DecodeExr(raw, "input.exr");
    if (!read) return {};  // left to the picture library
    if (!read->ok()) {
        if (read->error.rfind("input.exr: ", 0) != 0) return "a refusal that does not name the file: " + read->error;
        if (read->error.find('\n') != std::string::npos) return "a refusal of more than one line: " + read->error;
        return {};
    }
    const Image& image = read->image;
    if (image.channels < 1 || image.channels > 4) return "a picture of " + std::to_string(image.channels) + " channels";
    if (image.hasAlpha != (image.channels == 2 || image.channels == 4)) return "alpha where the layout has none";
    if (image.type != ChannelType::Half && image.type != ChannelType::F32) return "a type EXR samples do not become";
    if (image.width == 0 || image.height == 0) return "a picture without pixels";
    if (image.data.size() != image.Samples() * BytesPerChannel(image.type)) return "samples missing";
    return {};
}

}  // namespace kelvane::fuzz
