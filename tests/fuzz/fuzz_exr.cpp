// Arbitrary bytes as an EXR file, through the reader the decoder runs.

#include <OpenEXR/ImfHeader.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/ExrCheck.h"
#include "tests/fuzz/FuzzMain.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The decoder bounds a picture's memory by its address space; here, in
    // the fuzzer's process, headers of large pictures are refused instead.
    Imf::Header::setMaxImageSize(256, 256);
    Imf::Header::setMaxTileSize(256, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvane::fuzz::Require(kelvane::fuzz::CheckExrBytes({reinterpret_cast<const char*>(data), size}));
    return 0;
}
