#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/PixelRec.h"

namespace kelvane::ops {

// Where in the buffer which channel sums R + G + B (0..765) occur, for the
// speckle's candidate search. A pixel's brightness depends only on its sum,
// and the candidates a target accepts form one range of sums, so "the first
// acceptable candidate from here on" becomes "the first slot at or after
// `from` whose sum lies in [lo, hi]".
//
// Level 0 keeps, per block of 64 slots, a bit for every sum present; each
// further level does the same for 64 blocks of the level below, with counts
// so that a change of one pixel updates it in constant time. A search skips
// every block whose bits miss the range, so it costs a few mask tests per
// level instead of one test per pixel. Needs every channel in 0..255.
class SpeckleIndex {
public:
    static constexpr int kSums = 766;

    SpeckleIndex(const PixelRec* pixels, std::size_t count);

    // The first slot in [from, to] other than `skip` whose sum lies in
    // [lo, hi], or -1 when there is none.
    long long Find(long long from, long long to, long long skip, int lo, int hi) const;

    // The pixel in `slot` now has channel sum `sum`.
    void Update(long long slot, int sum);

    int SumAt(long long slot) const { return sums_[static_cast<std::size_t>(slot)]; }

private:
    static constexpr int kWords = (kSums + 63) / 64;

    struct Level {
        long long blockSize = 0;
        std::vector<std::uint64_t> masks;  // kWords per block
        std::vector<std::uint32_t> counts;  // kSums per block, levels above 0 only
    };

    bool Hits(int level, long long block, int lo, int hi) const;
    void SetBit(int level, long long block, int sum);
    void ClearBit(int level, long long block, int sum);

    std::vector<std::uint16_t> sums_;
    std::vector<Level> levels_;
};

}  // namespace kelvane::ops
