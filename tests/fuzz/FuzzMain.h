#pragma once

// What every fuzz target does with a broken invariant: say which, and stop
// so that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvane::fuzz {

inline void Require(const std::string& broken) {
    if (broken.empty()) return;
    std::fprintf(stderr, "broken invariant: %s\n", broken.c_str());
    std::abort();
}

}  // namespace kelvane::fuzz
