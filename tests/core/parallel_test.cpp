// ParallelFor: every index once, index 0 on the caller, the lowest index's
// exception back to the caller after all have run, and each thread's share
// of the cores.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Parallel.h"

namespace kelvane {
namespace {

struct ForCase {
    std::size_t count;
    // 0 stands for AvailableCores().
    unsigned threads;
};

class ParallelForTest : public ::testing::TestWithParam<ForCase> {};

TEST_P(ParallelForTest, RunsEveryIndexOnceAndIndexZeroOnTheCaller) {
    const auto [count, threads] = GetParam();
    std::vector<std::atomic<int>> runs(count);
    std::thread::id zero;
    std::atomic<std::size_t> highestWorker{0};
    ParallelFor(count, threads, [&](std::size_t i, std::size_t worker) {
        ++runs[i];
        // A plain variable will do: only the call for index 0 writes it, and it is read after
        // ParallelFor has returned.
        if (i == 0) zero = std::this_thread::get_id();
        std::size_t seen = highestWorker.load();
        // Keeps the maximum without a lock. A failed exchange reloads seen with the stored value,
        // so the loop ends as soon as another thread has stored a number at least as high.
        while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {}
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "index " << i;
    if (count > 0) {
        EXPECT_EQ(zero, std::this_thread::get_id());
        EXPECT_LT(highestWorker.load(), threads ? threads : AvailableCores());
        // Worker numbers stay below the count as well: 2 indices on 16 threads may use workers 0
        // and 1 only.
        EXPECT_LT(highestWorker.load(), count);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ParallelForTest,
                         ::testing::Values(ForCase{0, 4}, ForCase{1, 4}, ForCase{3, 1}, ForCase{5, 2}, ForCase{100, 4},
                                           ForCase{7, 0}, ForCase{2, 16}));

// Where no thread can be made (here: an address space with no room for a
// thread's stack, in a child process that holds the limit), the caller runs
// every index itself.
TEST(ParallelFor, RunsEveryIndexWhenNoThreadCanBeMade) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds terabytes of address space: no limit can be set under it";
#endif
    // The limit set below cannot be raised again without privileges, so only a child process takes
    // it on.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<int> runs(64, 0);
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            // The first number in statm is the total size of the address space in pages.
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // What is in use now plus 2 MiB: enough for small allocations, but less than the 8 MiB
        // stack a Linux thread commonly gets.
        const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2 << 20);
        const rlimit limit{room, room};
        // Without a limit the test would prove nothing, so that ends with a code of its own. _exit
        // leaves at once, so the child does not go on to run the parent's remaining tests.
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        std::thread::id caller = std::this_thread::get_id();
        bool elsewhere = false;
        try {
            ParallelFor(runs.size(), 8, [&](std::size_t i) {
                ++runs[i];
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
            });
        } catch (...) {
            _exit(3);
        }
        for (int r : runs)
            if (r != 1) _exit(4);
        _exit(elsewhere ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False if a signal ended the child, in which case there is no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no limit set, 3: threw, 4: an index not run once, 5: a thread was made";
}

TEST(ParallelFor, RethrowsTheLowestIndexThatThrewAfterEveryIndexRan) {
    // One thread must keep the same rule as three: index 2 throws, and 3 to 5 still run. With
    // three, index 4 may throw first and must still lose to index 2.
    for (unsigned threads : {1u, 3u}) {
        std::atomic<int> ran{0};
        try {
            ParallelFor(6, threads, [&](std::size_t i) {
                ++ran;
                if (i == 4 || i == 2) throw std::runtime_error("index " + std::to_string(i));
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "index 2") << threads << " threads";
        }
        EXPECT_EQ(ran.load(), 6) << threads << " threads";
    }
}

TEST(ParallelFor, EachThreadGetsItsShareOfTheCores) {
    const unsigned cores = AvailableCores();
    std::vector<unsigned> limits(4);
    ParallelFor(4, 4, [&](std::size_t i) { limits[i] = ParallelThreads(); });
    // With 8 cores each of the 4 threads may use 2; with 2 cores the division gives 0, which is
    // raised to 1.
    for (unsigned limit : limits) EXPECT_EQ(limit, std::max(1u, cores / 4));
    // One thread at work leaves the caller's limit as it was.
    const ParallelLimit two(2);
    // Four threads are allowed, but a single index puts only one to work, so the limit of 2 is not
    // divided.
    ParallelFor(1, 4, [&](std::size_t i) { limits[i] = ParallelThreads(); });
    EXPECT_EQ(limits[0], 2u);
    EXPECT_EQ(ParallelThreads(), 2u);
}

TEST(ParallelForSharing, AShareGrowsAsTheOthersFinish) {
    const unsigned cores = AvailableCores();
    unsigned atStart[2] = {}, alone = 0;
    std::atomic<bool> otherDone = false;
    ParallelForSharing(2, 2, [&](std::size_t i) {
        // Index 1 finishes only after index 0 may have started, so each share is taken first,
        // before anything else.
        atStart[i] = ParallelThreads();
        if (i == 1) {
            otherDone = true;
            return;
        }
        // Index 0 runs on the caller while the other worker takes index 1;
        // once that worker has nothing left, this one has every core.
        while (!otherDone) std::this_thread::yield();
        // otherDone is set before the other worker has really left, so the share may grow a little
        // later. The bound turns a share that never grows into a failed check instead of a hang.
        for (long spins = 0; spins < 100000000 && ParallelThreads() != cores; ++spins) std::this_thread::yield();
        alone = ParallelThreads();
    });
    EXPECT_EQ(atStart[0], std::max(1u, cores / 2));
    EXPECT_EQ(atStart[1], std::max(1u, cores / 2));
    EXPECT_EQ(alone, cores);
    // Outside it, and in a plain ParallelFor, shares stay as they began.
    EXPECT_EQ(ParallelThreads(), cores);
    std::vector<unsigned> limits(2);
    ParallelFor(2, 2, [&](std::size_t i) { limits[i] = ParallelThreads(); });
    // Still the halved share: a plain ParallelFor does not hand cores on.
    EXPECT_EQ(limits[0], std::max(1u, cores / 2));
}

struct ChunksCase {
    long long count;
    unsigned threads;
    std::vector<std::pair<long long, long long>> chunks;  // in order
};

TEST(ParallelChunks, ContiguousChunksCoverTheRangeOnce) {
    const ChunksCase cases[] = {
        {1024, 4, {{0, 256}, {256, 512}, {512, 768}, {768, 1024}}},
        {1000, 4, {{0, 334}, {334, 668}, {668, 1000}}},  // at least 256 each
        {600, 4, {{0, 300}, {300, 600}}},
        {255, 4, {{0, 255}}},
        {1000, 1, {{0, 1000}}},
        {0, 4, {{0, 0}}},
    };
    // 1000 over 4 threads would be 250 each, below the least size of 256, so 3 chunks are made:
    // 334, 334 and the remaining 332. A count of 0 still gives one call, with an empty range.
    for (const ChunksCase& c : cases) {
        // ParallelChunks takes no thread count; it follows the limit in force on the calling
        // thread.
        const ParallelLimit limit(c.threads);
        std::vector<std::pair<long long, long long>> seen(c.chunks.size(), {-1, -1});
        std::atomic<std::size_t> calls{0};
        ParallelChunks(c.count, [&](long long begin, long long end) {
            ++calls;
            // Chunks may run at the same time, but each writes only the slot with its own begin,
            // so no lock is needed. A chunk with an unexpected begin leaves a slot at -1, and the
            // call count catches extra ones.
            for (std::size_t k = 0; k < c.chunks.size(); ++k)
                if (c.chunks[k].first == begin) seen[k] = {begin, end};
        });
        EXPECT_EQ(calls.load(), c.chunks.size()) << c.count << " on " << c.threads;
        EXPECT_EQ(seen, c.chunks) << c.count << " on " << c.threads;
    }
}

TEST(ParallelChunks, AnExceptionComesBackToTheCaller) {
    const ParallelLimit limit(4);
    // The chunk at 0 succeeds; those at 334 and 668 throw, so the exception has to come from a
    // later chunk.
    EXPECT_THROW(ParallelChunks(1000, [](long long begin, long long) {
                     if (begin > 0) throw std::runtime_error("chunk");
                 }),
                 std::runtime_error);
}

}  // namespace
}  // namespace kelvane
