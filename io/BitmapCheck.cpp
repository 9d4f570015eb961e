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

// Whether a colour mask is one run of set bits.
bool Contiguous(std::uint32_t mask) {
    if (mask == 0) return false;
    while (!(mask & 1)) mask >>= 1;
    return (mask & (mask + 1)) == 0;
}

// Palette indices past the end of the palette, in uncompressed 1-, 4- and
// 8-bit data (which the caller has checked is all there).
bool IndexOutsidePalette(std::string_view data, std::int64_t width, std::int64_t height, std::uint32_t bits,
                         std::uint32_t paletteSize) {
    if (paletteSize >= (1u << bits)) return false;
    const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::string_view row = data.substr(static_cast<std::size_t>(y * rowBytes));
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t bit = x * bits;
            const std::uint32_t byte = std::uint8_t(row[static_cast<std::size_t>(bit / 8)]);
            const std::uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            if (index >= paletteSize) return true;
        }
    }
    return false;
}

}  // namespace

BitmapFindings CheckBitmap(std::string_view file) {
    BitmapFindings found;
    if (file.size() < 26 || file.substr(0, 2) != "BM") return found;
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
        return found;
    }
    const bool topDown = height < 0;
    height = std::llabs(height);
    if (width <= 0 || height == 0) return found;
    // The decoder reads such a file as all black.
    if (offset > file.size()) {
        found.pixelsWrong = "the pixel data would start past the end of the file";
        return found;
    }
    const std::string_view data = file.substr(offset);
    const bool runLengths = compression == kRle8 || compression == kRle4;
    const bool uncompressed = compression == kRgb || compression == kBitFields || compression == kAlphaBitFields;
    const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
    // Divided rather than multiplied: a forged header's product overflows.
    if (uncompressed && rowBytes > std::int64_t(data.size()) / height) {
        found.pixelsWrong = "the file is cut short";
        return found;
    }

    // Header fields that contradict the file but play no part in decoding:
    // the decoder reads the pixels from the data itself, whose length the
    // checks below hold against the picture's size.
    const std::uint32_t claimedFileSize = U32(file, 2);
    if (claimedFileSize > file.size()) {
        found.headerOnly = "the header claims more bytes than the file holds";
    } else if (headerSize >= 24 && file.size() >= 38 && U32(file, 34) > data.size()) {
        found.headerOnly = "the header claims more pixel data than the file holds";
    } else if (headerSize >= 32 && file.size() >= 46) {
        // Pixels per metre: negative, or past 1,000,000 (25,400 dpi), is no real density.
        const auto density = [&](std::size_t at) { return std::int32_t(U32(file, at)); };
        if (density(38) < 0 || density(38) > 1000000 || density(42) < 0 || density(42) > 1000000)
            found.headerOnly = "the header's pixel density is impossible";
    }
    if (runLengths && topDown) {
        found.pixelsWrong = "run-length bitmaps cannot be stored top-down";
        return found;
    }
    if (compression == kBitFields && headerSize >= 40 && (bits == 16 || bits == 32) && file.size() >= 66) {
        const std::uint32_t red = U32(file, 54), green = U32(file, 58), blue = U32(file, 62);
        if (!Contiguous(red) || !Contiguous(green) || !Contiguous(blue) || (red & green) || (red & blue) ||
            (green & blue)) {
            found.pixelsWrong = "the colour masks are not three separate runs of bits";
            return found;
        }
    }

    if (uncompressed) {
        if (compression == kRgb && (bits == 1 || bits == 4 || bits == 8) && headerSize >= 40 && file.size() >= 50) {
            const std::uint32_t used = U32(file, 46);
            const std::uint32_t paletteSize = used ? used : (1u << bits);
            if (IndexOutsidePalette(data, width, height, bits, paletteSize))
                found.pixelsWrong = "a pixel names a colour past the end of the palette";
        }
        return found;
    }
    if ((compression == kRle8 && bits == 8) || (compression == kRle4 && bits == 4))
        found.pixelsWrong = RunLengthDamage(data, width, height, compression == kRle4);
    return found;
}

std::string BitmapDamage(std::string_view file) { return CheckBitmap(file).pixelsWrong; }

}  // namespace kelvane::io
