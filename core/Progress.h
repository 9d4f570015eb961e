#pragma once

#include <functional>
#include <string_view>

namespace kelvane {

// Receives each new window caption ("Kelvane - UpDateing", ...). The window
// sets its title and repaints at once; the batch tool ignores it.
using CaptionFn = std::function<void(std::string_view caption)>;

inline constexpr std::string_view kRestCaption = "Kelvane";

// Hands a caption to the callback, if there is one.
inline void Announce(const CaptionFn& caption, std::string_view text) {
    if (caption) caption(text);
}

}  // namespace kelvane
