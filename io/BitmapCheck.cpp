#include "io/BitmapCheck.h"

#include <cstdint>
#include <cstdlib>

namespace kelvane::io {
namespace {

std::uint32_t U16(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}
std::uint32_t U32(std::string_view b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// Walks a run-length stream over a picture of width x height pixels.
std::string RunLengthDamage(std::string_view data, std::int64_t width, std::int64_t height, bool fourBit) {
    std::int64_t x = 0, y = 0;
    std::size_t at = 0;
    const std::string outside = "the run lengths reach outside the picture";
    while (at + 2 <= data.size()) {
        const std::uint32_t count = std::uint8_t(data[at]), code = std::uint8_t(data[at + 1]);
        at += 2;
        if (count > 0) {  // a run of one colour (or colour pair)
            if (y >= height || x + count > width) return outside;
            x += count;
        } else if (code == 0) {  // end of line
            x = 0;
            if (++y > height) return outside;
        } else if (code == 1) {  // end of bitmap
            return {};
        } else if (code == 2) {  // move right and up
            if (at + 2 > data.size()) break;
            x += std::uint8_t(data[at]);
            y += std::uint8_t(data[at + 1]);
            at += 2;
            if (x > width || y > height) return outside;
        } else {  // `code` pixels stored as they are, padded to a whole word
            const std::size_t bytes = fourBit ? (code + 1) / 2 : code;
            if (y >= height || x + code > width) return outside;
            x += code;
            at += (bytes + 1) / 2 * 2;
            if (at > data.size()) break;
        }
    }
    return "the run lengths stop short of their end mark";
}

}  // namespace

std::string BitmapDamage(std::string_view file) {
    if (file.size() < 26 || file.substr(0, 2) != "BM") return {};
    const std::uint32_t offset = U32(file, 10), headerSize = U32(file, 14);
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = kRgb;
    if (headerSize == 12) {  // OS/2 1.x
        width = U16(file, 18);
        height = U16(file, 20);
        bits = U16(file, 24);
    } else if (headerSize >= 16 && file.size() >= 30) {
        width = std::int32_t(U32(file, 18));
        height = std::int32_t(U32(file, 22));
        bits = U16(file, 28);
        if (headerSize >= 20 && file.size() >= 34) compression = U32(file, 30);
    } else {
        return {};
    }
    height = std::llabs(height);
    if (width <= 0 || height == 0 || offset > file.size()) return {};
    const std::string_view data = file.substr(offset);

    if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
        const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
        // Divided rather than multiplied: a forged header's product overflows.
        if (rowBytes > std::int64_t(data.size()) / height) return "the file is cut short";
        return {};
    }
    if ((compression == kRle8 && bits == 8) || (compression == kRle4 && bits == 4))
        return RunLengthDamage(data, width, height, compression == kRle4);
    return {};
}

}  // namespace kelvane::io
