#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Memory.h"
#include "core/PixelRec.h"
#include "core/Progress.h"
#include "ops/OpsCommon.h"

namespace kelvane::ops {

// Where in the buffer which channel sums R + G + B (0..765) occur, for the
// speckle's candidate search. A pixel's brightness depends only on its sum,
// and the candidates a target accepts form one range of sums, so "the first
// acceptable candidate from here on" becomes "the first slot at or after
// `from` whose sum lies in [lo, hi]".
//
// Level 0 keeps, per block of 64 slots, a bit for every sum present; each
// further level does the same for 64 blocks of the level below (the OR of
// their masks). A search skips every block whose bits miss the range, so it
// costs a few mask tests per level instead of one test per pixel. Built only
// when every channel is in 0..255 (Usable() tells).
class SpeckleIndex {
public:
    static constexpr int kSums = 766;

    // Stops part-way, not usable, when `cancel` (null: never) is set meanwhile.
    // Pixel: a PixelRec or a compact record (ops/CompactPixel.h).
    template <class Pixel>
    SpeckleIndex(const Pixel* pixels, std::size_t count, const CancelFlag* cancel = nullptr);

    bool Usable() const { return usable_; }

    // The first slot in [from, to] other than `skip` whose sum lies in
    // [lo, hi], or -1 when there is none. Not between an Update and the
    // Cover or Refresh after it; any number of threads may search at once.
    long long Find(long long from, long long to, long long skip, int lo, int hi) const;

    // The pixel in `slot` now has channel sum `sum` (0..765): SumAt says so
    // at once, the blocks' masks once Refresh() is called. Updates gathered
    // cost less than one by one: a block several of them touch is gone over
    // once.
    void Update(long long slot, int sum) {
        const std::uint16_t old = sums_[static_cast<std::size_t>(slot)];
        if (old == sum) return;
        sums_[static_cast<std::size_t>(slot)] = static_cast<std::uint16_t>(sum);
        changes_.push_back({slot, old, static_cast<std::uint16_t>(sum)});
    }
    void Refresh();
    // Marks the sums updated since in every block above their slots, so Find
    // finds them: cheaper than Refresh, which also takes away the sums gone
    // (until then Find reads a few blocks that no longer hold what it seeks).
    void Cover();

    // Start loading what a search from `slot` reads first: most searches end
    // within 32 slots.
    void PrefetchSearch(long long slot) const {
        if (slot < 0 || slot >= count_) return;
        ops::Prefetch(&sums_[static_cast<std::size_t>(slot)]);
        ops::Prefetch(&sums_[static_cast<std::size_t>(std::min(count_ - 1, slot + 31))]);
    }

    int SumAt(long long slot) const { return sums_[static_cast<std::size_t>(slot)]; }

private:
    static constexpr int kWords = (kSums + 63) / 64;

    // Masks are stored word by word: all blocks' word 0, then all blocks'
    // word 1, ..., so that testing neighbouring blocks for one range reads
    // neighbouring memory, and so do the 64 children of one block.
    struct Level {
        int shift = 0;  // log2 of the block size
        long long blocks = 0;
        ZeroedBuffer<std::uint64_t> masks;  // kWords * blocks

        std::uint64_t& Word(long long block, int sum) {
            return masks[static_cast<std::size_t>((sum >> 6) * blocks + block)];
        }
    };

    // The sums themselves, for the first and last few slots of a search: far
    // fewer cache lines to read than the pixel records.
    ZeroedBuffer<std::uint16_t> sums_;
    long long count_;
    std::vector<Level> levels_;
    // How often each sum occurs in each block of level 1 (4096 slots), when
    // there is a level 1: a sum gone from a block of level 0 is then known to
    // be gone from its block above without a look at the 64 blocks below.
    ZeroedBuffer<std::uint16_t> counts_;
    // The updates not yet in the masks, in the order made.
    struct Change {
        long long slot;
        std::uint16_t old, now;
    };
    std::vector<Change> changes_;
    std::size_t covered_ = 0;  // the changes Cover has marked
    bool usable_ = false;

    // Brings the bit of `sum` for the blocks above `slot` in line with the
    // level below (level 1 with the counts).
    void RefreshAbove(long long slot, int sum);
    // Makes the block of level 1 again from its counts, and those above it.
    void RemakeAbove(long long block);
};

// Which slots were marked since the last Clear, for the speckle's check that
// nothing a search read has changed since: a bit per slot, and above it a bit
// per word of the level below, so that a stretch of any length costs a few
// word tests per level; and the lowest and highest slot marked, which answer
// most questions alone. Memory no mark touches is never written.
//
// Example: over 10,000 slots with 70 and 9,000 marked, Any(71, 8999) is
// false, Any(0, 70) and Any(8000, 9999) true; after Clear() all are false.
class SlotMarks {
public:
    explicit SlotMarks(std::size_t count);

    void Mark(long long slot) {
        marked_.push_back(slot);
        lowest_ = marked_.size() == 1 ? slot : std::min(lowest_, slot);
        highest_ = std::max(highest_, slot);
        // A bit above is set exactly when its word below is not zero.
        auto bit = static_cast<std::size_t>(slot);
        for (ZeroedBuffer<std::uint64_t>& level : levels_) {
            std::uint64_t& word = level[bit >> 6];
            const bool had = word != 0;
            word |= 1ull << (bit & 63);
            if (had) return;
            bit >>= 6;
        }
    }
    // Whether a slot in [from, to] is marked; false when from > to.
    bool Any(long long from, long long to) const;
    void Clear();

private:
    std::vector<ZeroedBuffer<std::uint64_t>> levels_;  // the finest first; the last is one word
    std::vector<long long> marked_;
    long long lowest_ = 0, highest_ = -1;
};

}  // namespace kelvane::ops
