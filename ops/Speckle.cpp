#include "ops/Speckle.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Image.h"
#include "core/Parallel.h"
#include "ops/CompactPixel.h"
#include "ops/OpsCommon.h"
#include "ops/SpeckleIndex.h"

namespace kelvane::ops {

namespace {

// Targets per batch: the slots of a batch make some of its looks void and
// each batch starts the cores once.
constexpr std::size_t kBatchTargets = std::size_t{1} << 17;
std::atomic<std::size_t> batchTargets{kBatchTargets};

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
//
// The targets are treated in batches. First every target of a batch is
// looked for on every core, with the index as it stands, for the sum the
// target will have when its turn comes: its sum now, or for a slot an
// earlier target of the batch treats, what that one is about to copy there.
// Each look also tells whether the stretch it searched holds the slot of
// another target of the batch: only those slots can change while the batch
// is treated. Then the batch is treated in order on one thread; a look
// stands when the target's sum is the one it searched for and its stretch
// holds no other target's slot (the first slot found depends on those sums
// alone, and the colour found is still there), else the search runs again
// there. So every copy is the one the plain order makes, and the searches'
// waits on memory, which are most of their cost, are spread over the cores,
// as are the checks. The index takes a batch's changes at its end (a search
// that runs again sees them covered: only sums added count for it), and the
// next batch's starts are drawn meanwhile.
template <class Pixel, class OnMove>
class Searcher {
public:
    Searcher(Pixel* pixels, long long count, const Parameters& params, RandomSource& random, OnMove& onMove,
             const CancelFlag* cancel)
        : px_(pixels), count_(count), maxOff_(params.MaxOff), maxTry_(params.MaxTry), random_(random),
          onMove_(onMove), queueSlots_(static_cast<std::size_t>(count)), batchSlots_(static_cast<std::size_t>(count)) {
        // The try count equals MaxTry only for a whole MaxTry of 1 or more;
        // then the search ends at the MaxTry-th candidate.
        tryLimit_ = maxTry_ >= 1.0f && maxTry_ == std::floor(maxTry_);
        if (BuildRanges()) {
            index_ = std::make_unique<ops::SpeckleIndex>(px_, static_cast<std::size_t>(count_), cancel);
            if (!index_->Usable()) index_.reset();
        }
        queue_.reserve(batchTargets_);
        batch_.reserve(batchTargets_);
    }

    // Queues the targets of one column or row, each (1-based) to take the
    // colour of the first acceptable candidate from a random start on: for
    // k = 1 .. steps, the k-th slot from the near edge, first + (k - 1)
    // stride, then the k-th from the far edge, first + (across - k) stride;
    // `limited` applies the try limit. A line draws nothing but its starts,
    // one per target in order, so they are drawn as it is queued. A full
    // batch is handed over, and treated while the next one is drawn.
    // Returns false, the work left part-way, once `cancel` is set (read
    // after each line's draws and before each target): a search without a
    // try limit can cost a pass over the whole buffer.
    bool TreatLine(long long first, long long stride, long long across, long long steps, bool limited,
                   const CancelFlag* cancel) {
        const std::uint64_t lineBase = queued_;
        for (long long k = 1; k <= steps; ++k) {
            // The far slot of step m is the near slot of step across + 1 - m:
            // each target names the earlier target of its line on its slot.
            const long long m = across + 1 - k;
            const std::uint64_t partner = lineBase + 2 * static_cast<std::uint64_t>(m - 1);
            Queue(first + (k - 1) * stride, m < k ? partner + 1 : kNone, limited);
            Queue(first + (across - k) * stride, m <= k ? partner : kNone, limited);
            if (queue_.size() >= batchTargets_ && !Hand(cancel)) return false;
        }
        return !IsCancelled(cancel);
    }

    // Treats every target still queued. A seam's lines treat a slot once
    // each, but the two seams meet at the corners: between them the queue
    // is emptied, so a batch's targets share slots only within a line.
    bool Finish(const CancelFlag* cancel) {
        if (!Wait()) return false;
        if (queue_.empty()) return true;
        TakeQueue();
        return TreatBatch(cancel);
    }

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    // Targets one core looks for in a row, taken as the cores come free.
    static constexpr std::size_t kPiece = 2048;
    // The first memory of a search or a copy is asked for this many targets ahead.
    static constexpr std::size_t kAhead = 16;

    // A queued target: its slot, where its search starts, whether the try
    // limit applies, and the earlier target on the same slot (its number
    // among all queued, kNone if none).
    struct Pending {
        long long target;
        long long start;
        std::uint64_t before;
        bool limited;
    };
    // What a target's look found: the slot (-1 none), for which sum, the sum
    // and colour there, and whether its stretch is clear of the batch's other
    // targets; with the target's slot, all the ordered pass reads of a look
    // that stands.
    struct Look {
        long long found = -1;
        long long target = 0;
        std::uint16_t sum = 0;
        std::uint16_t taken = 0;
        bool clear = false;
        Pixel colour{};
    };

    void Queue(long long target, std::uint64_t before, bool limited) {
        const float r = random_.Next();
        long long start = static_cast<long long>(RoundHalfEven(StoreSingle(static_cast<double>(count_ - 1) * r + 1.0)));
        start = std::max(start, 1LL);  // a draw below 0 still stays in the buffer
        queue_.push_back({target, start, before, limited});
        if (index_) queueSlots_.Mark(target - 1);
        ++queued_;
    }

    // Waits for the batch under way; false if a cancel stopped it.
    bool Wait() {
        if (!worker_.joinable()) return true;
        worker_.join();
        if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
        return treated_;
    }

    // The queued targets become the batch, treated on a thread of its own
    // while the next ones are drawn (the draws touch nothing it reads).
    bool Hand(const CancelFlag* cancel) {
        if (!Wait()) return false;
        TakeQueue();
        worker_ = std::jthread([this, cancel, threads = ParallelThreads()] {
            const ParallelLimit limit(threads);  // the caller's share of the cores
            try {
                treated_ = TreatBatch(cancel);
            } catch (...) {
                failed_ = std::current_exception();
            }
        });
        return true;
    }

    void TakeQueue() {
        batchBase_ = queued_ - queue_.size();
        std::swap(batch_, queue_);
        queue_.clear();
        std::swap(batchSlots_, queueSlots_);
        queueSlots_.Clear();  // the marks of the batch before, done with
    }

    bool TreatBatch(const CancelFlag* cancel) {
        if (index_ && !LookAll(batchBase_, cancel)) return false;
        for (std::size_t i = 0; i < batch_.size(); ++i) {
            if (IsCancelled(cancel)) return false;
            if (!index_) {
                TreatPlain(batch_[i].target, batch_[i].start, batch_[i].limited);
                continue;
            }
            if (i + kAhead < batch_.size()) {
                const Look& ahead = looks_[i + kAhead];
                ops::Prefetch(&px_[ahead.target]);
                if constexpr (requires { onMove_.Ahead(std::size_t{}, std::size_t{}); })
                    if (ahead.found >= 0)
                        onMove_.Ahead(static_cast<std::size_t>(ahead.target), static_cast<std::size_t>(ahead.found));
            }
            TreatIndexed(i);
        }
        if (index_) index_->Refresh();
        return true;
    }

    // Each target's look, on every core. A target whose earlier target on
    // the same slot lies in another core's piece is looked for after them.
    // Returns false when `cancel` stopped it.
    bool LookAll(std::uint64_t base, const CancelFlag* cancel) {
        const std::size_t n = batch_.size();
        looks_.resize(n);
        const std::size_t pieces = (n + kPiece - 1) / kPiece;
        std::atomic<bool> deferred{false}, stopped{false};
        auto lookPiece = [&](std::size_t piece, bool second) {
            const std::size_t begin = piece * kPiece, end = std::min(n, begin + kPiece);
            for (std::size_t i = begin; i < end; ++i) {
                if (i + kAhead < end) index_->PrefetchSearch(batch_[i + kAhead].start - 1);
                if ((i & 255) == 0 && IsCancelled(cancel)) {
                    stopped.store(true, std::memory_order_relaxed);
                    return;
                }
                const Pending& p = batch_[i];
                const bool inBatch = p.before != kNone && p.before >= base;
                const std::size_t before = inBatch ? static_cast<std::size_t>(p.before - base) : 0;
                if (inBatch && before < begin && !second) {
                    looks_[i].found = -1;  // no colour to fetch yet
                    deferred.store(true, std::memory_order_relaxed);
                } else if (second == (inBatch && before < begin)) {
                    MakeLook(i, inBatch ? &looks_[before] : nullptr);
                }
            }
            // The colours found, once their slots are known and loading.
            for (std::size_t i = begin; i < end; ++i) {
                if (i + kAhead < end && looks_[i + kAhead].found >= 0) ops::Prefetch(&px_[looks_[i + kAhead].found]);
                if (looks_[i].found >= 0) looks_[i].colour = px_[looks_[i].found];
            }
        };
        ParallelFor(pieces, 0, [&](std::size_t piece) { lookPiece(piece, false); });
        if (deferred.load() && !stopped.load())
            ParallelFor(pieces, 0, [&](std::size_t piece) { lookPiece(piece, true); });
        return !stopped.load();
    }

    void MakeLook(std::size_t i, const Look* before) {
        const Pending& p = batch_[i];
        Look& look = looks_[i];
        look.target = p.target - 1;
        // An earlier target on the slot leaves there what it copies, or its sum.
        look.sum = static_cast<std::uint16_t>(!before                ? index_->SumAt(look.target)
                                              : before->found >= 0 ? before->taken
                                                                   : before->sum);
        const auto [lo, hi] = ranges_[static_cast<std::size_t>(look.sum)];
        const long long t = p.target - 1, from = p.start - 1, to = SearchEnd(p) - 1;
        const long long found = lo > hi ? -1 : index_->Find(from, to, t, lo, hi);
        if (found >= 0) look.taken = static_cast<std::uint16_t>(index_->SumAt(found));
        look.found = found;
        // The search skips the target itself, whose sum is checked apart.
        const long long last = found >= 0 ? found : to;
        look.clear = !batchSlots_.Any(from, std::min(last, t - 1)) && !batchSlots_.Any(std::max(from, t + 1), last);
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

    void TreatIndexed(std::size_t i) {
        const Look& look = looks_[i];
        const long long t = look.target;
        const int sum = index_->SumAt(t);
        const auto [lo, hi] = ranges_[static_cast<std::size_t>(sum)];
        if (lo > hi) return;  // nothing can be accepted; the draw is already made
        const bool stands = look.clear && look.sum == sum;
        long long found = look.found;
        Pixel colour = look.colour;
        int taken = look.taken;
        if (!stands) {
            const Pending& p = batch_[i];
            const long long from = p.start - 1, to = SearchEnd(p) - 1;
            index_->Cover();
            found = index_->Find(from, to, t, lo, hi);
            if (found < 0) return;
            colour = px_[found];
            taken = index_->SumAt(found);
        } else if (found < 0) {
            return;
        }
        CopyColour(px_[t], colour);
        onMove_(static_cast<std::size_t>(t), static_cast<std::size_t>(found));
        if (taken != sum) index_->Update(t, taken);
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
    OnMove& onMove_;
    const std::size_t batchTargets_ = SpeckleBatchTargets();
    std::array<std::pair<int, int>, ops::SpeckleIndex::kSums> ranges_{};
    std::unique_ptr<ops::SpeckleIndex> index_;
    // What the drawing thread writes while a batch is treated keeps to cache
    // lines of its own: the cores' searches read the members around them.
    alignas(64) std::vector<Pending> queue_;  // the targets drawn since the last batch
    std::uint64_t queued_ = 0;                // targets queued in all
    ops::SlotMarks queueSlots_;               // their slots
    alignas(64) std::vector<Pending> batch_;  // the batch being treated
    std::uint64_t batchBase_ = 0;             // the number of its first target among all queued
    std::vector<Look> looks_;                 // one per target of the batch
    ops::SlotMarks batchSlots_;               // their slots
    bool treated_ = true;           // the last batch handed over ran to its end
    std::exception_ptr failed_;     // what it threw
    std::jthread worker_;           // last: a run left part-way waits for it here
};

}  // namespace

std::size_t SpeckleBatchTargets() { return batchTargets.load(std::memory_order_relaxed); }

void SetSpeckleBatchTargets(std::size_t targets) {
    batchTargets.store(targets ? targets : kBatchTargets, std::memory_order_relaxed);
}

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
        if (TreatsHorizontal(direction)) {
            for (long long x = 1; x <= width; ++x) {
                random.Reseed();
                const float r = random.Next();
                const long long steps = ops::LineSteps(params.Reach, params.Flux, r, texHeight);
                if (!searcher.TreatLine(x, width, height, steps, true, cancel)) return false;
            }
            if (!searcher.Finish(cancel)) return false;
        }
        if (TreatsVertical(direction)) {
            for (long long s = 1; s <= count - width + 1; s += width) {
                random.Reseed();
                const float r = random.Next();
                const long long steps = ops::LineSteps(params.Reach, params.Flux, r, texWidth);
                if (!searcher.TreatLine(s, 1, width, steps, false, cancel)) return false;
            }
        }
        if (!searcher.Finish(cancel)) return false;
    }
    Announce(caption, kRestCaption);
    return true;
}

// The copies in a picture's own samples, made as the search over its 8-bit
// colours decides them. Their sources lie anywhere, so those of the targets
// coming are asked for ahead (Ahead, which the search calls when it is there).
template <class Pixel>
struct CopyInto {
    Pixel* pixels;
    void operator()(std::size_t target, std::size_t source) const { CopyColour(pixels[target], pixels[source]); }
    void Ahead(std::size_t target, std::size_t source) const {
        ops::Prefetch(&pixels[target]);
        ops::Prefetch(&pixels[source]);
    }
};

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
        CopyInto<Pixel> copy{pixels};
        return RunSpeckle(eight.data(), count, texWidth, texHeight, params, direction, random, caption, cancel, copy);
    }
}

#define KELVANE_SPECKLE(Pixel)                                                                          \
    template bool Speckle(Pixel*, float, float, const Parameters&, SeamDirection, RandomSource&,       \
                          const CaptionFn&, const CancelFlag*, FloatPrecision);
KELVANE_FOR_EACH_COMPACT_PIXEL(KELVANE_SPECKLE)
#undef KELVANE_SPECKLE

}  // namespace kelvane::ops
