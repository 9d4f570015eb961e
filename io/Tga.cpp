/*
 * Converts Targa bytes to an Image and an 8-bit Image back to Targa bytes. Decoding settles from
 * the header whether it takes the layout, bounds the size, finds where the pixels start, expands
 * run-length packets into a scratch buffer if there are any, and then copies rows out. Both
 * directions swap the first and third colour samples, since the file stores blue first, and turn
 * the rows over when the file runs from the bottom. Each share of rows writes to its own part of
 * the output, so the pixel copies need no locking.
 */
#include "io/Tga.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/PictureLimits.h"
#include "core/Parallel.h"
#include "io/ImageDetail.h"

namespace kelvane::io {
namespace {

constexpr std::size_t kHeader = 18;
constexpr std::size_t kFooter = 26;
constexpr std::size_t kExtensionArea = 495;  // its attributes type is its last byte

// Built byte by byte, so neither the host's byte order nor the alignment of `at` matters: 34 12
// gives 0x1234.
unsigned Le16(const unsigned char* at) { return at[0] | at[1] << 8u; }
std::uint32_t Le32(const unsigned char* at) { return Le16(at) | static_cast<std::uint32_t>(Le16(at + 2)) << 16; }

// Runs fn(first, end) over rows [0, height) on the cores, a few hundred
// thousand bytes to a share.
template <class Fn>
void ForRows(std::size_t height, std::size_t rowBytes, Fn&& fn) {
    // The last argument is the rows in a share: rows of 3000 bytes give 262144 / 3000 = 87. The
    // inner max avoids a division by zero, the outer one keeps a row wider than 262144 bytes from
    // giving shares of none.
    ParallelChunks(static_cast<long long>(height), [&](long long first, long long end) {
        fn(static_cast<std::size_t>(first), static_cast<std::size_t>(end));
    }, std::max<long long>(1, static_cast<long long>((1u << 18) / std::max<std::size_t>(1, rowBytes))));
}

// Expands run-length packets into `to` (`pixels` pixels of `bpp` bytes);
// false when the file ends first.
bool Unpack(const unsigned char* at, const unsigned char* end, std::size_t pixels, std::size_t bpp, unsigned char* to) {
    for (std::size_t done = 0; done < pixels;) {
        if (at >= end) return false;
        const unsigned packet = *at++;
        // 0x82 repeats the next pixel three times, 0x02 is followed by three pixels of its own.
        // The count is cut to what the whole picture still needs, so packets may cross row ends
        // and a last packet that is too long cannot write past `to`.
        const std::size_t count = std::min<std::size_t>((packet & 0x7F) + 1u, pixels - done);
        if (packet & 0x80) {
            if (static_cast<std::size_t>(end - at) < bpp) return false;
            for (std::size_t k = 0; k < count; ++k) std::memcpy(to + (done + k) * bpp, at, bpp);
            at += bpp;
        } else {
            // Compares whole pixels left, not bytes: 8 bytes at 3 a pixel hold 2, so a count of 3
            // fails before anything is read.
            if (static_cast<std::size_t>(end - at) / bpp < count) return false;
            std::memcpy(to + done * bpp, at, count * bpp);
            at += count * bpp;
        }
        done += count;
    }
    return true;
}

}  // namespace

std::optional<ImageResult> DecodeTga(std::span<const unsigned char> bytes, const std::string& shown) {
    if (bytes.size() < kHeader) return std::nullopt;
    const unsigned char* const h = bytes.data();
    const unsigned idLength = h[0], mapType = h[1], type = h[2], depth = h[16], descriptor = h[17];
    const unsigned mapLength = Le16(h + 5), mapEntryBits = h[7];
    const std::size_t width = Le16(h + 12), height = Le16(h + 14);
    const bool runLengths = type == 10 || type == 11, grey = type == 3 || type == 11;
    const unsigned alphaBits = descriptor & 0x0F;
    // Ties depth to alpha bits, so past this check `bpp` is 1, 3 or 4 and only 4 carries alpha,
    // which the row copies rely on.
    const bool kind = (type == 2 || type == 10) ? (depth == 24 && alphaBits == 0) || (depth == 32 && alphaBits == 8)
                                                 : (type == 3 || type == 11) && depth == 8 && alphaBits == 0;
    // Rows from the right, and the reserved top bits, are left to the library.
    if (mapType > 1 || !kind || (descriptor & 0xD0) != 0 || width == 0 || height == 0) return std::nullopt;
    // Comes before any allocation, because an 18-byte header alone can claim 65535 x 65535 pixels.
    if (ExceedsPixels(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), kMaxPicturePixels))
        return TooLargeFailure(shown, static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
    const std::size_t bpp = depth / 8;
    const bool alpha = bpp == 4;
    // The 18 bytes compared are the 17 characters and their closing zero, at the very end of the
    // file. The size test keeps both this read and the footer's offset inside the buffer.
    if (alpha && bytes.size() >= kHeader + kFooter &&
        std::memcmp(bytes.data() + bytes.size() - 18, "TRUEVISION-XFILE.", 18) == 0) {
        // A 2.0 file's extension area says what the fourth byte holds: only
        // alpha as stored is read here.
        const std::size_t area = Le32(bytes.data() + bytes.size() - kFooter);
        if (area != 0) {
            // The order matters: the last subtraction cannot wrap once `area` is known to lie no
            // further than the footer.
            if (area < kHeader || area > bytes.size() - kFooter || bytes.size() - kFooter - area < kExtensionArea)
                return std::nullopt;
            if (bytes[area + kExtensionArea - 1] != 3) return std::nullopt;
        }
    }
    // A colour map may be present though these pixels do not use it, so it is stepped over. Its
    // entries take whole bytes: 15 bits count as 2.
    const std::size_t start = kHeader + idLength + (mapType == 1 ? std::size_t{mapLength} * ((mapEntryBits + 7) / 8) : 0);
    const std::size_t pixels = width * height, rowBytes = width * bpp;
    // Only plain pixels have a length known in advance; run-length data is found short by Unpack
    // instead.
    if (start > bytes.size() || (!runLengths && (bytes.size() - start) / bpp < pixels))
        return ReadFailure(shown, "the file is cut short");

    ImageResult result;
    std::vector<unsigned char> unpacked;
    try {
        result.image = Image::Make(width, height, grey ? 1 : bpp, ChannelType::U8, alpha);
        // Packets carry no row offsets, so they are expanded in sequence into a buffer as large as
        // the picture before rows can be shared out.
        if (runLengths) unpacked.resize(pixels * bpp);
    } catch (const std::bad_alloc&) {
        return ReadFailure(shown, "out of memory for its pixels");
    }
    const unsigned char* stored = bytes.data() + start;
    if (runLengths) {
        if (!Unpack(stored, bytes.data() + bytes.size(), pixels, bpp, unpacked.data()))
            return ReadFailure(shown, "the file is cut short");
        stored = unpacked.data();
    }
    const bool topDown = descriptor & 0x20;
    std::uint8_t* const all = result.image.As<std::uint8_t>().data();
    ForRows(height, rowBytes, [&](std::size_t first, std::size_t end) {
        for (std::size_t y = first; y < end; ++y) {
            const unsigned char* from = stored + (topDown ? y : height - 1 - y) * rowBytes;
            std::uint8_t* to = all + y * rowBytes;
            if (grey) {
                std::memcpy(to, from, rowBytes);
            } else if (alpha) {
                for (std::size_t x = 0; x < width; ++x, from += 4, to += 4) {
                    to[0] = from[2];
                    to[1] = from[1];
                    to[2] = from[0];
                    to[3] = from[3];
                }
            } else {
                for (std::size_t x = 0; x < width; ++x, from += 3, to += 3) {
                    to[0] = from[2];
                    to[1] = from[1];
                    to[2] = from[0];
                }
            }
        }
    });
    return result;
}

bool EncodesTga(std::size_t channels) { return channels == 1 || channels == 3 || channels == 4; }

std::string EncodeTga(const Image& image, std::vector<unsigned char>& bytes, const RowsFn& rows) {
    if (image.type != ChannelType::U8 || !EncodesTga(image.channels)) return "not a picture Targa files hold here";
    // Each side has two bytes in the header; 65536 would be written as 0.
    if (image.width > 65535 || image.height > 65535) return "a Targa file holds at most 65535 pixels a side";
    const std::size_t bpp = image.channels, rowBytes = image.width * bpp;
    // Replaces whatever `bytes` held. The zeros also serve as the header fields not set below,
    // such as the lengths of the ID and the colour map.
    bytes.assign(kHeader + rowBytes * image.height, 0);
    unsigned char* const h = bytes.data();
    h[2] = image.channels == 1 ? 3 : 2;
    h[12] = static_cast<unsigned char>(image.width);
    h[13] = static_cast<unsigned char>(image.width >> 8);
    h[14] = static_cast<unsigned char>(image.height);
    h[15] = static_cast<unsigned char>(image.height >> 8);
    h[16] = static_cast<unsigned char>(8 * bpp);
    h[17] = bpp == 4 ? 8 : 0;  // alpha bits; rows from the bottom
    const std::uint8_t* const all = image.As<std::uint8_t>().data();
    unsigned char* const pixels = bytes.data() + kHeader;
    SharedRows done(rows, image.width, image.height);
    ForRows(image.height, rowBytes, [&](std::size_t first, std::size_t end) {
        // Asked before each row, so a stop takes effect between rows and never halfway through
        // one.
        for (std::size_t y = first; y < end && done.Add(1); ++y) {
            const std::uint8_t* from = all + y * rowBytes;
            unsigned char* to = pixels + (image.height - 1 - y) * rowBytes;
            if (bpp == 1) {
                std::memcpy(to, from, rowBytes);
            } else if (bpp == 4) {
                for (std::size_t x = 0; x < image.width; ++x, from += 4, to += 4) {
                    to[0] = from[2];
                    to[1] = from[1];
                    to[2] = from[0];
                    to[3] = from[3];
                }
            } else {
                for (std::size_t x = 0; x < image.width; ++x, from += 3, to += 3) {
                    to[0] = from[2];
                    to[1] = from[1];
                    to[2] = from[0];
                }
            }
        }
    });
    // After a stop `bytes` keeps its full size, with rows not reached still zero; only the
    // returned text tells that the file is unfinished.
    if (done.Stopped()) return std::string(kWritingStopped);
    return {};
}

}  // namespace kelvane::io
