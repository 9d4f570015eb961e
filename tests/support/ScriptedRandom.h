#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/Random.h"

namespace kelvane::test {

// Hands out a fixed list of draws (then repeats the last one), so a test
// knows every draw an operation gets. Counts the reseeds and draws it saw.
class ScriptedRandom : public RandomSource {
public:
    explicit ScriptedRandom(std::vector<float> draws) : draws_(std::move(draws)) {}
    void Reseed() override { ++reseeds_; }
    float Next() override {
        const float r = draws_.empty() ? 0.0f : draws_[next_ < draws_.size() ? next_ : draws_.size() - 1];
        ++next_;
        return r;
    }
    std::size_t Draws() const { return next_; }
    std::size_t Reseeds() const { return reseeds_; }

private:
    std::vector<float> draws_;
    std::size_t next_ = 0;
    std::size_t reseeds_ = 0;
};

}  // namespace kelvane::test
