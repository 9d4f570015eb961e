#include "ops/Speckle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/Image.h"
#include "core/Parallel.h"
#include "ops/CompactPixel.h"
#include "ops/OpsCommon.h"
#include "ops/SpeckleIndex.h"

namespace kelvane::ops {

namespace {

// (R + G + B) / 3, stored as a 32-bit float.
inline float Brightness(int sum) { return StoreSingle(static_cast<double>(sum) / 3.0); }
template <class Pixel>
inline int SumOf(const Pixel& p) {
    return p.R + p.G + p.B;
}

inline bool Accepts(float candidate, float target, float maxOff) {
    const float low = StoreSingle(static_cast<double>(candidate) - maxOff);
    const float high = StoreSingle(static_cast<double>(candidate) + maxOff);
    return low < target && high > target;
}

// One run's searches. With every channel in 0..255 (what any texture read
// from a picture holds, and what copying colours keeps) the search runs over
// a SpeckleIndex; otherwise it examines candidates one by one. Each copy
// made is told to onMove(target slot, source slot).
template <class Pixel, class OnMove>
class Searcher {
public:
    Searcher(Pixel* pixels, long long count, const Parameters& params, RandomSource& random, OnMove& onMove,
             const CancelFlag* cancel)
        : px_(pixels), count_(count), maxOff_(params.MaxOff), maxTry_(params.MaxTry), random_(random),
          onMove_(onMove) {
        // The try count equals MaxTry only for a whole MaxTry of 1 or more;
        // then the search ends at the MaxTry-th candidate.
        tryLimit_ = maxTry_ >= 1.0f && maxTry_ == std::floor(maxTry_);
        if (BuildRanges()) {
            index_ = std::make_unique<ops::SpeckleIndex>(px_, static_cast<std::size_t>(count_), cancel);
            if (!index_->Usable()) index_.reset();
        }
    }

    // Queues the targets of one column or row, in order, each (1-based) to
    // take the colour of the first acceptable candidate from a random start
    // on; `limited` applies the try limit. A line draws nothing but its
    // starts, one per target in order, so they are drawn as it is queued.
    // Targets are treated in the order queued, some way behind the last
    // queued, so that the searches ahead can be made early (see Look) and
    // their memory is loading meanwhile. Across lines, the one or two
    // targets of each line of a thin texture keep as many searches under way
    // as the long lines of a square one.
    // Returns false, the work left part-way, once `cancel` is set (read
    // after each line's draws and before each target): a search without a
    // try limit can cost a pass over the whole buffer.
    bool TreatLine(const std::vector<long long>& targets, bool limited, const CancelFlag* cancel) {
        if (head_ == queue_.size()) {
            queue_.clear();
            head_ = 0;
        } else if (head_ >= 4096) {
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        for (const long long t : targets) {
            const float r = random_.Next();
            long long start = static_cast<long long>(RoundHalfEven(StoreSingle(static_cast<double>(count_ - 1) * r + 1.0)));
            start = std::max(start, 1LL);  // a draw below 0 still stays in the buffer
            queue_.push_back({t, start, limited});
        }
        if (IsCancelled(cancel)) return false;
        while (queue_.size() - head_ > kFetchAhead)
            if (!TreatNext(cancel)) return false;
        return true;
    }

    // Treats every target still queued.
    bool Finish(const CancelFlag* cancel) {
        while (head_ < queue_.size())
            if (!TreatNext(cancel)) return false;
        return true;
    }

private:
    // A queued target: its slot, where its search starts, whether the try
    // limit applies; and what a look ahead found (see Look).
    struct Pending {
        long long target;
        long long start;
        bool limited;
        bool looked = false;
        int sum = 0;               // the target's sum the look searched for
        long long found = -1;      // the slot it found, -1 for none
        std::uint64_t changes = 0;  // sums changed before the look
    };
    // The look is made this many targets ahead, the first memory of a
    // search is asked for this many more ahead.
    static constexpr std::size_t kLookAhead = 8;
    static constexpr std::size_t kFetchAhead = 2 * kLookAhead;
    static constexpr std::size_t kChangesKept = 4 * kLookAhead;

    bool TreatNext(const CancelFlag* cancel) {
        if (IsCancelled(cancel)) return false;
        if (!index_) {
            const Pending& next = queue_[head_++];
            TreatPlain(next.target, next.start, next.limited);
            return true;
        }
        if (head_ + kFetchAhead < queue_.size()) {
            const Pending& ahead = queue_[head_ + kFetchAhead];
            index_->PrefetchSearch(ahead.start - 1);
            index_->PrefetchUpdate(ahead.target - 1);
            ops::Prefetch(&px_[ahead.target - 1]);
        }
        if (head_ + kLookAhead < queue_.size()) Look(head_ + kLookAhead);
        TreatIndexed(queue_[head_++]);
        return true;
    }

    // For each target sum, the range of candidate sums it accepts. Brightness
    // and both bounds rise with the sum, so the accepted sums are contiguous;
    // if rounding ever broke that, the plain search is used instead.
    bool BuildRanges() {
        constexpr int kSums = ops::SpeckleIndex::kSums;
        std::array<float, kSums> bright{}, low{}, high{};
        for (int s = 0; s < kSums; ++s) {
            const std::size_t at = static_cast<std::size_t>(s);
            bright[at] = Brightness(s);
            low[at] = StoreSingle(static_cast<double>(bright[at]) - maxOff_);
            high[at] = StoreSingle(static_cast<double>(bright[at]) + maxOff_);
        }
        for (int target = 0; target < kSums; ++target) {
            const float tb = bright[static_cast<std::size_t>(target)];
            int lo = -1, hi = -2;
            bool gap = false;
            for (int s = 0; s < kSums; ++s) {
                if (!(low[static_cast<std::size_t>(s)] < tb && high[static_cast<std::size_t>(s)] > tb)) continue;
                if (lo < 0) {
                    lo = s;
                } else if (s != hi + 1) {
                    gap = true;
                }
                hi = s;
            }
            if (gap) return false;
            ranges_[static_cast<std::size_t>(target)] = {lo < 0 ? 1 : lo, lo < 0 ? 0 : hi};
        }
        return true;
    }

    // The last slot a target's search may examine (1-based).
    long long SearchEnd(const Pending& p) const {
        if (!(p.limited && tryLimit_)) return count_;
        // The MaxTry-th candidate from start on, the target not counted.
        const double last = static_cast<double>(p.start) + maxTry_ - 1.0;
        // t <= last compares in double already; the cast only says so.
        return static_cast<long long>(std::min(
            static_cast<double>(count_), last + (p.target >= p.start && static_cast<double>(p.target) <= last ? 1 : 0)));
    }

    // Searches for a queued target before the targets ahead of it are
    // treated, as the sums are now, taking for its own sum what the last of
    // them treating the same slot is about to copy there; then starts loading
    // the colour found. When its turn comes the answer stands unless its sum
    // differs or a sum changed meanwhile within the stretch searched.
    void Look(std::size_t at) {
        Pending& p = queue_[at];
        p.sum = index_->SumAt(p.target - 1);
        for (std::size_t i = at; i-- > head_;) {
            const Pending& before = queue_[i];
            if (before.target != p.target) continue;
            if (!before.looked) return;
            p.sum = before.found >= 0 ? index_->SumAt(before.found) : before.sum;
            break;
        }
        const auto [lo, hi] = ranges_[static_cast<std::size_t>(p.sum)];
        p.found = lo > hi ? -1 : index_->Find(p.start - 1, SearchEnd(p) - 1, p.target - 1, lo, hi);
        p.changes = changes_;
        p.looked = true;
        if (p.found >= 0) ops::Prefetch(&px_[p.found]);
    }

    bool LookStands(const Pending& p, int sum) const {
        if (!p.looked || p.sum != sum || changes_ - p.changes > kChangesKept) return false;
        const long long from = p.start - 1, to = p.found >= 0 ? p.found : SearchEnd(p) - 1;
        for (std::uint64_t c = p.changes; c < changes_; ++c) {
            const long long slot = changed_[c % kChangesKept];
            if (slot >= from && slot <= to) return false;
        }
        return true;
    }

    void TreatIndexed(const Pending& p) {
        const long long t = p.target;
        const int sum = index_->SumAt(t - 1);
        const auto [lo, hi] = ranges_[static_cast<std::size_t>(sum)];
        if (lo > hi) return;  // nothing can be accepted; the draw is already made
        const long long found = LookStands(p, sum) ? p.found : index_->Find(p.start - 1, SearchEnd(p) - 1, t - 1, lo, hi);
        if (found < 0) return;
        CopyColour(px_[t - 1], px_[found]);
        onMove_(static_cast<std::size_t>(t - 1), static_cast<std::size_t>(found));
        const int taken = index_->SumAt(found);
        if (taken == sum) return;
        index_->Update(t - 1, taken);
        changed_[changes_++ % kChangesKept] = t - 1;
    }

    // The plain candidate loop, one pixel at a time.
    void TreatPlain(long long t, long long start, bool limited) {
        Pixel& target = px_[t - 1];
        const float targetBright = Brightness(SumOf(target));
        long long tries = 0;
        for (long long c = start; c <= count_; ++c) {
            if (c == t) continue;
            if (limited) ++tries;
            const Pixel& candidate = px_[c - 1];
            if (Accepts(Brightness(SumOf(candidate)), targetBright, maxOff_)) {
                CopyColour(target, candidate);
                onMove_(static_cast<std::size_t>(t - 1), static_cast<std::size_t>(c - 1));
                break;
            }
            if (limited && static_cast<double>(tries) == maxTry_) break;
        }
    }

    Pixel* px_;
    long long count_;
    float maxOff_;
    float maxTry_;
    bool tryLimit_ = false;
    RandomSource& random_;
    std::array<std::pair<int, int>, ops::SpeckleIndex::kSums> ranges_{};
    std::unique_ptr<ops::SpeckleIndex> index_;
    std::vector<Pending> queue_;
    std::size_t head_ = 0;  // the next queued target to treat
    // The slots whose sums changed last, the n-th change at n % kChangesKept.
    std::array<long long, kChangesKept> changed_{};
    std::uint64_t changes_ = 0;
    OnMove& onMove_;
};

}  // namespace

void ReadSpeckleParams(const SpeckleTexts& texts, float texWidth, float texHeight, Parameters& params) {
    params.Flux = StoreSingle(TextToNumber(texts.Flux));
    params.MaxOff = StoreSingle(TextToNumber(texts.MaxOff));
    params.MaxTry = StoreSingle(TextToNumber(texts.MaxTry));
    params.Reach = ops::BoundedReach(texts.Reach, texWidth, texHeight);
    if (params.Divisor <= 0.0f) params.Reach = 0.01f;
}

namespace {

// The speckle over `size` records of any kind, each copy told to onMove.
template <class Pixel, class OnMove>
bool RunSpeckle(Pixel* pixels, std::size_t size, float texWidth, float texHeight, const Parameters& params,
                SeamDirection direction, RandomSource& random, const CaptionFn& caption, const CancelFlag* cancel,
                OnMove&& onMove) {
    Announce(caption, "Kelvane - Speckeling");
    const long long width = static_cast<long long>(texWidth);
    const long long height = static_cast<long long>(texHeight);
    const long long count = width * height;
    if (width >= 1 && height >= 1 && size >= static_cast<std::size_t>(count)) {
        Searcher<Pixel, std::remove_reference_t<OnMove>> searcher(pixels, count, params, random, onMove, cancel);
        if (IsCancelled(cancel)) return false;  // the index may be part-built
        std::vector<long long> targets;
        if (TreatsHorizontal(direction)) {
            for (long long x = 1; x <= width; ++x) {
                random.Reseed();
                const float r = random.Next();
                const long long steps = ops::LineSteps(params.Reach, params.Flux, r, texHeight);
                targets.clear();
                for (long long k = 1; k <= steps; ++k) {
                    targets.push_back((k - 1) * width + x);                      // near side first
                    targets.push_back(count - width + x - (k - 1) * width);  // then the far side
                }
                if (!searcher.TreatLine(targets, true, cancel)) return false;
            }
        }
        if (TreatsVertical(direction)) {
            for (long long s = 1; s <= count - width + 1; s += width) {
                random.Reseed();
                const float r = random.Next();
                const long long steps = ops::LineSteps(params.Reach, params.Flux, r, texWidth);
                targets.clear();
                for (long long k = 1; k <= steps; ++k) {
                    targets.push_back(s + k - 1);
                    targets.push_back(s + width - k);
                }
                if (!searcher.TreatLine(targets, false, cancel)) return false;
            }
        }
        if (!searcher.Finish(cancel)) return false;
    }
    Announce(caption, kRestCaption);
    return true;
}

}  // namespace

bool Speckle(PixelBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
             SeamDirection direction, RandomSource& random, const CaptionFn& caption,
             const CancelFlag* cancel, std::vector<SpeckleMove>* moves) {
    return RunSpeckle(pixels.data(), pixels.size(), texWidth, texHeight, params, direction, random, caption, cancel,
                      [moves](std::size_t target, std::size_t source) {
                          if (moves) moves->push_back({target, source});
                      });
}

template <CompactPixel Pixel>
bool Speckle(Pixel* pixels, float texWidth, float texHeight, const Parameters& params, SeamDirection direction,
             RandomSource& random, const CaptionFn& caption, const CancelFlag* cancel, FloatPrecision) {
    const std::size_t count = static_cast<std::size_t>(texWidth) * static_cast<std::size_t>(texHeight);
    auto none = [](std::size_t, std::size_t) {};
    if constexpr (sizeof(SampleOf<Pixel>) == 1) {
        return RunSpeckle(pixels, count, texWidth, texHeight, params, direction, random, caption, cancel, none);
    } else {
        // The search runs on the colours as they show at 8 bits (alpha plays
        // no part in it), each copy made in the picture's own samples as it
        // is made there. Copies keep any precision.
        ZeroedBuffer<Rgb<std::uint8_t>> eight(count);
        ParallelChunks(static_cast<long long>(count), [&](long long first, long long end) {
            for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(end); ++i)
                eight[i] = {To8(pixels[i].R), To8(pixels[i].G), To8(pixels[i].B)};
        }, 1 << 14);
        return RunSpeckle(eight.data(), count, texWidth, texHeight, params, direction, random, caption, cancel,
                          [pixels](std::size_t target, std::size_t source) {
                              CopyColour(pixels[target], pixels[source]);
                          });
    }
}

#define KELVANE_SPECKLE(Pixel)                                                                          \
    template bool Speckle(Pixel*, float, float, const Parameters&, SeamDirection, RandomSource&,       \
                          const CaptionFn&, const CancelFlag*, FloatPrecision);
KELVANE_FOR_EACH_COMPACT_PIXEL(KELVANE_SPECKLE)
#undef KELVANE_SPECKLE

}  // namespace kelvane::ops
