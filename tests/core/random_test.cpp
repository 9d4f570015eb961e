#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "core/Random.h"

namespace kelvane {
namespace {

// Stored outputs of the batch tool rely on a seed giving these draws
// (mt19937_64 with seed 42, top 24 bits of each output).
TEST(SeededRandom, ASeedGivesTheSameDrawsAsEver) {
    SeededRandom random(42);
    random.Reseed();  // does nothing
    EXPECT_EQ(random.Next(), 12669407 * 0x1p-24f);
    EXPECT_EQ(random.Next(), 10721167 * 0x1p-24f);
    random.Reseed();
    EXPECT_EQ(random.Next(), 12618902 * 0x1p-24f);
    EXPECT_EQ(random.Next(), 2286276 * 0x1p-24f);
}

// Lines whose draws decide nothing are passed over; what follows is drawn as
// if each had been drawn.
TEST(SeededRandom, SkippedDrawsLeaveTheSameDrawsToFollow) {
    SeededRandom random(42);
    random.Skip(2);
    EXPECT_EQ(random.Next(), 12618902 * 0x1p-24f);
    EXPECT_EQ(random.Next(), 2286276 * 0x1p-24f);
}

// A clock stuck on one value, as within one tick of a coarse clock.
TEST(TimeSeededRandom, ReseedsWithinOneTickStillGiveNewDraws) {
    TimeSeededRandom random([] { return std::uint64_t{12345}; });
    std::set<std::vector<float>> runs;
    for (int line = 0; line < 2000; ++line) {
        random.Reseed();
        runs.insert({random.Next(), random.Next(), random.Next()});
    }
    EXPECT_EQ(runs.size(), 2000u);  // no reseed starts a sequence over
}

TEST(TimeSeededRandom, TheClockReadAtEachReseedDecidesWhatFollows) {
    std::uint64_t now = 1;
    TimeSeededRandom a([&] { return now; }), b([&] { return now; });
    EXPECT_EQ(a.Next(), b.Next());
    a.Reseed();
    now = 2;
    b.Reseed();
    EXPECT_NE(a.Next(), b.Next());
}

TEST(TimeSeededRandom, DrawsAreUniformOverZeroToOne) {
    TimeSeededRandom random;
    constexpr int kDraws = 160000, kBuckets = 16;
    std::vector<int> bucket(kBuckets, 0);
    double sum = 0;
    for (int i = 0; i < kDraws; ++i) {
        if (i % 3 == 0) random.Reseed();
        const float r = random.Next();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        sum += r;
        ++bucket[static_cast<std::size_t>(r * kBuckets)];
    }
    EXPECT_NEAR(sum / kDraws, 0.5, 0.005);
    for (int n : bucket) EXPECT_NEAR(n, kDraws / kBuckets, kDraws / kBuckets / 10);
}

}  // namespace
}  // namespace kelvane
