#pragma once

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
};

// Turns 64 random bits into a float in [0, 1) on the 2^-24 grid (exact).
inline float UnitFloat(std::uint64_t bits) { return static_cast<float>(bits >> 40) * 0x1p-24f; }

// The window's generator: Reseed() mixes the time of day into the engine's
// state, so draws within one clock tick still differ and no sequence repeats.
class TimeSeededRandom : public RandomSource {
public:
    using Clock = std::function<std::uint64_t()>;  // time of day, any resolution
    explicit TimeSeededRandom(Clock clock = SystemClock());
    void Reseed() override;
    float Next() override { return UnitFloat(engine_()); }

    static Clock SystemClock();

private:
    Clock clock_;
    std::mt19937_64 engine_;
};

// The batch tool's generator: seeded once, never reseeded, so the same seed
// gives the same draws.
class SeededRandom : public RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
    void Reseed() override {}
    float Next() override { return UnitFloat(engine_()); }

private:
    std::mt19937_64 engine_;
};

}  // namespace kelvane
