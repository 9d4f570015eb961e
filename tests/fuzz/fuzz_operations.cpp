// Every operation of the table on small textures with arbitrary parameter
// texts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/FuzzMain.h"
#include "tests/fuzz/OpsCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvane::fuzz::Require(kelvane::fuzz::CheckOperationBytes({reinterpret_cast<const char*>(data), size}));
    return 0;
}
