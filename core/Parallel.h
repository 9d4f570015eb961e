#pragma once

#include <algorithm>
#include <thread>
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

// Runs fn(begin, end) over [0, count) split into contiguous chunks on up to
// one thread per core; small counts run on the calling thread. Used only for
// work whose chunks touch disjoint memory (whole-buffer copies and fills).
template <class Fn>
void ParallelChunks(long long count, Fn&& fn, long long minChunk = 256) {
    static const unsigned available = AvailableCores();
    const long long cores = tlsParallelLimit ? tlsParallelLimit : available;
    const long long chunks = std::min(cores, count / std::max(1LL, minChunk));
    if (chunks <= 1) {
        fn(0LL, count);
        return;
    }
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<std::size_t>(chunks - 1));
    const long long step = (count + chunks - 1) / chunks;
    for (long long begin = step; begin < count; begin += step)
        workers.emplace_back([&fn, begin, end = std::min(count, begin + step)] { fn(begin, end); });
    fn(0LL, std::min(count, step));
}

}  // namespace kelvane
