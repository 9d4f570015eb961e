#pragma once

// Helpers the picture readers share, on both sides of the OpenImageIO module.

#include <string>
#include <string_view>

#include "io/Image.h"

namespace kelvane::io {

std::string LowerAscii(std::string_view text);

// One line from a library's message, which may hold several.
std::string OneLine(std::string text);

// A failed read: "<shown>: <reason>" (a reason of "" says the file cannot be
// read as a picture).
ImageResult ReadFailure(const std::string& shown, const std::string& reason);

}  // namespace kelvane::io
