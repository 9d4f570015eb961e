/*
 * Reads and writes uncompressed 24-bit bitmaps, converting between top-down R, G, B rows in memory
 * and padded B, G, R rows in the file. Both directions check the sizes first, then allocate, then
 * convert rows in shares through ForRows. The shares report to one SharedRows object: once its Add
 * returns false their loops end, and Stopped() makes the function give an empty image or
 * kWritingStopped instead of a result.
 */
#include "io/Bmp.h"

#include <algorithm>
#include <cstring>

#include "core/Parallel.h"
#include "core/PictureLimits.h"

namespace kelvane::io {
namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;

std::uint32_t Le16(const unsigned char* at) { return at[0] | static_cast<std::uint32_t>(at[1]) << 8; }
std::uint32_t Le32(const unsigned char* at) { return Le16(at) | Le16(at + 2) << 16; }

void PutLe16(unsigned char* to, std::uint32_t v) {
    to[0] = static_cast<unsigned char>(v);
    to[1] = static_cast<unsigned char>(v >> 8);
}
void PutLe32(unsigned char* to, std::uint32_t v) {
    PutLe16(to, v);
    PutLe16(to + 2, v >> 16);
}

// Rows of 24-bit pixels are padded to whole four-byte words.
std::size_t StoredRowBytes(std::size_t width) { return (3 * width + 3) / 4 * 4; }

// Runs fn(first, end) over rows [0, height) on the cores, a few hundred
// thousand bytes to a share.
template <class Fn>
void ForRows(std::size_t height, std::size_t rowBytes, Fn&& fn) {
    // Rows of 3,000 bytes give 262144 / 3000 = 87 to a share; the outer max keeps one row when a
    // single row is longer than a share.
    ParallelChunks(static_cast<long long>(height), [&](long long first, long long end) {
        fn(static_cast<std::size_t>(first), static_cast<std::size_t>(end));
    }, std::max<long long>(1, static_cast<long long>((std::size_t{1} << 18) / std::max<std::size_t>(1, rowBytes))));
}

}  // namespace

// nullopt means the file is not of this plain kind or is over the bound; an empty image means the
// reading was stopped.
std::optional<Image> DecodePlainBmp(std::span<const unsigned char> bytes, std::uint64_t bound, const RowsFn& told) {
    if (bytes.size() < kFileHeader + kInfoHeader || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
    const unsigned char* const h = bytes.data();
    const std::size_t pixelsAt = Le32(h + 10), headerSize = Le32(h + 14);
    const auto width = static_cast<std::int32_t>(Le32(h + 18)), height = static_cast<std::int32_t>(Le32(h + 22));
    // INT32_MIN is refused because the height is negated below and its negation does not fit in 32
    // bits.
    if ((headerSize != 40 && headerSize != 108 && headerSize != 124) || Le16(h + 26) != 1 || Le16(h + 28) != 24 ||
        Le32(h + 30) != 0 || width <= 0 || height == 0 || height == INT32_MIN)
        return std::nullopt;
    const bool topDown = height < 0;
    const std::size_t w = static_cast<std::size_t>(width), rows = static_cast<std::size_t>(topDown ? -height : height);
    if (ExceedsPixels(w, rows, bound)) return std::nullopt;
    // The pixel data where the header says, after the headers, all of it there.
    const std::size_t stored = StoredRowBytes(w);
    // The offset is compared before the subtraction, which would otherwise wrap, and dividing by
    // stored avoids a product that could overflow. stored is at least 4, as width is positive.
    if (pixelsAt != kFileHeader + headerSize || pixelsAt > bytes.size() || (bytes.size() - pixelsAt) / stored < rows)
        return std::nullopt;

    Image image = Image::Make(w, rows, 3, ChannelType::U8, false);
    std::uint8_t* const all = image.As<std::uint8_t>().data();
    const unsigned char* const data = h + pixelsAt;
    SharedRows done(told, w, rows);
    ForRows(rows, stored, [&](std::size_t first, std::size_t end) {
        for (std::size_t y = first; y < end && done.Add(1); ++y) {
            // In bottom-up data of 3 rows, y = 0 reads stored row 2 and y = 2 reads stored row 0.
            const unsigned char* from = data + (topDown ? y : rows - 1 - y) * stored;
            std::uint8_t* to = all + y * w * 3;
            for (std::size_t x = 0; x < w; ++x, from += 3, to += 3) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
        }
    });
    if (done.Stopped()) return Image();
    return image;
}

std::string EncodeBmp(const Image& image, DotsPerMeter density, std::vector<unsigned char>& bytes,
                      const RowsFn& rows) {
    if (image.type != ChannelType::U8 || image.Empty() || image.channels > 4) return "there is no picture";
    // The header's side fields are signed 32-bit. The limit also keeps pixelBytes below 2^64, at
    // about 1.38e19 at most.
    if (image.width > INT32_MAX || image.height > INT32_MAX) return "a bitmap holds at most 2147483647 pixels a side";
    const std::size_t stored = StoredRowBytes(image.width), pixelBytes = stored * image.height;
    const std::size_t header = kFileHeader + kInfoHeader, size = header + pixelBytes;
    if (size > UINT32_MAX) return "a bitmap holds at most 4 GB";
    bytes.clear();
    bytes.reserve(size);
    // reserve supplies this block; assign and resize below stay within its capacity, so it does
    // not move and h stays valid.
    FaultInParallel(bytes.data(), size);
    // The zeros serve the fields not written below, compression among them.
    bytes.assign(header, 0);
    unsigned char* h = bytes.data();
    h[0] = 'B';
    h[1] = 'M';
    PutLe32(h + 2, static_cast<std::uint32_t>(size));
    PutLe32(h + 10, static_cast<std::uint32_t>(header));
    PutLe32(h + 14, kInfoHeader);
    PutLe32(h + 18, static_cast<std::uint32_t>(image.width));
    PutLe32(h + 22, static_cast<std::uint32_t>(image.height));  // positive: rows from the bottom
    PutLe16(h + 26, 1);                                          // one plane
    PutLe16(h + 28, 24);
    PutLe32(h + 34, static_cast<std::uint32_t>(pixelBytes));
    PutLe32(h + 38, static_cast<std::uint32_t>(density.x));
    PutLe32(h + 42, static_cast<std::uint32_t>(density.y));
    // Zeroes the added bytes, so the row padding needs no writing later.
    bytes.resize(size);

    const std::uint8_t* const all = image.As<std::uint8_t>().data();
    const std::size_t channels = image.channels;
    const bool grey = image.ColourChannels() == 1;
    unsigned char* const pixels = bytes.data() + header;
    SharedRows done(rows, image.width, image.height);
    ForRows(image.height, stored, [&](std::size_t first, std::size_t end) {
        for (std::size_t y = first; y < end && done.Add(1); ++y) {
            const std::uint8_t* from = all + y * image.width * channels;
            unsigned char* to = pixels + (image.height - 1 - y) * stored;
            // Grey repeats its first channel three times; stepping from by channels passes over
            // whatever the file does not store.
            if (grey) {
                for (std::size_t x = 0; x < image.width; ++x, from += channels, to += 3) to[0] = to[1] = to[2] = from[0];
            } else {
                for (std::size_t x = 0; x < image.width; ++x, from += channels, to += 3) {
                    to[0] = from[2];
                    to[1] = from[1];
                    to[2] = from[0];
                }
            }
        }
    });
    // bytes has its full size here though rows may be unwritten, so only the returned text tells a
    // whole bitmap from a stopped one.
    if (done.Stopped()) return std::string(kWritingStopped);
    return {};
}

}  // namespace kelvane::io
