#include "core/Random.h"

#include <chrono>

namespace kelvane {

namespace {

// splitmix64: spreads the clock's few changing bits over the whole seed.
std::uint64_t Mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

TimeSeededRandom::TimeSeededRandom(Clock clock) : clock_(std::move(clock)), engine_(Mix(clock_())) {}

void TimeSeededRandom::Reseed() {
    // The engine's own next output keeps two reseeds within one tick apart.
    engine_.seed(Mix(engine_() ^ Mix(clock_())));
}

TimeSeededRandom::Clock TimeSeededRandom::SystemClock() {
    return [] {
        return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    };
}

}  // namespace kelvane
