#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace kelvane {

// The cores this process may run on: the affinity mask where the system has
// one (taskset, a container's CPU set), else every core.
inline unsigned AvailableCores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// The most threads ParallelChunks may use on this thread; 0 means one per
// core. A batch that already runs one file per core gives each worker its
// share, so the work is not split twice.
inline thread_local unsigned tlsParallelLimit = 0;

class ParallelLimit {
public:
    explicit ParallelLimit(unsigned maxThreads) : saved_(tlsParallelLimit) { tlsParallelLimit = maxThreads; }
    ~ParallelLimit() { tlsParallelLimit = saved_; }
    ParallelLimit(const ParallelLimit&) = delete;
    ParallelLimit& operator=(const ParallelLimit&) = delete;

private:
    unsigned saved_;
};

// The workers of a ParallelForSharing still at work, the cores they share
// and the share each began with.
struct SharingCrew {
    std::atomic<unsigned> working;
    unsigned cores;
    unsigned share;
};
inline thread_local const SharingCrew* tlsSharingCrew = nullptr;

// The threads work on this thread may use: its ParallelLimit, else one per
// core; within ParallelForSharing, the cores divided among the workers
// still at work, once that is more than the limit it began with.
inline unsigned ParallelThreads() {
    static const unsigned available = AvailableCores();
    if (const SharingCrew* crew = tlsSharingCrew; crew && tlsParallelLimit == crew->share) {
        const unsigned working = std::max(1u, crew->working.load(std::memory_order_relaxed));
        return std::max(crew->share, crew->cores / working);
    }
    return tlsParallelLimit ? tlsParallelLimit : available;
}

namespace detail {

// Sets this thread's crew for a scope.
class CrewScope {
public:
    explicit CrewScope(const SharingCrew* crew) : saved_(tlsSharingCrew) { tlsSharingCrew = crew; }
    ~CrewScope() { tlsSharingCrew = saved_; }
    CrewScope(const CrewScope&) = delete;
    CrewScope& operator=(const CrewScope&) = delete;

private:
    const SharingCrew* saved_;
};

template <bool Sharing, class Fn>
void RunParallelFor(std::size_t count, unsigned threads, Fn&& fn) {
    if (count == 0) return;
    const std::size_t workers = std::min<std::size_t>(count, threads ? threads : ParallelThreads());
    std::vector<std::exception_ptr> failed(count);
    std::atomic<std::size_t> next{1};
    const unsigned share = static_cast<unsigned>(std::max<std::size_t>(1, AvailableCores() / workers));
    SharingCrew crew{static_cast<unsigned>(workers), AvailableCores(), share};
    auto one = [&](std::size_t i, std::size_t worker) {
        try {
            if constexpr (std::is_invocable_v<Fn&, std::size_t, std::size_t>) fn(i, worker);
            else fn(i);
        } catch (...) {
            failed[i] = std::current_exception();
        }
    };
    auto work = [&](std::size_t worker) {
        const ParallelLimit limit(workers > 1 ? share : tlsParallelLimit);
        const CrewScope scope(Sharing && workers > 1 ? &crew : nullptr);
        if (worker == 0) one(0, 0);
        for (std::size_t i = next++; i < count; i = next++) one(i, worker);
        crew.working.fetch_sub(1, std::memory_order_relaxed);
    };
    {
        // A thread the system will not make (its stack does not fit a bounded
        // address space, the process's threads are used up) leaves its
        // indices to the threads that are running: slower, never a failure.
        std::vector<std::jthread> pool;
        pool.reserve(workers - 1);
        for (std::size_t w = 1; w < workers; ++w) {
            try {
                pool.emplace_back(work, w);
            } catch (const std::system_error&) {
                crew.working.fetch_sub(static_cast<unsigned>(workers - w), std::memory_order_relaxed);
                break;
            }
        }
        work(0);
    }
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

}  // namespace detail

// Runs fn(i) for every i in [0, count) on up to `threads` threads (0: one per
// core, as ParallelThreads says), each taking the next index as it becomes
// free; the calling thread is one of them and takes index 0 itself, so what
// index 0 announces comes from the caller's thread. fn may also take
// (i, worker), worker in [0, threads) naming the thread, for scratch of its
// own. When several threads run, each gets its share of the cores as its
// ParallelLimit, so work inside fn is not split again over every core.
// Every index runs even when another throws; then the exception of the
// lowest index that threw is rethrown here once all are done.
//
// Example: ParallelFor(3, 2, fn) runs fn(0) on the caller and fn(1), fn(2)
// on whichever of the two threads is free first; if fn(2) and fn(1) both
// throw, the caller gets fn(1)'s exception.
template <class Fn>
void ParallelFor(std::size_t count, unsigned threads, Fn&& fn) {
    detail::RunParallelFor<false>(count, threads, std::forward<Fn>(fn));
}

// ParallelFor whose workers' shares grow as the others run out of work: the
// last few files of a batch are each worked on by several cores, where
// ParallelFor would leave those cores idle. Example: ParallelForSharing(4, 4,
// fn) on 16 cores gives each fn 4 threads while all four run; the last one
// still at work gets 16.
template <class Fn>
void ParallelForSharing(std::size_t count, unsigned threads, Fn&& fn) {
    detail::RunParallelFor<true>(count, threads, std::forward<Fn>(fn));
}

// Runs fn(begin, end) over [0, count) split into contiguous chunks of at
// least `minChunk`, one per thread ParallelThreads allows, through
// ParallelFor (so an exception comes back to the caller); small counts run
// on the calling thread. For work whose chunks touch disjoint memory
// (whole-buffer copies and fills).
//
// Example: with four threads, ParallelChunks(1024, fn) calls fn(0, 256),
// fn(256, 512), fn(512, 768) and fn(768, 1024), the first on the caller;
// ParallelChunks(1000, fn) makes three chunks, (0, 334), (334, 668) and
// (668, 1000), as a fourth would hold fewer than 256.
template <class Fn>
void ParallelChunks(long long count, Fn&& fn, long long minChunk = 256) {
    const long long cores = ParallelThreads();
    const long long chunks = std::min(cores, count / std::max(1LL, minChunk));
    if (chunks <= 1) {
        fn(0LL, count);
        return;
    }
    const long long step = (count + chunks - 1) / chunks;
    const long long used = (count + step - 1) / step;  // the last chunks may be empty otherwise
    ParallelFor(static_cast<std::size_t>(used), static_cast<unsigned>(used), [&](std::size_t k) {
        const long long begin = static_cast<long long>(k) * step;
        fn(begin, std::min(count, begin + step));
    });
}

// Gives [p, p + bytes) its pages now, shared out over the cores, for a
// buffer about to be written whole by one thread (an inflated stream, a
// file's bytes). Fresh memory is zeroed, and on a virtual machine handed
// over by the host, at its first touch: on one core that runs at a few
// hundred megabytes a second, on all of them several times as fast. Each
// page takes one write that leaves its byte as it was; under 8 MiB the
// first writes are left to take the pages.
inline void FaultInParallel(void* p, std::size_t bytes) {
    constexpr std::size_t kPage = 4096, kLeast = std::size_t{8} << 20;
    if (p == nullptr || bytes < kLeast) return;
    auto* const first = static_cast<unsigned char*>(p);
    ParallelChunks(static_cast<long long>((bytes + kPage - 1) / kPage), [&](long long begin, long long end) {
        for (long long page = begin; page < end; ++page)
            __atomic_fetch_add(first + static_cast<std::size_t>(page) * kPage, 0, __ATOMIC_RELAXED);
    }, 512);
}

}  // namespace kelvane
