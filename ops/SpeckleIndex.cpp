#include "ops/SpeckleIndex.h"

#include <algorithm>

namespace kelvane::ops {

namespace {

constexpr int kFanShift = 6;  // 64 children per block
constexpr long long kFanOut = 1LL << kFanShift;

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

    bool Hits(const std::vector<std::uint64_t>& masks, long long blocks, long long block) const {
        const std::uint64_t* m = masks.data() + block;
        if (m[first * blocks] & firstBits) return true;
        if (first == last) return false;
        for (int w = first + 1; w < last; ++w)
            if (m[w * blocks]) return true;
        return (m[last * blocks] & lastBits) != 0;
    }
};

}  // namespace

SpeckleIndex::SpeckleIndex(const PixelRec* pixels, std::size_t count) : sums_(count) {
    usable_ = true;
    for (std::size_t i = 0; i < count; ++i) {
        const PixelRec& p = pixels[i];
        usable_ &= static_cast<unsigned>(p.R) <= 255u && static_cast<unsigned>(p.G) <= 255u &&
                   static_cast<unsigned>(p.B) <= 255u;
        sums_[i] = static_cast<std::uint16_t>(p.R + p.G + p.B);
    }
    if (!usable_) return;

    const long long n = static_cast<long long>(count);
    // Levels grow until one has at most 64 blocks; the search walks that
    // level block by block.
    int shift = kFanShift;
    while (true) {
        Level level;
        level.shift = shift;
        const long long size = 1LL << shift;
        level.blocks = (n + size - 1) >> shift;
        level.masks.assign(static_cast<std::size_t>(level.blocks * kWords), 0);
        if (levels_.empty()) {
            for (long long b = 0; b < level.blocks; ++b) {
                const long long end = std::min(n, (b + 1) << shift);
                for (long long i = b << shift; i < end; ++i) {
                    const int sum = sums_[static_cast<std::size_t>(i)];
                    level.Word(b, sum) |= 1ull << (sum & 63);
                }
            }
        } else {
            level.counts.assign(static_cast<std::size_t>(level.blocks * kSums), 0);
            const Level& below = levels_.back();
            if (below.counts.empty()) {
                for (long long b = 0; b < level.blocks; ++b) {
                    std::uint32_t* into = &level.counts[static_cast<std::size_t>(b * kSums)];
                    const long long end = std::min(n, (b + 1) << shift);
                    for (long long i = b << shift; i < end; ++i) ++into[sums_[static_cast<std::size_t>(i)]];
                }
            } else {
                for (long long b = 0; b < below.blocks; ++b) {
                    const std::uint32_t* from = &below.counts[static_cast<std::size_t>(b * kSums)];
                    std::uint32_t* into = &level.counts[static_cast<std::size_t>((b >> kFanShift) * kSums)];
                    for (int s = 0; s < kSums; ++s) into[s] += from[s];
                }
            }
            for (long long b = 0; b < level.blocks; ++b)
                for (int s = 0; s < kSums; ++s)
                    if (level.counts[static_cast<std::size_t>(b * kSums + s)] != 0) level.Word(b, s) |= 1ull << (s & 63);
        }
        const bool last = level.blocks <= kFanOut;
        levels_.push_back(std::move(level));
        if (last) break;
        shift += kFanShift;
    }
}

long long SpeckleIndex::Find(long long from, long long to, long long skip, int lo, int hi) const {
    const long long n = static_cast<long long>(sums_.size());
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

    const int top = static_cast<int>(levels_.size()) - 1;
    int cap = top;  // after a hit, the next test looks one level further down
    long long p = from;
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

void SpeckleIndex::Update(long long slot, int sum) {
    const std::size_t at = static_cast<std::size_t>(slot);
    const int old = sums_[at];
    if (old == sum) return;
    sums_[at] = static_cast<std::uint16_t>(sum);

    Level& leaves = levels_.front();
    const long long leaf = slot >> kFanShift;
    leaves.Word(leaf, sum) |= 1ull << (sum & 63);
    const long long begin = leaf << kFanShift;
    const long long end = std::min(begin + kFanOut, static_cast<long long>(sums_.size()));
    bool oldStays = false;
    for (long long i = begin; i < end && !oldStays; ++i) oldStays = sums_[static_cast<std::size_t>(i)] == old;
    if (!oldStays) leaves.Word(leaf, old) &= ~(1ull << (old & 63));

    for (std::size_t level = 1; level < levels_.size(); ++level) {
        Level& l = levels_[level];
        const long long block = slot >> l.shift;
        std::uint32_t* counts = &l.counts[static_cast<std::size_t>(block * kSums)];
        if (--counts[old] == 0) l.Word(block, old) &= ~(1ull << (old & 63));
        if (counts[sum]++ == 0) l.Word(block, sum) |= 1ull << (sum & 63);
    }
}

}  // namespace kelvane::ops
