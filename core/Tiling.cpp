/*
 * Doubles a tile across and down, each worker writing only rows y and y + tileHeight for its own
 * y.
 */
#include "core/Tiling.h"

#include <cstring>

#include "core/Parallel.h"

namespace kelvane {

void RepeatTopLeftQuarter(std::byte* pixels, std::size_t tileRowBytes, std::size_t tileHeight) {
    const std::size_t rowBytes = 2 * tileRowBytes;
    ParallelChunks(static_cast<long long>(tileHeight), [&](long long begin, long long end) {
        for (auto y = static_cast<std::size_t>(begin); y < static_cast<std::size_t>(end); ++y) {
            std::byte* row = pixels + y * rowBytes;
            std::memcpy(row + tileRowBytes, row, tileRowBytes);
            // Needs the right half filled already, as it copies the whole double row.
            std::memcpy(pixels + (y + tileHeight) * rowBytes, row, rowBytes);
        }
    }, 64);
}

}  // namespace kelvane
