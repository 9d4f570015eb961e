/*
 * Walks the stored indices of a colour-mapped Targa file, without building a picture, and
 * describes the first one that its map cannot serve. Faults in the header's map and index size are
 * reported before any pixel is looked at. Pixel data that ends early is not reported here, so an
 * empty answer does not mean that the file is complete.
 */
#include "io/TgaCheck.h"

#include <cstddef>
#include <cstdint>

namespace kelvane::io {

std::string TgaPaletteDamage(std::span<const unsigned char> b) {
    constexpr std::size_t kHeader = 18;
    if (b.size() < kHeader) return {};
    const unsigned type = b[2];
    if (type != 1 && type != 9) return {};  // not colour-mapped
    const auto le16 = [&](std::size_t at) { return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8; };
    const std::uint32_t first = le16(3), length = le16(5), entryBits = b[7];
    const std::uint64_t pixels = std::uint64_t{le16(12)} * le16(14);
    const unsigned indexBytes = b[16] == 8 ? 1 : b[16] == 16 ? 2 : 0;
    if (b[1] != 1 || length == 0) return "it has no colour map for its colour-mapped pixels";
    if (indexBytes == 0) return "its pixels are indices of " + std::to_string(b[16]) + " bits";
    if (first + length > 65536) return "its colour map runs past entry 65535";
    std::size_t at = kHeader + b[0] + std::size_t{length} * ((entryBits + 7) / 8);
    if (at > b.size()) return "it ends inside its colour map";
    // An index must name an entry of the map whether the reader counts
    // entries from the map's first index or from 0.
    std::string damage;
    const auto check = [&](std::size_t from) {
        const std::uint32_t index = indexBytes == 1 ? b[from] : le16(from);
        // Testing `first` before subtracting keeps the unsigned difference from wrapping. With a
        // map of 20 entries from 10, index 15 passes, while 25 fails because it is not below 20.
        if (index >= first && index - first < length && index < length) return true;
        damage = "its pixels name colour " + std::to_string(index) + " of a colour map of " + std::to_string(length);
        if (first > 0) damage += " from entry " + std::to_string(first);
        return false;
    };
    std::uint64_t seen = 0;
    while (seen < pixels && at + indexBytes <= b.size()) {
        if (type == 1) {
            if (!check(at)) return damage;
            at += indexBytes;
            ++seen;
            continue;
        }
        const unsigned packet = b[at++];
        const std::uint64_t count = (packet & 0x7F) + 1;
        const std::uint64_t stored = packet & 0x80 ? 1 : count;
        // A run stores one index whatever its count. Indices beyond the last pixel in a final
        // packet are checked too.
        for (std::uint64_t k = 0; k < stored && at + indexBytes <= b.size(); ++k, at += indexBytes)
            if (!check(at)) return damage;
        seen += count;
    }
    return {};
}

}  // namespace kelvane::io
