// Arbitrary bytes through the text-to-number and number-to-text rules.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/CoreChecks.h"
#include "tests/fuzz/FuzzMain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvane::fuzz::Require(kelvane::fuzz::CheckNumberText({reinterpret_cast<const char*>(data), size}));
    return 0;
}
