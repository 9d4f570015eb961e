#include "ops/SpeckleIndex.h"

#include <algorithm>

#include "ops/CompactPixel.h"
#include "ops/OpsCommon.h"

namespace kelvane::ops {

namespace {

constexpr int kFanShift = 6;  // 64 children per block
constexpr long long kFanOut = 1LL << kFanShift;
constexpr int kCountShift = 2 * kFanShift;  // the blocks of level 1, whose sums are counted
constexpr long long kNear = 64;  // slots a search tests one by one before it reads masks

inline bool InRange(int sum, int lo, int hi) {
    return static_cast<unsigned>(sum - lo) <= static_cast<unsigned>(hi - lo);
}

// One search's range of sums as mask words.
struct RangeBits {
    int first, last;
    std::uint64_t firstBits, lastBits;

    RangeBits(int lo, int hi)
        : first(lo >> 6), last(hi >> 6), firstBits(~0ull << (lo & 63)), lastBits(~0ull >> (63 - (hi & 63))) {
        if (first == last) firstBits &= lastBits;
    }

    bool Hits(const ZeroedBuffer<std::uint64_t>& masks, long long blocks, long long block) const {
        const std::uint64_t* m = masks.data() + block;
        if (m[first * blocks] & firstBits) return true;
        if (first == last) return false;
        for (int w = first + 1; w < last; ++w)
            if (m[w * blocks]) return true;
        return (m[last * blocks] & lastBits) != 0;
    }
};

}  // namespace

template <class Pixel>
SpeckleIndex::SpeckleIndex(const Pixel* pixels, std::size_t count, const CancelFlag* cancel)
    : sums_(count), count_(static_cast<long long>(count)) {
    const long long n = count_;
    Level leaves;
    leaves.shift = kFanShift;
    leaves.blocks = (n + kFanOut - 1) >> kFanShift;
    leaves.masks.resize(static_cast<std::size_t>(leaves.blocks * kWords));  // zeroed
    if (leaves.blocks > kFanOut) counts_.resize(static_cast<std::size_t>(((n + (1LL << kCountShift) - 1) >> kCountShift) * kSums));
    // One pass over the pixels: the sums, the range check, the counts and the
    // leaf masks, each block's masks gathered locally and written once. Over
    // 2^24 pixels the pass, with the first touch of the index's pages, takes
    // a good part of a second, so it reads `cancel` every 2^16 pixels.
    unsigned outside = 0;
    for (long long b = 0; b < leaves.blocks; ++b) {
        if ((b & 1023) == 1023 && IsCancelled(cancel)) return;  // not usable
        std::uint64_t words[kWords] = {};
        const long long end = std::min(n, (b + 1) << kFanShift);
        std::uint16_t* counts = counts_.empty() ? nullptr : &counts_[static_cast<std::size_t>((b >> kFanShift) * kSums)];
        for (long long i = b << kFanShift; i < end; ++i) {
            const Pixel& p = pixels[i];
            outside |= (static_cast<unsigned>(p.R) | static_cast<unsigned>(p.G) | static_cast<unsigned>(p.B)) & ~255u;
            const int sum = (p.R + p.G + p.B) & 1023;
            sums_[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(sum);
            words[std::min(sum >> 6, kWords - 1)] |= 1ull << (sum & 63);
            if (counts) ++counts[std::min(sum, kSums - 1)];
        }
        for (int w = 0; w < kWords; ++w) leaves.masks[static_cast<std::size_t>(w * leaves.blocks + b)] = words[w];
    }
    usable_ = outside == 0;
    if (!usable_) return;
    levels_.push_back(std::move(leaves));

    // Further levels until one has at most 64 blocks; the search walks that
    // level block by block.
    while (levels_.back().blocks > kFanOut) {
        const Level& below = levels_.back();
        Level level;
        level.shift = below.shift + kFanShift;
        level.blocks = (below.blocks + kFanOut - 1) >> kFanShift;
        level.masks.resize(static_cast<std::size_t>(level.blocks * kWords));  // zeroed
        for (int w = 0; w < kWords; ++w)
            for (long long c = 0; c < below.blocks; ++c)
                level.masks[static_cast<std::size_t>(w * level.blocks + (c >> kFanShift))] |=
                    below.masks[static_cast<std::size_t>(w * below.blocks + c)];
        levels_.push_back(std::move(level));
    }
}

template SpeckleIndex::SpeckleIndex(const PixelRec*, std::size_t, const CancelFlag*);
template SpeckleIndex::SpeckleIndex(const Rgb<std::uint8_t>*, std::size_t, const CancelFlag*);
template SpeckleIndex::SpeckleIndex(const Rgba<std::uint8_t>*, std::size_t, const CancelFlag*);

long long SpeckleIndex::Find(long long from, long long to, long long skip, int lo, int hi) const {
    const long long n = count_;
    from = std::max(from, 0LL);
    to = std::min(to, n - 1);
    lo = std::max(lo, 0);
    hi = std::min(hi, kSums - 1);
    if (lo > hi || from > to) return -1;

    const RangeBits range(lo, hi);
    const std::uint16_t* sums = sums_.data();
    const Level& leaves = levels_.front();
    auto scan = [&](long long p, long long end) {
        for (; p <= end; ++p)
            if (p != skip && InRange(sums[p], lo, hi)) return p;
        return -1LL;
    };

    // Most searches end within a few slots: these are read one by one, as
    // loading their masks would cost more than testing them.
    const long long near = std::min(to, from + kNear - 1);
    if (const long long found = scan(from, near); found >= 0) return found;

    const int top = static_cast<int>(levels_.size()) - 1;
    int cap = top;  // after a hit, the next test looks one level further down
    long long p = near + 1;
    while (p <= to) {
        if ((p & (kFanOut - 1)) != 0) {  // the rest of a partly covered first block
            const long long end = std::min(to, p | (kFanOut - 1));
            if (range.Hits(leaves.masks, leaves.blocks, p >> kFanShift)) {
                const long long found = scan(p, end);
                if (found >= 0) return found;
            }
            p = end + 1;
            continue;
        }
        int level = 0;
        while (level < cap && (p & ((1LL << levels_[static_cast<std::size_t>(level) + 1].shift) - 1)) == 0) ++level;
        const Level& l = levels_[static_cast<std::size_t>(level)];
        if (!range.Hits(l.masks, l.blocks, p >> l.shift)) {
            p += 1LL << l.shift;
            cap = top;
        } else if (level == 0) {
            const long long found = scan(p, std::min(to, p + kFanOut - 1));
            if (found >= 0) return found;
            p += kFanOut;
            cap = top;
        } else {
            cap = level - 1;
        }
    }
    return -1;
}

void SpeckleIndex::Refresh() {
    if (changes_.empty()) return;
    if (!counts_.empty())
        for (const Change& c : changes_) {
            std::uint16_t* counts = &counts_[static_cast<std::size_t>((c.slot >> kCountShift) * kSums)];
            --counts[c.old];
            ++counts[c.now];
        }
    // Each block of level 0 an update touched is made again from its sums;
    // updates of one block mostly come together.
    Level& leaves = levels_.front();
    long long done = -1;
    for (const Change& c : changes_) {
        const long long leaf = c.slot >> kFanShift;
        if (leaf == done) continue;
        done = leaf;
        std::uint64_t words[kWords] = {};
        const long long begin = leaf << kFanShift, end = std::min(begin + kFanOut, count_);
        for (long long i = begin; i < end; ++i) {
            const int sum = sums_[static_cast<std::size_t>(i)];
            words[sum >> 6] |= 1ull << (sum & 63);
        }
        for (int w = 0; w < kWords; ++w) leaves.masks[static_cast<std::size_t>(w * leaves.blocks + leaf)] = words[w];
    }
    // Above, a block of level 1 that a long run of updates touched is made
    // again from its counts (and the blocks above it from theirs below);
    // otherwise each update's two sums are brought in line.
    constexpr std::size_t kRemakeRun = 64;
    for (std::size_t i = 0; levels_.size() > 1 && i < changes_.size();) {
        const long long block = changes_[i].slot >> kCountShift;
        std::size_t end = i + 1;
        while (end < changes_.size() && (changes_[end].slot >> kCountShift) == block) ++end;
        if (end - i >= kRemakeRun) {
            RemakeAbove(block);
        } else {
            for (std::size_t j = i; j < end; ++j) {
                RefreshAbove(changes_[j].slot, changes_[j].old);
                RefreshAbove(changes_[j].slot, changes_[j].now);
            }
        }
        i = end;
    }
    changes_.clear();
    covered_ = 0;
}

void SpeckleIndex::Cover() {
    for (; covered_ < changes_.size(); ++covered_) {
        const Change& c = changes_[covered_];
        const std::uint64_t bit = 1ull << (c.now & 63);
        // A block above holds every sum of the blocks below it.
        for (Level& level : levels_) {
            std::uint64_t& word = level.Word(c.slot >> level.shift, c.now);
            if (word & bit) break;
            word |= bit;
        }
    }
}

void SpeckleIndex::RemakeAbove(long long block) {
    const std::uint16_t* counts = &counts_[static_cast<std::size_t>(block * kSums)];
    Level& first = levels_[1];
    for (int w = 0; w < kWords; ++w) {
        std::uint64_t word = 0;
        for (int b = 0; b < 64 && w * 64 + b < kSums; ++b) word |= static_cast<std::uint64_t>(counts[w * 64 + b] > 0) << b;
        first.masks[static_cast<std::size_t>(w * first.blocks + block)] = word;
    }
    for (std::size_t level = 2; level < levels_.size(); ++level) {
        const Level& below = levels_[level - 1];
        Level& l = levels_[level];
        block >>= kFanShift;
        const long long begin = block << kFanShift, end = std::min(begin + kFanOut, below.blocks);
        for (int w = 0; w < kWords; ++w) {
            const std::uint64_t* children = &below.masks[static_cast<std::size_t>(w * below.blocks)];
            std::uint64_t word = 0;
            for (long long c = begin; c < end; ++c) word |= children[c];
            l.masks[static_cast<std::size_t>(w * l.blocks + block)] = word;
        }
    }
}

void SpeckleIndex::RefreshAbove(long long slot, int sum) {
    const std::uint64_t bit = 1ull << (sum & 63);
    // A sum present in its block of level 1 is present in every block above.
    if (counts_[static_cast<std::size_t>((slot >> kCountShift) * kSums + sum)] > 0) {
        for (std::size_t level = 1; level < levels_.size(); ++level)
            levels_[level].Word(slot >> levels_[level].shift, sum) |= bit;
        return;
    }
    levels_[1].Word(slot >> kCountShift, sum) &= ~bit;
    // Gone from a block once none of its children has it.
    for (std::size_t level = 2; level < levels_.size(); ++level) {
        const Level& below = levels_[level - 1];
        Level& l = levels_[level];
        const long long block = slot >> l.shift;
        const long long first = block << kFanShift;
        const long long last = std::min(first + kFanOut, below.blocks);
        const std::uint64_t* children = &below.masks[static_cast<std::size_t>((sum >> 6) * below.blocks)];
        std::uint64_t any = 0;
        for (long long c = first; c < last; ++c) any |= children[c];
        if (any & bit) return;
        l.Word(block, sum) &= ~bit;
    }
}

SlotMarks::SlotMarks(std::size_t count) {
    std::size_t words = std::max<std::size_t>(1, (count + 63) / 64);
    levels_.emplace_back(words);
    while (words > 1) {
        words = (words + 63) / 64;
        levels_.emplace_back(words);
    }
}

bool SlotMarks::Any(long long from, long long to) const {
    from = std::max(from, lowest_);
    to = std::min(to, highest_);
    // At each level the ends are tested in their words; the words wholly
    // between them are the bits of the level above.
    for (const ZeroedBuffer<std::uint64_t>& level : levels_) {
        if (from > to) return false;
        const auto first = static_cast<std::size_t>(from) >> 6, last = static_cast<std::size_t>(to) >> 6;
        const std::uint64_t fromBits = ~0ull << (from & 63), toBits = ~0ull >> (63 - (to & 63));
        if (first == last) return (level[first] & fromBits & toBits) != 0;
        if ((level[first] & fromBits) || (level[last] & toBits)) return true;
        from = static_cast<long long>(first) + 1;
        to = static_cast<long long>(last) - 1;
    }
    return false;
}

void SlotMarks::Clear() {
    // Zeroing a word clears its bit above too, so a walk up stops at a word
    // an earlier walk has cleared.
    for (const long long slot : marked_) {
        auto bit = static_cast<std::size_t>(slot);
        for (ZeroedBuffer<std::uint64_t>& level : levels_) {
            std::uint64_t& word = level[bit >> 6];
            if (word == 0) break;
            word = 0;
            bit >>= 6;
        }
    }
    marked_.clear();
    lowest_ = 0;
    highest_ = -1;
}

}  // namespace kelvane::ops
