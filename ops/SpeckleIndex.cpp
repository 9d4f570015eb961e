#include "ops/SpeckleIndex.h"

#include <algorithm>

namespace kelvane::ops {

namespace {

constexpr long long kFanOut = 64;

inline bool InRange(int sum, int lo, int hi) {
    return static_cast<unsigned>(sum - lo) <= static_cast<unsigned>(hi - lo);
}

}  // namespace

SpeckleIndex::SpeckleIndex(const PixelRec* pixels, std::size_t count) : sums_(count) {
    for (std::size_t i = 0; i < count; ++i) sums_[i] = static_cast<std::uint16_t>(pixels[i].R + pixels[i].G + pixels[i].B);

    const long long n = static_cast<long long>(count);
    // Levels grow until one has at most 64 blocks; the search walks that
    // level block by block.
    long long blockSize = kFanOut;
    do {
        Level level;
        level.blockSize = blockSize;
        const long long blocks = (n + blockSize - 1) / blockSize;
        level.masks.assign(static_cast<std::size_t>(blocks * kWords), 0);
        if (levels_.empty()) {
            for (long long i = 0; i < n; ++i) {
                const int sum = sums_[static_cast<std::size_t>(i)];
                level.masks[static_cast<std::size_t>((i / blockSize) * kWords + sum / 64)] |= 1ull << (sum % 64);
            }
        } else {
            level.counts.assign(static_cast<std::size_t>(blocks * kSums), 0);
            const Level& below = levels_.back();
            if (below.counts.empty()) {
                for (long long i = 0; i < n; ++i)
                    ++level.counts[static_cast<std::size_t>((i / blockSize) * kSums + sums_[static_cast<std::size_t>(i)])];
            } else {
                const long long belowBlocks = static_cast<long long>(below.counts.size()) / kSums;
                for (long long b = 0; b < belowBlocks; ++b) {
                    const std::uint32_t* from = &below.counts[static_cast<std::size_t>(b * kSums)];
                    std::uint32_t* into = &level.counts[static_cast<std::size_t>((b / kFanOut) * kSums)];
                    for (int s = 0; s < kSums; ++s) into[s] += from[s];
                }
            }
            for (long long b = 0; b < blocks; ++b)
                for (int s = 0; s < kSums; ++s)
                    if (level.counts[static_cast<std::size_t>(b * kSums + s)] != 0)
                        level.masks[static_cast<std::size_t>(b * kWords + s / 64)] |= 1ull << (s % 64);
        }
        levels_.push_back(std::move(level));
        if (blocks <= kFanOut) break;
        blockSize *= kFanOut;
    } while (true);
}

bool SpeckleIndex::Hits(int level, long long block, int lo, int hi) const {
    const std::uint64_t* m = &levels_[static_cast<std::size_t>(level)].masks[static_cast<std::size_t>(block * kWords)];
    const int first = lo / 64, last = hi / 64;
    const std::uint64_t lowBits = ~0ull << (lo % 64);
    const std::uint64_t highBits = ~0ull >> (63 - hi % 64);
    if (first == last) return (m[first] & lowBits & highBits) != 0;
    if (m[first] & lowBits) return true;
    for (int w = first + 1; w < last; ++w)
        if (m[w]) return true;
    return (m[last] & highBits) != 0;
}

void SpeckleIndex::SetBit(int level, long long block, int sum) {
    levels_[static_cast<std::size_t>(level)].masks[static_cast<std::size_t>(block * kWords + sum / 64)] |= 1ull << (sum % 64);
}

void SpeckleIndex::ClearBit(int level, long long block, int sum) {
    levels_[static_cast<std::size_t>(level)].masks[static_cast<std::size_t>(block * kWords + sum / 64)] &=
        ~(1ull << (sum % 64));
}

long long SpeckleIndex::Find(long long from, long long to, long long skip, int lo, int hi) const {
    const long long n = static_cast<long long>(sums_.size());
    from = std::max(from, 0LL);
    to = std::min(to, n - 1);
    if (lo > hi) return -1;
    lo = std::max(lo, 0);
    hi = std::min(hi, kSums - 1);
    if (lo > hi) return -1;

    const std::uint16_t* sums = sums_.data();
    auto scan = [&](long long& p, long long end) {
        for (; p <= end; ++p)
            if (p != skip && InRange(sums[p], lo, hi)) return true;
        return false;
    };

    const int top = static_cast<int>(levels_.size()) - 1;
    int cap = top;  // after a hit, the next test looks one level further down
    long long p = from;
    while (p <= to) {
        if (p % kFanOut != 0) {  // the rest of a partly covered first block
            if (scan(p, std::min(to, p | (kFanOut - 1)))) return p;
            continue;
        }
        int level = 0;
        while (level < cap && p % levels_[static_cast<std::size_t>(level) + 1].blockSize == 0) ++level;
        const long long size = levels_[static_cast<std::size_t>(level)].blockSize;
        if (!Hits(level, p / size, lo, hi)) {
            p += size;
            cap = top;
        } else if (level == 0) {
            if (scan(p, std::min(to, p + kFanOut - 1))) return p;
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

    const long long block0 = slot / kFanOut;
    SetBit(0, block0, sum);
    const long long begin = block0 * kFanOut;
    const long long end = std::min(begin + kFanOut, static_cast<long long>(sums_.size()));
    bool oldStays = false;
    for (long long i = begin; i < end && !oldStays; ++i) oldStays = sums_[static_cast<std::size_t>(i)] == old;
    if (!oldStays) ClearBit(0, block0, old);

    for (int level = 1; level < static_cast<int>(levels_.size()); ++level) {
        Level& l = levels_[static_cast<std::size_t>(level)];
        const long long block = slot / l.blockSize;
        std::uint32_t* counts = &l.counts[static_cast<std::size_t>(block * kSums)];
        if (--counts[old] == 0) ClearBit(level, block, old);
        if (counts[sum]++ == 0) SetBit(level, block, sum);
    }
}

}  // namespace kelvane::ops
