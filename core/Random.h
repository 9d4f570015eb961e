#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>

namespace kelvane {

// The operations' source of uniform numbers in [0, 1), each a 32-bit float.
// Reseed() is called before each column and row of a seam.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void Reseed() = 0;
    virtual float Next() = 0;
    // Passes over n lines whose draws decide nothing: each a Reseed() and a
    // Next() whose number is not used. A source may do it faster, as long as
    // what it draws afterwards is what it would have drawn.
    virtual void Skip(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            Reseed();
            Next();
        }
    }
};

// Turns 64 random bits into a float in [0, 1) on the 2^-24 grid (exact).
inline float UnitFloat(std::uint64_t bits) { return static_cast<float>(bits >> 40) * 0x1p-24f; }

// The window's generator: Reseed() mixes the time of day into the engine's
// state, so draws within one clock tick still differ and no sequence repeats.
// The engine is xoshiro256**: a reseed is one clock read, one mix and one
// step, a few nanoseconds, so a seam over 2^24 one-pixel lines, each reseeded,
// is not dominated by its reseeds.
class TimeSeededRandom : public RandomSource {
public:
    using Clock = std::function<std::uint64_t()>;  // time of day, any resolution
    explicit TimeSeededRandom(Clock clock = SystemClock());
    void Reseed() override;
    float Next() override { return UnitFloat(NextBits()); }
    // Every draw after a reseed is as unforeseeable as any other, so one
    // reseed stands for the lines passed over.
    void Skip(std::size_t n) override {
        if (n > 0) Reseed();
    }

    // The time of day as a fast counter (the processor's time-stamp counter
    // where there is one, else the system clock in its finest unit).
    static Clock SystemClock();

private:
    std::uint64_t NextBits() {
        const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = Rotl(state_[3], 45);
        return result;
    }
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    Clock clock_;
    std::uint64_t state_[4];
};

// The batch tool's generator: seeded once, never reseeded, so the same seed
// gives the same draws.
class SeededRandom : public RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
    void Reseed() override {}
    float Next() override { return UnitFloat(engine_()); }
    void Skip(std::size_t n) override { engine_.discard(n); }  // the same draws follow

private:
    std::mt19937_64 engine_;
};

}  // namespace kelvane
