#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "ops/OpsCommon.h"

namespace kelvane {
using namespace kelvane::ops;
namespace {

TEST(OpsLineSteps, FluctuationRoundsHalfToEvenAndLinesStayInside) {
    struct Case {
        float reach, flux, r, across;
        long long steps;
    };
    for (const Case& c : {
             Case{32, 8, 0.3125f, 256, 34},  // 2.5 rounds to 2
             Case{32, 8, 0.4375f, 256, 36},  // 3.5 rounds to 4
             Case{32, 8, 0.0f, 256, 32},
             Case{2.5f, 0, 0.9f, 9, 2},      // half a reach counts its whole steps
             Case{0.01f, 3, 0.99f, 9, 3},    // 0.01 + 3
             Case{0.01f, 0, 0.99f, 9, 0},    // below 1: no step
             Case{1, -3, 0.9f, 9, 0},        // a negative flux shortens
             Case{32, 8, 0.99f, 10, 10},     // capped at the size across the seam
             Case{1, 3e38f, 0.99f, 4, 4},
             Case{1, 0, 0.5f, 1, 1},
             Case{1, 8, 0.99f, 1, 1},        // a thin texture's lines across its short side
             Case{4, 8, 0.99f, 3, 3},
             Case{4, -2, 0.99f, 3, 2},       // a reach at the cap still shortened by a negative flux
             Case{4, 8, 0.0f, 0, 0},
         })
        EXPECT_EQ(ops::LineSteps(c.reach, c.flux, c.r, c.across), c.steps) << c.reach << " " << c.flux << " " << c.r;
}

TEST(OpsReach, FlooredThenBoundedByHalvesThenOne) {
    struct Case {
        const char* text;
        float width, height, reach;
    };
    for (const Case& c : {Case{"32", 256, 256, 32}, Case{"7.9", 14, 14, 7}, Case{"-3", 256, 256, 1},
                          Case{"32", 33, 100, 16.5f}, Case{"32", 33, 20, 10}, Case{"32", 1, 1, 1},
                          Case{"abc", 64, 64, 1}, Case{"1e30", 64, 8, 4}})
        EXPECT_EQ(ops::BoundedReach(c.text, c.width, c.height), c.reach) << c.text;
}

}  // namespace
}  // namespace kelvane
