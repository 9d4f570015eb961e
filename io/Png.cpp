#include "io/Png.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "core/Memory.h"
#include "core/PictureLimits.h"
#include "core/Parallel.h"
#include "core/Progress.h"
#include "io/ImageDetail.h"

namespace kelvane::io {
namespace {

constexpr std::size_t kStripeBytes = 256 * 1024;  // filtered bytes a stripe holds, about
constexpr std::size_t kWindow = 32768;            // deflate's window: what a zlib stripe is primed with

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

// The filters libpng tries on a picture: Sub, Average and Paeth need a
// pixel to the left, Up, Average and Paeth a row above.
unsigned TriedFilters(std::size_t width, std::size_t height) {
    unsigned tried = 0b11111;  // bit f: filter f (None, Sub, Up, Average, Paeth)
    if (height == 1) tried &= ~0b11100u;
    if (width == 1) tried &= ~0b11010u;
    return tried;
}

// The sum of the residuals' sizes as libpng's heuristic counts them: each
// byte read as a signed value, its magnitude (the lesser of v and 256 - v).
// Each loop here is plain enough for the compiler to run on vectors.
std::uint64_t Magnitudes(const std::uint8_t* v, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += std::min(v[i], static_cast<std::uint8_t>(-v[i]));
    return sum;
}

// Filter `type`'s residuals of bytes [begin, end) of a row, into `out`.
// `row` and `up` hold the row and the one above (zeros for the first) from
// byte `from` on: a pixel before `begin`, or the row's start. Paeth runs in
// 16 bits so its distances need no branches.
void Residuals(int type, const std::uint8_t* row, const std::uint8_t* up, std::size_t from, std::size_t begin,
               std::size_t end, std::size_t bpp, std::uint8_t* out) {
    const std::uint8_t* const r = row + (begin - from);
    const std::uint8_t* const u = up + (begin - from);
    const std::size_t n = end - begin;
    const std::size_t lead = std::min(n, begin >= bpp ? 0 : bpp - begin);  // bytes with no pixel to the left
    switch (type) {
    case 0:
        std::memcpy(out, r, n);
        break;
    case 1:
        for (std::size_t i = 0; i < lead; ++i) out[i] = r[i];
        for (std::size_t i = lead; i < n; ++i) out[i] = static_cast<std::uint8_t>(r[i] - r[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(r[i] - u[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(r[i] - (u[i] >> 1));
        for (std::size_t i = lead; i < n; ++i) out[i] = static_cast<std::uint8_t>(r[i] - ((r[i - bpp] + u[i]) >> 1));
        break;
    default:
        // No pixel to the left: Paeth predicts the one above.
        for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(r[i] - u[i]);
        for (std::size_t i = lead; i < n; ++i) {
            const std::int16_t a = r[i - bpp], b = u[i], c = u[i - bpp];
            const std::int16_t pa = static_cast<std::int16_t>(std::abs(b - c));
            const std::int16_t pb = static_cast<std::int16_t>(std::abs(a - c));
            const std::int16_t pc = static_cast<std::int16_t>(std::abs(a + b - 2 * c));
            const std::int16_t bOrC = pb <= pc ? b : c;
            const std::int16_t predicted = pa <= pb && pa <= pc ? a : bOrC;
            out[i] = static_cast<std::uint8_t>(r[i] - predicted);
        }
        break;
    }
}

// Writes `row` filtered (its type byte, then its bytes) to `out`, choosing
// the filter as libpng's adaptive writer does: the least sum of magnitudes,
// the first on a tie. `up` is the row above (zeros for the first);
// `candidates` has room for 4 rows.
void FilterRow(const std::uint8_t* row, const std::uint8_t* up, std::size_t n, std::size_t bpp, unsigned tried,
               std::uint8_t* candidates, std::uint8_t* out) {
    const std::uint8_t* best = row;
    int type = 0;
    std::uint64_t least = Magnitudes(row, n);
    for (std::size_t f = 1; f < 5; ++f) {
        if (!(tried >> f & 1)) continue;
        std::uint8_t* const filtered = candidates + (f - 1) * n;
        Residuals(static_cast<int>(f), row, up, 0, 0, n, bpp, filtered);
        const std::uint64_t sum = Magnitudes(filtered, n);
        if (sum < least) {
            least = sum;
            best = filtered;
            type = static_cast<int>(f);
        }
    }
    out[0] = static_cast<std::uint8_t>(type);
    std::memcpy(out + 1, best, n);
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
    // Bytes [from, end) of row y, the first at the pointer given, using
    // `room` (end - from bytes) where they have to be reordered.
    const std::uint8_t* Bytes(std::size_t y, std::size_t from, std::size_t end, std::uint8_t* room) const {
        const auto* at = reinterpret_cast<const std::uint8_t*>(image_.data.data()) + y * rowBytes_;
        if (image_.type == ChannelType::U8) return at + from;
        for (std::size_t i = from; i < end; ++i) room[i - from] = at[i ^ 1];  // each sample's bytes swapped
        return room;
    }

private:
    const Image& image_;
    std::size_t rowBytes_;
};

// The bit at `bit` (counted from the first byte's lowest bit, as deflate
// packs them).
inline bool BitAt(const unsigned char* bytes, std::size_t bit) { return bytes[bit / 8] >> (bit % 8) & 1; }

// Turns a whole raw deflate stream of `size` bytes into the middle of a
// longer one: its last block is marked as not the last, and an empty stored
// block after it brings the stream to a whole byte, as a full flush ends.
// zlib walks the blocks to find where the last one starts and where the
// stream ends. The new size, or 0 when the stream does not read back.
std::size_t Unfinish(unsigned char* stream, std::size_t size, std::size_t room) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    std::vector<unsigned char> scratch(1 << 16);
    z.next_in = stream;
    z.avail_in = static_cast<uInt>(size);
    // The first block starts at the first bit; its first bit says whether it is the last.
    std::size_t lastBlock = size > 0 && BitAt(stream, 0) ? 0 : SIZE_MAX, end = 0;
    for (;;) {
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(scratch.size());
        const int status = inflate(&z, Z_BLOCK);
        if (status != Z_OK) {
            inflateEnd(&z);
            return 0;
        }
        if (!(z.data_type & 128)) continue;  // stopped within a block, its output room full
        // At the end of a block: the bits taken in but not yet used follow it.
        const std::size_t at = z.total_in * 8 - static_cast<std::size_t>(z.data_type & 63);
        if (z.data_type & 64) {  // that was the last block
            end = at;
            break;
        }
        if (at < size * 8 && BitAt(stream, at)) lastBlock = at;
    }
    inflateEnd(&z);
    if (lastBlock == SIZE_MAX || (end + 7) / 8 > size || (end + 7) / 8 + 5 > room) return 0;
    stream[lastBlock / 8] &= static_cast<unsigned char>(~(1u << (lastBlock % 8)));
    // The stored block's three header bits are zeros: where the last byte
    // has room for them they join it, else they take a byte of their own.
    std::size_t length = (end + 7) / 8;
    if (end % 8 != 0) stream[length - 1] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
    if (end % 8 == 0 || end % 8 > 5) stream[length++] = 0;
    static const unsigned char kEmptyLength[4] = {0x00, 0x00, 0xff, 0xff};  // its length, 0, and the complement
    std::memcpy(stream + length, kEmptyLength, 4);
    return length + 4;
}

// Packs `in` with zlib at `level`, primed with the `primed` bytes before it,
// into `to` (of `room` bytes); ended with a full flush, or finished when
// `last`. The bytes written, or 0.
std::size_t ZlibPack(const std::uint8_t* in, std::size_t length, std::size_t primed, int level, bool last,
                     unsigned char* to, std::size_t room) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return 0;
    if (primed > 0) deflateSetDictionary(&z, in - primed, static_cast<uInt>(primed));
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = to;
    z.avail_out = static_cast<uInt>(room);
    const int status = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    const bool done = last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0 && z.avail_out > 0;
    const std::size_t written = room - z.avail_out;
    deflateEnd(&z);
    return done ? written : 0;
}

// This thread's compressor for a libdeflate level, kept for the next
// stripe: each is several hundred KiB of tables, whose fresh pages cost
// more to take than a small stripe takes to pack.
libdeflate_compressor* KeptCompressor(int level) {
    struct Kept {
        libdeflate_compressor* at[13] = {};
        ~Kept() {
            for (libdeflate_compressor* c : at) libdeflate_free_compressor(c);
        }
    };
    thread_local Kept kept;
    libdeflate_compressor*& c = kept.at[level];
    if (!c) c = libdeflate_alloc_compressor(level);
    return c;
}

// Packs `in` with libdeflate at `level` into `to` (of `room` bytes),
// as the middle of a stream unless `last`. The bytes written, or 0.
std::size_t FastPack(const std::uint8_t* in, std::size_t length, int level, bool last, unsigned char* to,
                     std::size_t room) {
    libdeflate_compressor* const compressor = KeptCompressor(level);
    if (!compressor || room < 16) return 0;
    const std::size_t packed = libdeflate_deflate_compress(compressor, in, length, to, room - 16);
    return packed > 0 && !last ? Unfinish(to, packed, room) : packed;
}

// Packs a stripe's `length` filtered bytes at `own`, the `primed` bytes
// before it there too, as stripe `stripe` of `stripes`.
void PackStripe(const std::uint8_t* own, std::size_t length, std::size_t primed, std::size_t stripe,
                std::size_t stripes, int level, Stripe& out) {
    out.length = length;
    out.adler = libdeflate_adler32(1, own, out.length);

    // Length and type, the zlib header in the first stripe; the checksum
    // and CRC after the data.
    const bool last = stripe + 1 == stripes;
    const std::size_t head = 8 + (stripe == 0 ? 2 : 0);
    const std::size_t space = std::max<std::size_t>(libdeflate_deflate_compress_bound(nullptr, out.length),
                                                   compressBound(static_cast<uLong>(out.length))) + 64;
    std::vector<unsigned char>& chunk = out.chunk;
    chunk.resize(head + space + 8);
    if (stripe == 0) ZlibHeader(level, chunk.data() + 8);
    std::size_t packed = FastPack(own, out.length, level, last, chunk.data() + head, space);
    // Flat runs and repeated patterns: zlib's longer searches (and the
    // window it is primed with) pack these smaller, at little cost since
    // its matches are long.
    if (level > 0 && packed * 3 < out.length) {
        std::vector<unsigned char> other(space);
        const std::size_t zlib = ZlibPack(own, out.length, primed, level, last, other.data(), space);
        if (zlib > 0 && zlib < packed) {
            std::memcpy(chunk.data() + head, other.data(), zlib);
            packed = zlib;
        }
    }
    if (packed == 0) {
        out.error = "the compressor failed";
        return;
    }
    const std::size_t data = head - 8 + packed + (last ? 4 : 0);
    chunk.resize(8 + data + 4);
    chunk.shrink_to_fit();
    PutU32(chunk.data(), static_cast<std::uint32_t>(data));
    std::memcpy(chunk.data() + 4, "IDAT", 4);
    if (!last) PutU32(chunk.data() + 8 + data, libdeflate_crc32(0, chunk.data() + 4, 4 + data));
}

void DeflateStripe(const Rows& rows, std::size_t height, std::size_t rowsPerStripe, std::size_t stripe,
                   std::size_t stripes, int level, Stripe& out) {
    const std::size_t n = rows.RowBytes(), bpp = rows.Bpp(), filtered = n + 1;
    const std::size_t first = stripe * rowsPerStripe, end = std::min(height, first + rowsPerStripe);
    // The rows before the stripe that zlib's window reaches are filtered
    // again here, so no stripe waits for another.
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
    PackStripe(buffer.data() + primeRows * filtered, (end - first) * filtered, std::min(kWindow, primeRows * filtered),
               stripe, stripes, level, out);
}

// Rows of more filtered bytes than this are cut into stripes of their own
// bytes, so that a picture of a few long rows is filtered and packed on
// every core, a stripe at a time, instead of row by row.
constexpr std::size_t kLongRowBytes = 4 * kStripeBytes;

// Room for a piece of a long row (at most a stripe and the pixel before
// it), of the row above, and of their residuals; kept by each thread.
struct PieceRoom {
    static constexpr std::size_t kBytes = kStripeBytes + 8;
    std::vector<std::uint8_t> row = std::vector<std::uint8_t>(kBytes), up = row, out = row, zeros = row;
};
PieceRoom& ThreadPieceRoom() {
    thread_local PieceRoom room;
    return room;
}

// The filter of each long row, chosen as FilterRow chooses, from the sums
// of magnitudes of pieces of the rows taken on every core: no row is held
// filtered five ways.
std::vector<std::uint8_t> LongRowFilters(const Rows& rows, std::size_t height, unsigned tried) {
    const std::size_t n = rows.RowBytes(), bpp = rows.Bpp(), pieces = (n + kStripeBytes - 1) / kStripeBytes;
    std::vector<std::array<std::uint64_t, 5>> sums(height * pieces);
    ParallelFor(sums.size(), 0, [&](std::size_t k) {
        const std::size_t y = k / pieces, begin = k % pieces * kStripeBytes, end = std::min(n, begin + kStripeBytes);
        const std::size_t from = begin - std::min(begin, bpp);
        PieceRoom& room = ThreadPieceRoom();
        const std::uint8_t* row = rows.Bytes(y, from, end, room.row.data());
        const std::uint8_t* up = y == 0 ? room.zeros.data() : rows.Bytes(y - 1, from, end, room.up.data());
        sums[k][0] = Magnitudes(row + (begin - from), end - begin);
        for (std::size_t f = 1; f < 5; ++f) {
            if (!(tried >> f & 1)) continue;
            Residuals(static_cast<int>(f), row, up, from, begin, end, bpp, room.out.data());
            sums[k][f] = Magnitudes(room.out.data(), end - begin);
        }
    });
    std::vector<std::uint8_t> types(height);
    for (std::size_t y = 0; y < height; ++y) {
        std::array<std::uint64_t, 5> sum{};
        for (std::size_t p = 0; p < pieces; ++p)
            for (std::size_t f = 0; f < 5; ++f) sum[f] += sums[y * pieces + p][f];
        for (std::size_t f = 1; f < 5; ++f)
            if (tried >> f & 1 && sum[f] < sum[types[y]]) types[y] = static_cast<std::uint8_t>(f);
    }
    return types;
}

// Bytes [begin, end) of the filtered rows (each its filter's type byte,
// then its residuals) into `out`, a piece of a row at a time.
void FillFiltered(const Rows& rows, const std::vector<std::uint8_t>& types, std::size_t begin, std::size_t end,
                  std::uint8_t* out) {
    const std::size_t n = rows.RowBytes(), bpp = rows.Bpp(), filtered = n + 1;
    PieceRoom& room = ThreadPieceRoom();
    for (std::size_t at = begin; at < end;) {
        const std::size_t y = at / filtered, b = at % filtered;
        if (b == 0) {
            *out++ = types[y];
            ++at;
            continue;
        }
        const std::size_t first = b - 1, last = std::min({n, first + kStripeBytes, first + (end - at)});
        const std::size_t from = first - std::min(first, bpp);
        const std::uint8_t* row = rows.Bytes(y, from, last, room.row.data());
        const std::uint8_t* up = y == 0 ? room.zeros.data() : rows.Bytes(y - 1, from, last, room.up.data());
        Residuals(types[y], row, up, from, first, last, bpp, out);
        out += last - first;
        at += last - first;
    }
}

// Stripe `stripe` of long rows: bytes from stripe x kStripeBytes of the
// `total` filtered, with the window before them for zlib to be primed with.
void DeflateLongStripe(const Rows& rows, const std::vector<std::uint8_t>& types, std::size_t total,
                       std::size_t stripe, std::size_t stripes, int level, Stripe& out) {
    const std::size_t begin = stripe * kStripeBytes, end = std::min(total, begin + kStripeBytes);
    const std::size_t primed = std::min(begin, kWindow);
    std::vector<std::uint8_t> buffer(primed + (end - begin));
    FillFiltered(rows, types, begin - primed, end, buffer.data());
    PackStripe(buffer.data() + primed, end - begin, primed, stripe, stripes, level, out);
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
    if (ExceedsPixels(header.width, header.height, kMaxPicturePixels)) return true;
    png_set_expand(png);  // palette to RGB, 1, 2 and 4-bit grey to 8, transparency to alpha
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header.depth = png_get_bit_depth(png, info);
    header.channels = png_get_channels(png, info);
    return true;
}

// Row by row, as png_read_image reads them, telling `done` after each row
// (an interlaced picture's passes each count for their share of the rows).
void ReadEachRow(png_structp png, png_bytepp rows, png_uint_32 height,
                 const std::function<void(std::size_t rowsDone)>& done) {
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, rows[y], nullptr);
            if (done) done(static_cast<std::size_t>((static_cast<std::uint64_t>(pass) * height + y + 1) / static_cast<std::uint64_t>(passes)));
        }
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows, png_uint_32 height,
              const std::function<void(std::size_t rowsDone)>& done) {
    if (setjmp(png_jmpbuf(png))) return false;
    ReadEachRow(png, rows, height, done);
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

// ---- reading whole ----

inline std::uint32_t GetU32(const unsigned char* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// Undoes row filters in place over bytes [begin, end) of a row of `Bpp`-byte
// pixels, `begin` and `end` whole pixels in, once the bytes before `begin`
// are undone: `row` holds the row as filtered, `up` the row above as it
// was, null for the first (whose row above is zeros: Up then leaves the
// bytes, Paeth predicts the pixel to the left, as Sub does). The filters
// that look left go pixel by pixel, each pixel's bytes in a few moves, so
// that short rows cost little more than their bytes.
template <std::size_t Bpp>
inline void UnfilterAs(std::uint8_t type, std::uint8_t* row, const std::uint8_t* up, std::size_t begin,
                       std::size_t end) {
    constexpr std::size_t bpp = Bpp;
    const std::size_t lead = begin == 0 ? bpp : begin;  // the bytes before it have no pixel to the left
    if (!up) {
        if (type == 3) {
            for (std::size_t x = lead; x < end; x += bpp)
                for (std::size_t k = 0; k < bpp; ++k)
                    row[x + k] = static_cast<std::uint8_t>(row[x + k] + (row[x + k - bpp] >> 1));
            return;
        }
        if (type == 2) return;
        if (type == 4) type = 1;
    }
    switch (type) {
    case 1:
        for (std::size_t x = lead; x < end; x += bpp)
            for (std::size_t k = 0; k < bpp; ++k) row[x + k] = static_cast<std::uint8_t>(row[x + k] + row[x + k - bpp]);
        break;
    case 2:
        for (std::size_t i = begin; i < end; ++i) row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
        break;
    case 3:
        for (std::size_t i = begin; i < lead; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (up[i] >> 1));
        for (std::size_t x = lead; x < end; x += bpp)
            for (std::size_t k = 0; k < bpp; ++k)
                row[x + k] = static_cast<std::uint8_t>(row[x + k] + ((row[x + k - bpp] + up[x + k]) >> 1));
        break;
    case 4:
        for (std::size_t i = begin; i < lead; ++i) row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
        for (std::size_t x = lead; x < end; x += bpp)
            for (std::size_t k = 0; k < bpp; ++k) {
                const std::size_t i = x + k;
                const int a = row[i - bpp], b = up[i], c = up[i - bpp];
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                // Selections, not branches: noisy rows would mispredict them byte by byte.
                const int bOrC = pb <= pc ? b : c;
                row[i] = static_cast<std::uint8_t>(row[i] + ((pa <= pb) & (pa <= pc) ? a : bOrC));
            }
        break;
    default:
        break;
    }
}

// Calls fn(std::integral_constant<std::size_t, bpp>{}) for a pixel of
// `bpp` bytes: 1, 2, 3, 4, 6 or 8 (1 to 4 channels of 8 or 16 bits).
template <class Fn>
void WithPixelBytes(std::size_t bpp, Fn&& fn) {
    switch (bpp) {
    case 1: return fn(std::integral_constant<std::size_t, 1>{});
    case 2: return fn(std::integral_constant<std::size_t, 2>{});
    case 3: return fn(std::integral_constant<std::size_t, 3>{});
    case 4: return fn(std::integral_constant<std::size_t, 4>{});
    case 6: return fn(std::integral_constant<std::size_t, 6>{});
    default: return fn(std::integral_constant<std::size_t, 8>{});
    }
}

// Bytes [begin, end) of an unfiltered row into the picture, 16-bit samples
// from big-endian to the machine's order.
inline void PutRow(const std::uint8_t* from, std::uint8_t* to, std::size_t begin, std::size_t end, int depth) {
    if (depth == 8) {
        std::memcpy(to + begin, from + begin, end - begin);
        return;
    }
    for (std::size_t i = begin; i < end; i += 2) {
        to[i] = from[i + 1];
        to[i + 1] = from[i];
    }
}

// Filtered rows from this many bytes are unfiltered on several cores.
constexpr std::size_t kBandedBytes = std::size_t{4} << 20;

// The threads for a pass over `bytes` of short rows: one for each
// kBandedBytes. Each thread takes address space for its stack and its own
// heap, and the decoder grants a picture room in proportion to its pixels,
// which for a column of a million pixels is not room for fifteen.
unsigned ShortRowThreads(std::size_t bytes) {
    return static_cast<unsigned>(std::clamp<std::size_t>(bytes / kBandedBytes, 1, ParallelThreads()));
}
// The fewest bytes of a row a band takes.
constexpr std::size_t kLeastBandBytes = 1024;

// Whether every row's filter is one of PNG's five; a thread for each kBandedBytes of rows.
bool FiltersKnown(const std::uint8_t* filtered, std::size_t height, std::size_t rowBytes) {
    std::atomic<bool> known = true;
    ParallelChunks(static_cast<long long>(height), [&](long long first, long long end) {
        bool all = true;
        for (auto y = static_cast<std::size_t>(first); y < static_cast<std::size_t>(end); ++y)
            all &= filtered[y * (rowBytes + 1)] <= 4;
        if (!all) known.store(false, std::memory_order_relaxed);
    }, static_cast<long long>(std::max<std::size_t>(1, kBandedBytes / (rowBytes + 1))));
    return known.load(std::memory_order_relaxed);
}

// Rows [first, end) of `Bpp`-byte pixels unfiltered in place and put in the
// picture, the row above `first` already unfiltered (or none).
template <std::size_t Bpp>
void UnfilterRun(std::uint8_t* filtered, std::uint8_t* picture, std::size_t first, std::size_t end,
                 std::size_t rowBytes, int depth) {
    const std::size_t stride = rowBytes + 1;
    if (rowBytes == Bpp) {
        // A row of one pixel has none to its left: Sub leaves it, Average
        // adds half the pixel above, Up and Paeth the pixel above (zeros
        // above the first row). The pixel above is kept at hand, and the
        // filter taken from tables, not branches, as a column's filters
        // change from row to row.
        static constexpr std::uint8_t kMask[5] = {0, 0, 0xff, 0xff, 0xff}, kShift[5] = {0, 0, 0, 1, 0};
        const std::size_t swap = depth == 16 ? 1 : 0;  // a 16-bit sample's bytes trade places
        std::array<std::uint8_t, Bpp> above{};
        if (first > 0)
            for (std::size_t i = 0; i < Bpp; ++i) above[i] = picture[(first - 1) * Bpp + (i ^ swap)];
        for (std::size_t y = first; y < end; ++y) {
            const std::uint8_t* const row = filtered + y * stride;
            const unsigned mask = kMask[row[0]], shift = kShift[row[0]];
            std::uint8_t* const to = picture + y * Bpp;
            for (std::size_t i = 0; i < Bpp; ++i) {
                above[i] = static_cast<std::uint8_t>(row[1 + i] + ((above[i] >> shift) & mask));
                to[i ^ swap] = above[i];
            }
        }
        return;
    }
    for (std::size_t y = first; y < end; ++y) {
        std::uint8_t* const row = filtered + y * stride + 1;
        UnfilterAs<Bpp>(row[-1], row, y == 0 ? nullptr : row - stride, 0, rowBytes);
        PutRow(row, picture + y * rowBytes, 0, rowBytes, depth);
    }
}

// Runs of short rows are split into pieces of at most this many rows, and
// of at most a hundredth of the picture, to say how far they are.
constexpr std::size_t kToldRows = std::size_t{1} << 16;
// Runs of short rows sought per core, so that runs of unequal length share out.
constexpr std::size_t kRunsPerThread = 4;

// Unfilters rows too short to share out in bands of columns, and puts them
// in the picture. A row filtered None or Sub does not look at the row
// above, so it starts a run of rows that needs none before it: the rows are
// cut into chunks, a run taken from each chunk's first such row to the next
// chunk's, and the runs shared out over the cores. Rows that all look above
// (a smooth column, filtered Up throughout) make one run.
void UnfilterShortRows(std::uint8_t* filtered, std::uint8_t* picture, std::size_t height, std::size_t rowBytes,
                       std::size_t bpp, int depth, const std::function<void(std::size_t rowsDone)>& rows) {
    const std::size_t stride = rowBytes + 1;
    const unsigned threads = ShortRowThreads(height * stride);
    const std::size_t chunks = threads == 1 ? 1 : std::min<std::size_t>(height, threads * kRunsPerThread);
    // Where each chunk's run starts; a chunk without such a row starts
    // where the next one does, its rows taken by the run before it.
    std::vector<std::size_t> starts(chunks + 1, height);
    ParallelFor(chunks, threads, [&](std::size_t k) {
        for (std::size_t y = height * k / chunks; y < height * (k + 1) / chunks; ++y)
            if (y == 0 || filtered[y * stride] <= 1) {
                starts[k] = y;
                break;
            }
    });
    for (std::size_t k = chunks; k-- > 0;) starts[k] = std::min(starts[k], starts[k + 1]);
    const RowsFn tell = !rows ? RowsFn{} : [&](const RowProgress& progress) {
        rows(progress.done);
        return true;
    };
    SharedRows done(tell, rowBytes / bpp, height);
    const std::size_t piece = std::clamp<std::size_t>(height / 100, 1, kToldRows);
    ParallelFor(chunks, threads, [&](std::size_t k) {
        for (std::size_t first = starts[k]; first < starts[k + 1]; first += piece) {
            const std::size_t end = std::min(starts[k + 1], first + piece);
            WithPixelBytes(bpp, [&](auto pixel) { UnfilterRun<pixel()>(filtered, picture, first, end, rowBytes, depth); });
            done.Add(end - first);
        }
    });
    // The rows told last may have been told while others were still at work.
    if (rows) rows(height);
}

// Unfilters the inflated rows in place and puts them in the picture. A row
// depends on the one above and on the bytes to its left, so a large picture
// of long rows is cut into bands of columns, one to a core, each band
// taking the rows in order as soon as the band to its left has done the
// same row: a pipeline across the cores that gives the same bytes as one
// pass. Shorter rows go in runs (UnfilterShortRows).
// The band on the right, the last to finish each row, tells `rows` of it.
void UnfilterRows(std::uint8_t* filtered, std::uint8_t* picture, std::size_t height, std::size_t rowBytes,
                  std::size_t bpp, int depth, const std::function<void(std::size_t rowsDone)>& rows) {
    if (rowBytes < 2 * kLeastBandBytes) return UnfilterShortRows(filtered, picture, height, rowBytes, bpp, depth, rows);
    const std::size_t pixels = rowBytes / bpp;
    const std::size_t bands = height * (rowBytes + 1) < kBandedBytes
                                  ? 1
                                  : std::min<std::size_t>(ParallelThreads(), rowBytes / kLeastBandBytes);
    std::vector<std::atomic<std::size_t>> rowsDone(bands);
    // Bands claim their index in order, so the band each one waits for is
    // already at work on another thread (or is done).
    ParallelFor(bands, static_cast<unsigned>(bands), [&](std::size_t band) {
        const std::size_t begin = pixels * band / bands * bpp, end = pixels * (band + 1) / bands * bpp;
        WithPixelBytes(bpp, [&](auto pixel) {
            const std::uint8_t* up = nullptr;
            for (std::size_t y = 0; y < height; ++y) {
                if (band > 0)
                    while (rowsDone[band - 1].load(std::memory_order_acquire) <= y) std::this_thread::yield();
                std::uint8_t* row = filtered + y * (rowBytes + 1);
                UnfilterAs<pixel()>(row[0], row + 1, up, begin, end);
                up = row + 1;
                PutRow(up, picture + y * rowBytes, begin, end, depth);
                rowsDone[band].store(y + 1, std::memory_order_release);
                if (rows && band + 1 == bands) rows(y + 1);
            }
        });
    });
}

// The most filtered bytes read whole: beyond it libpng reads row by row,
// without a second copy of the picture.
constexpr std::size_t kMostWholeBytes = std::size_t{512} << 20;

// Filtered rows up to this size are inflated into memory each thread keeps
// for its next picture: a decoder reads picture after picture, and fresh
// pages cost about as much as inflating a small one. Larger ones take
// fresh memory, given back once the picture is read.
constexpr std::size_t kKeptFilteredBytes = std::size_t{32} << 20;

// Room for `bytes` of filtered rows: the thread's kept memory, or `fresh`.
// The inflate fills it whole, so nothing of an earlier picture is left.
std::span<std::uint8_t> FilteredRoom(std::size_t bytes, ZeroedBuffer<std::uint8_t>& fresh) {
    if (bytes > kKeptFilteredBytes) {
        fresh.resize(bytes);
        return {fresh.data(), bytes};
    }
    thread_local std::vector<std::uint8_t> kept;
    if (kept.size() < bytes) kept.resize(bytes);
    return {kept.data(), bytes};
}

// Filtered rows of at least this many bytes tell how far their inflate has
// come: libdeflate fills them in one call, most of the read.
constexpr std::size_t kWatchedBytes = std::size_t{16} << 20;

// The share of the rows told once the inflate is done; the unfilter tells the rest.
constexpr std::size_t kInflateShare = 3, kInflateParts = 4;

// Tells the rows libdeflate has inflated, as their share of kInflateShare,
// every 20 ms from a thread of its own while it fills the filtered rows in
// one call (until destroyed). Each row's filter byte is marked first with a
// value no filter has; the inflate writes the rows in order, so the first
// row still marked is the first not yet inflated. The marks are read as the
// inflate writes over them: a byte is either the mark or its row's filter.
class InflateWatch {
public:
    InflateWatch(std::uint8_t* filtered, std::size_t height, std::size_t stride,
                 const std::function<void(std::size_t rowsDone)>& rows)
        : filtered_(filtered), height_(height), stride_(stride), rows_(rows) {
        for (std::size_t y = 0; y < height; ++y) filtered[y * stride] = kNotInflated;
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!woken_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; }))
                rows_(Inflated() * kInflateShare / kInflateParts);
        });
    }
    ~InflateWatch() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        woken_.notify_one();
        thread_.join();
    }
    InflateWatch(const InflateWatch&) = delete;
    InflateWatch& operator=(const InflateWatch&) = delete;

private:
    static constexpr std::uint8_t kNotInflated = 0xFF;

    // The first row still marked, found by halving.
    std::size_t Inflated() const {
        std::size_t low = 0, high = height_;
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (std::atomic_ref(filtered_[mid * stride_]).load(std::memory_order_relaxed) == kNotInflated) high = mid;
            else low = mid + 1;
        }
        return low;
    }

    std::uint8_t* filtered_;
    std::size_t height_, stride_;
    const std::function<void(std::size_t rowsDone)>& rows_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    std::thread thread_;
};

// Reads long rows (of more than kLongRowBytes filtered) in no more memory
// than the picture's: zlib inflates the pixel data chunk by chunk straight
// into the picture's rows, each row's filter type set aside, and the rows
// are unfiltered there. Nothing when the data is amiss.
std::optional<ImageResult> DecodeLongRows(const std::vector<std::span<const unsigned char>>& pieces, std::size_t width,
                                          std::size_t height, std::size_t channels, int depth,
                                          const std::function<void(const Image&)>& made,
                                          const std::function<void(std::size_t rowsDone)>& rows) {
    const std::size_t bpp = channels * static_cast<std::size_t>(depth / 8), rowBytes = width * bpp;
    ImageResult result;
    std::vector<std::uint8_t> types(height);
    try {
        result.image = Image::Make(width, height, channels, depth == 16 ? ChannelType::U16 : ChannelType::U8,
                                   channels == 2 || channels == 4);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (made) made(result.image);
    auto* const picture = reinterpret_cast<std::uint8_t*>(result.image.data.data());
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    std::size_t next = 0;
    // Fills `to` from the stream; false when it ends before or is amiss.
    auto inflateInto = [&](std::uint8_t* to, std::size_t length) {
        z.next_out = to;
        z.avail_out = static_cast<uInt>(length);
        while (z.avail_out > 0) {
            if (z.avail_in == 0 && next < pieces.size()) {
                z.next_in = const_cast<Bytef*>(pieces[next].data());
                z.avail_in = static_cast<uInt>(pieces[next++].size());
            }
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status == Z_STREAM_END) return z.avail_out == 0;
            if (status != Z_OK) return false;
        }
        return true;
    };
    bool whole = true;
    for (std::size_t y = 0; y < height && whole; ++y)
        whole = inflateInto(&types[y], 1) && types[y] <= 4 && inflateInto(picture + y * rowBytes, rowBytes);
    // The stream must end, its checksum matched, exactly where the rows do.
    std::uint8_t past = 0;
    z.next_out = &past;
    z.avail_out = 1;
    while (whole && z.avail_in == 0 && next < pieces.size()) {
        z.next_in = const_cast<Bytef*>(pieces[next].data());
        z.avail_in = static_cast<uInt>(pieces[next++].size());
    }
    whole = whole && inflate(&z, Z_NO_FLUSH) == Z_STREAM_END && z.avail_out == 1;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    WithPixelBytes(bpp, [&](auto pixel) {
        for (std::size_t y = 0; y < height; ++y) {
            std::uint8_t* const row = picture + y * rowBytes;
            UnfilterAs<pixel()>(types[y], row, y == 0 ? nullptr : row - rowBytes, 0, rowBytes);
            if (rows && depth == 8) rows(y + 1);
        }
    });
    // 16-bit samples from big-endian to the machine's order, once no row needs the one above as it was.
    if (depth == 16)
        for (std::size_t y = 0; y < height; ++y) {
            std::uint8_t* const row = picture + y * rowBytes;
            for (std::size_t i = 0; i < rowBytes; i += 2) std::swap(row[i], row[i + 1]);
            if (rows) rows(y + 1);
        }
    return result;
}

// Reads the plain kinds of PNG (8 or 16 bits, grey, grey and alpha, RGB or
// RGBA, not interlaced, no palette or transparency chunk) with the pixel
// data inflated in one pass by libdeflate, two to three times as fast as
// zlib row by row. Nothing when the file is of another kind or anything in
// it is amiss: libpng then reads it, and gives the reason if there is one.
std::optional<ImageResult> DecodeWhole(std::span<const unsigned char> bytes,
                                       const std::function<void(const Image&)>& made,
                                       const std::function<void(std::size_t rowsDone)>& rows) {
    // The signature, then IHDR first: 13 bytes of data.
    if (bytes.size() < 8 + 25 || GetU32(bytes.data() + 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const unsigned char* ihdr = bytes.data() + 16;
    const std::uint32_t width = GetU32(ihdr), height = GetU32(ihdr + 4);
    const int depth = ihdr[8], colour = ihdr[9];
    static const int kChannels[7] = {1, 0, 3, 0, 2, 0, 4};  // by colour type
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu || (depth != 8 && depth != 16) ||
        colour > 6 || kChannels[colour] == 0 || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0)
        return std::nullopt;
    if (libdeflate_crc32(0, bytes.data() + 12, 17) != GetU32(bytes.data() + 29)) return std::nullopt;
    if (ExceedsPixels(width, height, kMaxPicturePixels)) return std::nullopt;
    const std::size_t channels = static_cast<std::size_t>(kChannels[colour]);
    const std::size_t bpp = channels * static_cast<std::size_t>(depth / 8);
    const std::size_t rowBytes = width * bpp, filteredBytes = height * (rowBytes + 1);
    if (filteredBytes > kMostWholeBytes) return std::nullopt;

    // The pixel data, from one IDAT chunk or joined from several; every
    // critical chunk's CRC checked, as libpng does. The buffers are fresh
    // zeroed memory from the system (core/Memory.h): no pass of zeros, as a
    // vector's would make.
    std::vector<std::span<const unsigned char>> pieces;
    std::size_t packedBytes = 0;
    bool ended = false, dataDone = false;
    for (std::size_t at = 33; !ended;) {
        if (bytes.size() - at < 12) return std::nullopt;
        const std::uint32_t length = GetU32(bytes.data() + at);
        if (length > 0x7fffffffu || bytes.size() - at - 12 < length) return std::nullopt;
        const unsigned char* type = bytes.data() + at + 4;
        const unsigned char* data = type + 4;
        const bool critical = !(type[0] & 0x20);
        if (critical && libdeflate_crc32(0, type, 4 + length) != GetU32(data + length)) return std::nullopt;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (dataDone) return std::nullopt;
            pieces.push_back({data, length});
            packedBytes += length;
        } else {
            dataDone = !pieces.empty();
            if (std::memcmp(type, "IEND", 4) == 0) ended = true;
            // A palette, a transparency chunk or a critical chunk unknown here: libpng's to read.
            else if (critical || std::memcmp(type, "tRNS", 4) == 0) return std::nullopt;
        }
        at += 12 + length;
    }
    if (pieces.empty()) return std::nullopt;
    if (rowBytes + 1 > kLongRowBytes) return DecodeLongRows(pieces, width, height, channels, depth, made, rows);

    // Joined pixel data smaller than the picture is joined in the picture's
    // own memory, which the unfilter overwrites only once it is inflated.
    const bool joinedInPicture = pieces.size() > 1 && packedBytes <= rowBytes * height;
    ZeroedBuffer<std::uint8_t> joined, fresh;
    std::span<std::uint8_t> filtered;
    ImageResult result;
    try {
        if (pieces.size() > 1 && !joinedInPicture) joined.resize(packedBytes);
        filtered = FilteredRoom(filteredBytes, fresh);
        result.image = Image::Make(width, height, channels, depth == 16 ? ChannelType::U16 : ChannelType::U8,
                                   channels == 2 || channels == 4);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (made) made(result.image);
    // The inflate, the unfilter and the join below write their buffers on
    // one core: the buffers take their pages on every core first.
    FaultInParallel(joined.data(), joined.size());
    FaultInParallel(fresh.data(), fresh.size());
    FaultInParallel(result.image.data.data(), result.image.data.size());
    std::span<const unsigned char> packed = pieces.front();
    if (pieces.size() > 1) {
        auto* const into = joinedInPicture ? reinterpret_cast<std::uint8_t*>(result.image.data.data()) : joined.data();
        std::vector<std::size_t> starts(pieces.size());
        for (std::size_t k = 1; k < pieces.size(); ++k) starts[k] = starts[k - 1] + pieces[k - 1].size();
        ParallelChunks(static_cast<long long>(pieces.size()), [&](long long first, long long end) {
            for (auto k = static_cast<std::size_t>(first); k < static_cast<std::size_t>(end); ++k)
                std::memcpy(into + starts[k], pieces[k].data(), pieces[k].size());
        }, 64);
        packed = {into, packedBytes};
    }
    struct Decompressor {
        libdeflate_decompressor* d;
        ~Decompressor() { libdeflate_free_decompressor(d); }
    } decompressor{libdeflate_alloc_decompressor()};
    // A large picture's rows are told as they inflate, then as they unfilter.
    const bool watched = rows && filteredBytes >= kWatchedBytes;
    // The stream must fill the rows exactly and its checksum match.
    if (!decompressor.d) return std::nullopt;
    {
        std::optional<InflateWatch> watch;
        if (watched) watch.emplace(filtered.data(), height, rowBytes + 1, rows);
        if (libdeflate_zlib_decompress(decompressor.d, packed.data(), packed.size(), filtered.data(), filtered.size(),
                                       nullptr) != LIBDEFLATE_SUCCESS)
            return std::nullopt;
    }
    if (!FiltersKnown(filtered.data(), height, rowBytes)) return std::nullopt;
    const std::size_t inflated = height * kInflateShare / kInflateParts;
    const std::function<void(std::size_t)> unfiltered = [&](std::size_t done) {
        rows(inflated + done * (height - inflated) / height);
    };
    UnfilterRows(filtered.data(), reinterpret_cast<std::uint8_t*>(result.image.data.data()), height, rowBytes, bpp,
                 depth, watched ? unfiltered : rows);
    return result;
}

}  // namespace

bool IsPng(std::span<const unsigned char> head) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return head.size() >= 8 && std::memcmp(head.data(), signature, 8) == 0;
}

std::string EncodePng(const Image& image, int level, std::vector<unsigned char>& bytes, const RowsFn& rows) {
    if (image.type != ChannelType::U8 && image.type != ChannelType::U16) return "a PNG holds 8 or 16 bits";
    if (image.Empty() || image.channels > 4) return "there is no picture";
    const Rows picture(image);
    const std::size_t filtered = picture.RowBytes() + 1;
    std::vector<Stripe> parts;
    // Each thread takes the next stripe: the same stripes whatever the number of threads.
    SharedRows done(rows, image.width, image.height);
    if (filtered > kLongRowBytes) {
        // A row is told done with the stripe that holds its last byte.
        const std::vector<std::uint8_t> types =
            LongRowFilters(picture, image.height, TriedFilters(image.width, image.height));
        const std::size_t total = image.height * filtered;
        parts.resize((total + kStripeBytes - 1) / kStripeBytes);
        ParallelFor(parts.size(), 0, [&](std::size_t s) {
            if (done.Stopped()) return;
            DeflateLongStripe(picture, types, total, s, parts.size(), level, parts[s]);
            done.Add(std::min(total, (s + 1) * kStripeBytes) / filtered - s * kStripeBytes / filtered);
        });
    } else {
        const std::size_t rowsPerStripe = std::max<std::size_t>(1, (kStripeBytes + filtered - 1) / filtered);
        parts.resize((image.height + rowsPerStripe - 1) / rowsPerStripe);
        ParallelFor(parts.size(), 0, [&](std::size_t s) {
            if (done.Stopped()) return;
            DeflateStripe(picture, image.height, rowsPerStripe, s, parts.size(), level, parts[s]);
            done.Add(std::min(image.height, (s + 1) * rowsPerStripe) - s * rowsPerStripe);
        });
    }
    if (done.Stopped()) return std::string(kWritingStopped);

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
    // The file's bytes are written on every core, into pages made on every core.
    FaultInParallel(bytes.data(), total);
    bytes.insert(bytes.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
    unsigned char ihdr[13] = {};
    PutU32(ihdr, static_cast<std::uint32_t>(image.width));
    PutU32(ihdr + 4, static_cast<std::uint32_t>(image.height));
    static const unsigned char kColourType[5] = {0, 0, 4, 2, 6};  // by channels: grey, grey+alpha, RGB, RGBA
    ihdr[8] = image.type == ChannelType::U8 ? 8 : 16;
    ihdr[9] = kColourType[image.channels];
    AppendChunk(bytes, "IHDR", ihdr);
    std::vector<std::size_t> starts(parts.size(), bytes.size());
    for (std::size_t k = 1; k < parts.size(); ++k) starts[k] = starts[k - 1] + parts[k - 1].chunk.size();
    bytes.resize(total - 12);
    ParallelFor(parts.size(), 0, [&](std::size_t k) {
        std::memcpy(bytes.data() + starts[k], parts[k].chunk.data(), parts[k].chunk.size());
    });
    AppendChunk(bytes, "IEND", {});
    return {};
}

ImageResult DecodePng(std::span<const unsigned char> bytes, const std::string& shown,
                      const std::function<void(const Image&)>& made,
                      const std::function<void(std::size_t rowsDone)>& rowsDone) {
    if (std::optional<ImageResult> whole = DecodeWhole(bytes, made, rowsDone)) return std::move(*whole);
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
    if (ExceedsPixels(header.width, header.height, kMaxPicturePixels))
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
    if (made) made(result.image);
    const std::size_t rowBytes = result.image.width * result.image.channels * BytesPerChannel(type);
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = reinterpret_cast<png_bytep>(result.image.data.data()) + y * rowBytes;
    if (!ReadRows(png, info, rows.data(), header.height, rowsDone)) return ReadFailure(shown, why);
    return result;
}

}  // namespace kelvane::io
