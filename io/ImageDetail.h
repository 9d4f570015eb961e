#pragma once

// Helpers the picture readers share, on both sides of the OpenImageIO module.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/PictureLimits.h"
#include "io/Image.h"

namespace kelvane::io {

std::string LowerAscii(std::string_view text);

// One line from a library's message, which may hold several.
std::string OneLine(std::string text);

// A failed read: "<shown>: <reason>" (a reason of "" says the file cannot be
// read as a picture).
ImageResult ReadFailure(const std::string& shown, const std::string& reason);

// A read refused for its size: "<shown>: the texture is W x H pixels; at
// most 268,435,456 pixels are supported" (the bound's count), with tooLarge set.
ImageResult TooLargeFailure(const std::string& shown, std::int64_t width, std::int64_t height,
                            std::uint64_t bound = kMaxPicturePixels);

}  // namespace kelvane::io
