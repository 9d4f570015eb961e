#include "core/Random.h"

#include <chrono>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <x86intrin.h>
#define KELVANE_TIME_STAMP_COUNTER 1
#endif

namespace kelvane {

namespace {

// splitmix64: spreads the clock's few changing bits over the whole word.
std::uint64_t Mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t TimeOfDay() {
    return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

}  // namespace

TimeSeededRandom::TimeSeededRandom(Clock clock) : clock_(std::move(clock)) {
    // Four words from one splitmix64 sequence started at the clock: never all zero.
    std::uint64_t seed = clock_();
    for (std::uint64_t& word : state_) {
        word = Mix(seed);
        seed += 0x9E3779B97F4A7C15ull;
    }
}

void TimeSeededRandom::Reseed() {
    // The clock goes into the state rather than replacing it, so two reseeds
    // within one tick still lead to different draws; the step after it carries
    // the new bits into the word the next draw is made from.
    state_[0] ^= Mix(clock_());
    NextBits();
    if ((state_[0] | state_[1] | state_[2] | state_[3]) == 0) state_[0] = 0x9E3779B97F4A7C15ull;
}

TimeSeededRandom::Clock TimeSeededRandom::SystemClock() {
#ifdef KELVANE_TIME_STAMP_COUNTER
    // The counter ticks with the processor, from power-on; the time of day
    // read once tells runs apart even where the counter starts alike.
    const std::uint64_t start = TimeOfDay();
    return [start] { return start ^ static_cast<std::uint64_t>(__rdtsc()); };
#else
    return [] { return TimeOfDay(); };
#endif
}

}  // namespace kelvane
