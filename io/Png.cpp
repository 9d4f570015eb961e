#include "io/Png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "core/EditorState.h"
#include "core/Parallel.h"
#include "io/ImageDetail.h"

namespace kelvane::io {
namespace {

constexpr std::size_t kStripeBytes = 256 * 1024;  // filtered bytes a stripe holds, about
constexpr std::size_t kWindow = 32768;            // deflate's window: what a stripe is primed with

void PutU32(unsigned char* to, std::uint32_t v) {
    to[0] = static_cast<unsigned char>(v >> 24);
    to[1] = static_cast<unsigned char>(v >> 16);
    to[2] = static_cast<unsigned char>(v >> 8);
    to[3] = static_cast<unsigned char>(v);
}

// A chunk: its length, type and data, then the CRC of type and data.
void AppendChunk(std::vector<unsigned char>& bytes, const char* type, std::span<const unsigned char> data) {
    const std::size_t at = bytes.size();
    bytes.resize(at + 12 + data.size());
    unsigned char* to = bytes.data() + at;
    PutU32(to, static_cast<std::uint32_t>(data.size()));
    std::memcpy(to + 4, type, 4);
    if (!data.empty()) std::memcpy(to + 8, data.data(), data.size());
    PutU32(to + 8 + data.size(), static_cast<std::uint32_t>(crc32(0, to + 4, static_cast<uInt>(4 + data.size()))));
}

// The size of a residual as libpng's heuristic counts it: the byte read as
// a signed value, its magnitude.
inline unsigned Magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// Writes `row` filtered (its type byte, then its bytes) to `out`, choosing
// the filter as libpng's adaptive writer does. `up` is the row above (zeros
// for the first); `candidates` has room for 4 rows.
// The filters libpng tries on a picture: Sub, Average and Paeth need a
// pixel to the left, Up, Average and Paeth a row above.
unsigned TriedFilters(std::size_t width, std::size_t height) {
    unsigned tried = 0b11111;  // bit f: filter f (None, Sub, Up, Average, Paeth)
    if (height == 1) tried &= ~0b11100u;
    if (width == 1) tried &= ~0b11010u;
    return tried;
}

void FilterRow(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bpp, unsigned tried,
               std::uint8_t* candidates, std::uint8_t* out) {
    std::uint8_t* const sub = candidates;
    std::uint8_t* const upper = sub + n;
    std::uint8_t* const average = upper + n;
    std::uint8_t* const paeth = average + n;
    std::uint64_t sums[5] = {};
    for (std::size_t i = 0; i < bpp; ++i) {
        // No pixel to the left: Sub keeps the byte, Average halves the one
        // above, Paeth predicts the one above.
        sub[i] = row[i];
        upper[i] = static_cast<std::uint8_t>(row[i] - up[i]);
        average[i] = static_cast<std::uint8_t>(row[i] - (up[i] >> 1));
        paeth[i] = upper[i];
    }
    for (std::size_t i = bpp; i < n; ++i) {
        const int a = row[i - bpp], b = up[i], c = up[i - bpp];
        sub[i] = static_cast<std::uint8_t>(row[i] - a);
        upper[i] = static_cast<std::uint8_t>(row[i] - b);
        average[i] = static_cast<std::uint8_t>(row[i] - ((a + b) >> 1));
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        paeth[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
    for (std::size_t i = 0; i < n; ++i) {
        sums[0] += Magnitude(row[i]);
        sums[1] += Magnitude(sub[i]);
        sums[2] += Magnitude(upper[i]);
        sums[3] += Magnitude(average[i]);
        sums[4] += Magnitude(paeth[i]);
    }
    int best = 0;
    for (int f = 1; f < 5; ++f)
        if ((tried >> f & 1) && sums[f] < sums[best]) best = f;
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, best == 0 ? row : candidates + static_cast<std::size_t>(best - 1) * n, n);
}

// zlib's two header bytes for a 32 KiB window at `level`, as deflate writes them.
void ZlibHeader(int level, unsigned char* to) {
    const unsigned flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned cmf = 0x78;
    unsigned flg = flags << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    to[0] = static_cast<unsigned char>(cmf);
    to[1] = static_cast<unsigned char>(flg);
}

// One stripe's share of the stream: its whole IDAT chunk (the last one's CRC
// is made once the checksum is appended), and the Adler-32 of its rows.
struct Stripe {
    std::vector<unsigned char> chunk;
    uLong adler = 1;
    std::size_t length = 0;  // filtered bytes
    std::string error;
};

// The picture's rows in PNG's byte order (16-bit samples big-endian).
class Rows {
public:
    Rows(const Image& image) : image_(image), rowBytes_(image.width * image.channels * BytesPerChannel(image.type)) {}
    std::size_t RowBytes() const { return rowBytes_; }
    std::size_t Bpp() const { return image_.channels * BytesPerChannel(image_.type); }
    // Row y, using `room` (RowBytes) where it has to be reordered.
    const std::uint8_t* Row(std::size_t y, std::uint8_t* room) const {
        const auto* at = reinterpret_cast<const std::uint8_t*>(image_.data.data()) + y * rowBytes_;
        if (image_.type == ChannelType::U8) return at;
        for (std::size_t i = 0; i < rowBytes_; i += 2) {
            room[i] = at[i + 1];
            room[i + 1] = at[i];
        }
        return room;
    }

private:
    const Image& image_;
    std::size_t rowBytes_;
};

void DeflateStripe(const Rows& rows, std::size_t height, std::size_t rowsPerStripe, std::size_t stripe,
                   std::size_t stripes, int level, Stripe& out) {
    const std::size_t n = rows.RowBytes(), bpp = rows.Bpp(), filtered = n + 1;
    const std::size_t first = stripe * rowsPerStripe, end = std::min(height, first + rowsPerStripe);
    // The rows before the stripe that its window reaches are filtered again
    // here, so no stripe waits for another.
    const std::size_t primeRows = std::min(first, (kWindow + filtered - 1) / filtered);
    const std::size_t from = first - primeRows;
    std::vector<std::uint8_t> buffer((end - from) * filtered), candidates(4 * n), rooms(2 * n), zeros(n, 0);
    const unsigned tried = TriedFilters(n / bpp, height);
    std::uint8_t* room = rooms.data();
    std::uint8_t* aboveRoom = rooms.data() + n;
    const std::uint8_t* above = from == 0 ? zeros.data() : rows.Row(from - 1, aboveRoom);
    for (std::size_t y = from; y < end; ++y) {
        const std::uint8_t* row = rows.Row(y, room);
        FilterRow(row, above, n, bpp, tried, candidates.data(), buffer.data() + (y - from) * filtered);
        above = row;
        std::swap(room, aboveRoom);
    }
    const std::uint8_t* const own = buffer.data() + primeRows * filtered;
    out.length = (end - first) * filtered;
    out.adler = adler32(1, own, static_cast<uInt>(out.length));

    const bool last = stripe + 1 == stripes;
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
        out.error = "the compressor cannot start";
        return;
    }
    if (primeRows > 0) {
        const std::size_t window = std::min(kWindow, primeRows * filtered);
        deflateSetDictionary(&z, own - window, static_cast<uInt>(window));
    }
    // Length and type, the zlib header in the first stripe; the checksum and
    // CRC after the data.
    const std::size_t head = 8 + (stripe == 0 ? 2 : 0);
    std::vector<unsigned char>& chunk = out.chunk;
    chunk.resize(head + deflateBound(&z, static_cast<uLong>(out.length)) + 64);
    if (stripe == 0) ZlibHeader(level, chunk.data() + 8);
    z.next_in = const_cast<Bytef*>(own);
    z.avail_in = static_cast<uInt>(out.length);
    std::size_t written = head;
    for (;;) {
        z.next_out = chunk.data() + written;
        z.avail_out = static_cast<uInt>(chunk.size() - written);
        const int status = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
        written = chunk.size() - z.avail_out;
        if (status == Z_STREAM_END || (!last && z.avail_out > 0 && (status == Z_OK || status == Z_BUF_ERROR))) break;
        if (status != Z_OK && status != Z_BUF_ERROR) {
            out.error = "the compressor failed";
            deflateEnd(&z);
            return;
        }
        chunk.resize(chunk.size() * 2);
    }
    deflateEnd(&z);
    const std::size_t data = written - 8 + (last ? 4 : 0);
    chunk.resize(8 + data + 4);
    chunk.shrink_to_fit();
    PutU32(chunk.data(), static_cast<std::uint32_t>(data));
    std::memcpy(chunk.data() + 4, "IDAT", 4);
    if (!last) PutU32(chunk.data() + 8 + data, static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(4 + data))));
}

// ---- reading ----

struct Source {
    const unsigned char* at;
    std::size_t left;
};

void ReadSource(png_structp png, png_bytep to, png_size_t count) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (count > source->left) png_error(png, "the file is cut short");
    std::memcpy(to, source->at, count);
    source->at += count;
    source->left -= count;
}

// libpng's errors end in a jump back to the setjmp of the step that called
// it; the message is kept for the refusal.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message ? message : "";
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

struct Header {
    png_uint_32 width = 0, height = 0;
    int depth = 0, channels = 0;
};

// Reads up to the first IDAT and sets the transforms. Only plain data lives
// here, as the jump back out of libpng passes over this frame.
bool ReadHeader(png_structp png, png_infop info, Header& header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    if (static_cast<double>(header.width) * static_cast<double>(header.height) > kMaxTexturePixels) return true;
    png_set_expand(png);  // palette to RGB, 1, 2 and 4-bit grey to 8, transparency to alpha
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header.depth = png_get_bit_depth(png, info);
    header.channels = png_get_channels(png, info);
    return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

// The chunks a texture needs none of, skipped unread: a file of many
// compressed text chunks would otherwise be inflated whole.
void SkipAncillary(png_structp png) {
    static const png_byte skipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0hIST\0pCAL\0sCAL\0tIME\0oFFs\0pHYs\0"
                                      "bKGD\0cHRM\0gAMA\0sRGB\0sBIT";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, static_cast<int>(sizeof skipped / 5));
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);  // and any unknown one
}

}  // namespace

bool IsPng(std::span<const unsigned char> head) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return head.size() >= 8 && std::memcmp(head.data(), signature, 8) == 0;
}

std::string EncodePng(const Image& image, int level, std::vector<unsigned char>& bytes) {
    if (image.type != ChannelType::U8 && image.type != ChannelType::U16) return "a PNG holds 8 or 16 bits";
    if (image.Empty() || image.channels > 4) return "there is no picture";
    const Rows rows(image);
    const std::size_t filtered = rows.RowBytes() + 1;
    const std::size_t rowsPerStripe = std::max<std::size_t>(1, (kStripeBytes + filtered - 1) / filtered);
    const std::size_t stripes = (image.height + rowsPerStripe - 1) / rowsPerStripe;
    std::vector<Stripe> parts(stripes);
    // Each thread takes the next stripe: the same stripes whatever the number of threads.
    ParallelFor(stripes, 0, [&](std::size_t s) {
        DeflateStripe(rows, image.height, rowsPerStripe, s, stripes, level, parts[s]);
    });

    uLong adler = 1;
    std::size_t total = 8 + 25 + 12;
    for (const Stripe& part : parts) {
        if (!part.error.empty()) return part.error;
        adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.length));
        total += part.chunk.size();
    }
    std::vector<unsigned char>& last = parts.back().chunk;
    const std::size_t data = last.size() - 12;
    PutU32(last.data() + 8 + data - 4, static_cast<std::uint32_t>(adler));
    PutU32(last.data() + 8 + data, static_cast<std::uint32_t>(crc32(0, last.data() + 4, static_cast<uInt>(4 + data))));

    bytes.clear();
    bytes.reserve(total);
    bytes.insert(bytes.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
    unsigned char ihdr[13] = {};
    PutU32(ihdr, static_cast<std::uint32_t>(image.width));
    PutU32(ihdr + 4, static_cast<std::uint32_t>(image.height));
    static const unsigned char kColourType[5] = {0, 0, 4, 2, 6};  // by channels: grey, grey+alpha, RGB, RGBA
    ihdr[8] = image.type == ChannelType::U8 ? 8 : 16;
    ihdr[9] = kColourType[image.channels];
    AppendChunk(bytes, "IHDR", ihdr);
    for (const Stripe& part : parts) bytes.insert(bytes.end(), part.chunk.begin(), part.chunk.end());
    AppendChunk(bytes, "IEND", {});
    return {};
}

ImageResult DecodePng(std::span<const unsigned char> bytes, const std::string& shown) {
    std::string why;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return ReadFailure(shown, "there is not enough memory to open it");
    }
    struct Destroy {
        png_structp* png;
        png_infop* info;
        ~Destroy() { png_destroy_read_struct(png, info, nullptr); }
    } destroy{&png, &info};
    Source source{bytes.data(), bytes.size()};
    png_set_read_fn(png, &source, ReadSource);
    SkipAncillary(png);
    png_set_chunk_malloc_max(png, 8u << 20);

    Header header;
    if (!ReadHeader(png, info, header)) return ReadFailure(shown, why);
    if (static_cast<double>(header.width) * static_cast<double>(header.height) > kMaxTexturePixels)
        return TooLargeFailure(shown, header.width, header.height);
    if (header.width == 0 || header.height == 0 || header.channels < 1 || header.channels > 4)
        return ReadFailure(shown, "it cannot be read as a PNG");
    const ChannelType type = header.depth == 16 ? ChannelType::U16 : ChannelType::U8;
    ImageResult result;
    std::vector<png_bytep> rows;
    try {
        result.image = Image::Make(header.width, header.height, static_cast<std::size_t>(header.channels), type,
                                   header.channels == 2 || header.channels == 4);
        rows.resize(header.height);
    } catch (const std::bad_alloc&) {
        return ReadFailure(shown, "out of memory for its pixels");
    }
    const std::size_t rowBytes = result.image.width * result.image.channels * BytesPerChannel(type);
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = reinterpret_cast<png_bytep>(result.image.data.data()) + y * rowBytes;
    if (!ReadRows(png, info, rows.data())) return ReadFailure(shown, why);
    return result;
}

}  // namespace kelvane::io
