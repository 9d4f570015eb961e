#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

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

// How far the reading or writing of a picture has come: its size, and how
// many of its rows are done (0 to height). A size of 0 x 0 is one not yet known.
struct RowProgress {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t done = 0;
};

// Told from time to time, on the reading or writing thread, how far a
// picture has come (the same count may come again); returns false to have
// it stop there, which the reader or writer then reports as stopped.
using RowsFn = std::function<bool(const RowProgress& progress)>;

// The reasons a reader or a writer gives when its RowsFn has stopped it.
inline constexpr std::string_view kReadingStopped = "the reading was stopped";
inline constexpr std::string_view kWritingStopped = "the writing was stopped";

inline bool KeepGoing(const RowsFn& rows, const RowProgress& progress) { return !rows || rows(progress); }

// Rows done by several threads at once, told to a RowsFn one call at a time
// (a thread that finds another one telling goes on without waiting), each
// call with more rows than the one before. Once the callback has said stop,
// Add gives false on every thread, which then leaves the rest of its rows.
class SharedRows {
public:
    SharedRows(const RowsFn& rows, std::uint64_t width, std::uint64_t height)
        : rows_(rows), width_(width), height_(height) {}

    bool Add(std::uint64_t count) {
        if (!rows_) return true;
        done_.fetch_add(count, std::memory_order_relaxed);
        if (const std::unique_lock lock(mutex_, std::try_to_lock); lock.owns_lock()) {
            const std::uint64_t done = done_.load(std::memory_order_relaxed);
            if (done > told_ && !Stopped()) {
                told_ = done;
                if (!rows_({width_, height_, done})) stopped_.store(true, std::memory_order_relaxed);
            }
        }
        return !Stopped();
    }

    bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }

private:
    const RowsFn& rows_;
    std::uint64_t width_, height_;
    std::atomic<std::uint64_t> done_ = 0;
    std::atomic<bool> stopped_ = false;
    std::mutex mutex_;
    std::uint64_t told_ = 0;
};

// A caption with a percentage after it, for long loads and saves:
// PercentCaption("Kelvane - Saving", 40) is "Kelvane - Saving 40%".
inline std::string PercentCaption(std::string_view caption, int percent) {
    return std::string(caption) + " " + std::to_string(percent) + "%";
}

// Hands the captions of a long load or save to the callback: the first at
// once, then each new percentage once at least `interval` milliseconds have
// passed since the last one shown (so a picture of many rows repaints the
// caption a few times a second, not once a row). `now` gives milliseconds.
class PercentCaptions {
public:
    PercentCaptions(const CaptionFn& caption, std::string_view text, std::function<std::uint64_t()> now,
                    std::uint64_t interval = 250)
        : caption_(caption), text_(text), now_(std::move(now)), interval_(interval) {}

    // Shows the percentage, if it is new and its time has come (or `now`).
    void Show(int percent, bool now = false) {
        if (percent == shown_) return;
        const std::uint64_t at = now_ ? now_() : 0;
        if (shown_ >= 0 && at - at_ < interval_ && !now) return;
        shown_ = percent;
        at_ = at;
        Announce(caption_, PercentCaption(text_, percent));
    }

private:
    const CaptionFn& caption_;
    std::string text_;
    std::function<std::uint64_t()> now_;
    std::uint64_t interval_;
    int shown_ = -1;
    std::uint64_t at_ = 0;
};

}  // namespace kelvane
