#pragma once

#include <atomic>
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

// Set from another thread to stop a running operation. An operation reads it
// between lines, passes and targets (one relaxed load each, nothing to
// measure) and, once it is set, returns at once with the buffer part-way;
// the caller puts the texture back. A null flag never stops anything.
using CancelFlag = std::atomic<bool>;

inline bool IsCancelled(const CancelFlag* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

}  // namespace kelvane
