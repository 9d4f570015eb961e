// PNG written on every core and read without the picture library: every
// sample comes back from our reader, from libpng's own and from the other
// programs that read PNG; the rows are filtered as libpng's writer filters
// them, and the file is as small as libpng's at the same level.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Parallel.h"
#include "io/Image.h"
#include "tests/support/Libpng.h"
#include "tests/support/Shell.h"
#include "io/Png.h"

namespace kelvane::io {
namespace {

namespace fs = std::filesystem;

using test::HaveTool;
using test::LibpngColourType;
using test::LibpngWrite;
using test::LibpngWriterInto;
using test::Quoted;
using test::Shell;

std::vector<unsigned char> Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A texture of smooth gradients with a little noise, as photographs have, so
// that every filter wins some rows; `noise` 0 gives flat runs too.
Image Texture(std::size_t width, std::size_t height, std::size_t channels, ChannelType type, unsigned noise = 7) {
    Image image = Image::Make(width, height, channels, type, channels == 2 || channels == 4);
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    const unsigned top = type == ChannelType::U8 ? 255 : 65535;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t i = (y * width + x) * channels + c;
                const unsigned smooth = static_cast<unsigned>((x * (3 + c) + y * (5 + 2 * c)) * top / (8 * (width + height)));
                const unsigned v = (smooth + (noise ? (next() >> 16) % noise * (top / 255) : 0)) % (top + 1);
                if (type == ChannelType::U8)
                    image.As<std::uint8_t>()[i] = static_cast<std::uint8_t>(v);
                else
                    image.As<std::uint16_t>()[i] = static_cast<std::uint16_t>(v);
            }
    return image;
}

// libpng's own reader, samples as stored (16 bits swapped to this machine's order).
struct Decoded {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = -1;
    std::vector<unsigned char> samples;
};

// The read itself, apart from the file: libpng's errors jump back here.
bool LibpngReadFrom(std::FILE* file, Decoded& decoded, int transforms = PNG_TRANSFORM_SWAP_ENDIAN) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_png(png, info, transforms, nullptr);
    decoded.width = png_get_image_width(png, info);
    decoded.height = png_get_image_height(png, info);
    decoded.depth = png_get_bit_depth(png, info);
    decoded.colourType = png_get_color_type(png, info);
    const png_bytepp rows = png_get_rows(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    for (png_uint_32 y = 0; y < decoded.height; ++y) decoded.samples.insert(decoded.samples.end(), rows[y], rows[y] + rowBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Decoded LibpngRead(const fs::path& path, int transforms = PNG_TRANSFORM_SWAP_ENDIAN) {
    Decoded decoded;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return decoded;
    if (!LibpngReadFrom(file, decoded, transforms)) decoded = Decoded{};
    std::fclose(file);
    return decoded;
}

// The filtered rows a PNG holds: its IDAT chunks joined and inflated.
std::vector<unsigned char> FilteredRows(const std::vector<unsigned char>& png, std::size_t rawSize) {
    std::vector<unsigned char> stream;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 | std::size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) stream.insert(stream.end(), &png[at + 8], &png[at + 8] + length);
        at += 12 + length;
    }
    std::vector<unsigned char> rows(rawSize);
    uLongf size = static_cast<uLongf>(rows.size());
    if (uncompress(rows.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK || size != rows.size())
        return {};
    return rows;
}

std::vector<unsigned char> SamplesOf(const Image& image) {
    const auto* at = reinterpret_cast<const unsigned char*>(image.data.data());
    return {at, at + image.data.size()};
}

struct Shape {
    std::size_t width, height, channels;
    ChannelType type;
};

std::string Named(const testing::TestParamInfo<Shape>& shape) {
    return std::to_string(shape.param.width) + "x" + std::to_string(shape.param.height) + "_" +
           std::to_string(shape.param.channels) + "ch_" + (shape.param.type == ChannelType::U8 ? "8" : "16");
}

class PngShapes : public testing::TestWithParam<Shape> {};

TEST_P(PngShapes, EverySampleReadsBackEverywhere) {
    const Shape s = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path ours = fs::path(dir.path().toStdString()) / "ours.png";
    const fs::path theirs = fs::path(dir.path().toStdString()) / "libpng.png";
    const Image image = Texture(s.width, s.height, s.channels, s.type);
    ASSERT_EQ(WriteImage(image, ours), "");
    Put(theirs, LibpngWrite(image, 6));

    const ImageResult read = ReadImage(ours);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.image.width, s.width);
    EXPECT_EQ(read.image.height, s.height);
    EXPECT_EQ(read.image.channels, s.channels);
    EXPECT_EQ(read.image.type, s.type);
    EXPECT_EQ(read.image.hasAlpha, s.channels == 2 || s.channels == 4);
    EXPECT_TRUE(SamplesOf(read.image) == SamplesOf(image)) << "our reader";

    const Decoded reference = LibpngRead(ours);
    EXPECT_EQ(reference.width, s.width);
    EXPECT_EQ(reference.depth, s.type == ChannelType::U8 ? 8 : 16);
    EXPECT_EQ(reference.colourType, LibpngColourType(s.channels));
    EXPECT_TRUE(reference.samples == SamplesOf(image)) << "libpng's reader";

    // The rows as filtered before deflating: libpng's writer's, byte for byte.
    const std::size_t raw = s.height * (1 + s.width * s.channels * BytesPerChannel(s.type));
    const std::vector<unsigned char> filtered = FilteredRows(Get(ours), raw);
    ASSERT_EQ(filtered.size(), raw);
    EXPECT_TRUE(filtered == FilteredRows(Get(theirs), raw)) << "the filters chosen";

    if (HaveTool("pngcheck")) {
        const std::string said = Shell("pngcheck " + Quoted(ours));
        EXPECT_EQ(said.rfind("OK:", 0), 0u) << said;
    }
    // ImageMagick's and OpenImageIO's readers see the pixels of libpng's file.
    if (HaveTool("identify")) {
        const std::string format = " -format '%w %h %z %[channels] %#' ";
        EXPECT_EQ(Shell("identify" + format + Quoted(ours)), Shell("identify" + format + Quoted(theirs)));
    }
    if (HaveTool("oiiotool")) {
        const std::string said = Shell("oiiotool " + Quoted(ours) + " " + Quoted(theirs) + " --diff");
        EXPECT_NE(said.find("PASS"), std::string::npos) << said;
    }
}

std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;
    for (ChannelType type : {ChannelType::U8, ChannelType::U16})
        for (std::size_t channels = 1; channels <= 4; ++channels)
            // One column of several stripes, a few pixels, many rows of
            // several stripes, rows of one stripe each, rows of several
            // stripes each but for one byte grey (stripes ending within
            // rows; libpng writes rows of at most 1,000,000 pixels).
            for (auto [w, h] : {std::pair<std::size_t, std::size_t>{1, 40000}, {5, 7}, {1000, 300}, {16384, 3},
                                {600000, 3}})
                shapes.push_back({w, h, channels, type});
    return shapes;
}

INSTANTIATE_TEST_SUITE_P(Table, PngShapes, testing::ValuesIn(Shapes()), Named);

TEST(PngWrite, SameBytesOnAnyNumberOfCores) {
    for (const Image& image : {Texture(700, 900, 3, ChannelType::U16), Texture(1000000, 1, 3, ChannelType::U8)}) {
        std::vector<unsigned char> one, three, many;
        {
            ParallelLimit limit(1);
            ASSERT_EQ(EncodePng(image, 6, one), "");
        }
        {
            ParallelLimit limit(3);
            ASSERT_EQ(EncodePng(image, 6, three), "");
        }
        ASSERT_EQ(EncodePng(image, 6, many), "");
        EXPECT_TRUE(one == three) << image.width << " x " << image.height;
        EXPECT_TRUE(one == many) << image.width << " x " << image.height;
    }
}

struct SizeCase {
    const char* name;
    Image image;
};

TEST(PngWrite, AsSmallAsLibpngAtEveryLevel) {
    const SizeCase cases[] = {{"8-bit RGB", Texture(1024, 1024, 3, ChannelType::U8)},
                              {"16-bit RGBA", Texture(512, 512, 4, ChannelType::U16)},
                              {"8-bit grey, flat runs", Texture(1024, 768, 1, ChannelType::U8, 0)},
                              {"8-bit RGB, one long row", Texture(1000000, 1, 3, ChannelType::U8)},
                              {"8-bit RGBA, two long rows", Texture(600000, 2, 4, ChannelType::U8)}};
    for (const SizeCase& c : cases)
        for (int level : {0, 1, 6, 9}) {
            std::vector<unsigned char> ours;
            ASSERT_EQ(EncodePng(c.image, level, ours), "");
            const double theirs = static_cast<double>(LibpngWrite(c.image, level).size());
            EXPECT_LE(static_cast<double>(ours.size()), theirs * 1.02) << c.name << " at level " << level;
        }
}

// A PNG of any kind as libpng writes it: `depth` bits of colour type
// `colour`, Adam7 when `interlaced`, a transparency chunk when `transparent`,
// the pixel data in IDAT chunks of at most `chunkBytes`. The samples are a
// pattern every kind can hold (palette entries for all 256 indices).
std::vector<unsigned char> LibpngWriteKind(int colour, int depth, bool interlaced, bool transparent,
                                           std::size_t chunkBytes) {
    constexpr png_uint_32 width = 37, height = 23;
    std::vector<unsigned char> bytes;
    png_structp png = LibpngWriterInto(bytes);
    png_infop info = png_create_info_struct(png);
    png_set_IHDR(png, info, width, height, depth, colour, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_buffer_size(png, chunkBytes);
    std::vector<png_color> palette(256);
    std::vector<png_byte> alphas(256);
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<std::size_t>(i)] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                                                static_cast<png_byte>(i * 7)};
        alphas[static_cast<std::size_t>(i)] = static_cast<png_byte>(i * 3);
    }
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 256);
    png_color_16 key{};
    key.gray = key.red = static_cast<png_uint_16>(depth == 16 ? 0x0102 : 1);
    if (transparent) png_set_tRNS(png, info, alphas.data(), colour == PNG_COLOR_TYPE_PALETTE ? 256 : 0, &key);
    png_write_info(png, info);
    std::vector<unsigned char> image(height * png_get_rowbytes(png, info));
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 131 % 251);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.data() + y * png_get_rowbytes(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

struct KindCase {
    const char* name;
    int colour, depth;
    bool interlaced, transparent;
    std::size_t chunkBytes;
};

// Plain files are inflated whole, others (palettes, fewer bits, interlacing,
// transparency chunks) read by libpng row by row: every kind comes out as
// libpng expands it, samples and channels.
TEST(PngRead, EveryKindReadsAsLibpngExpandsIt) {
    const KindCase cases[] = {
        {"RGB 8, small chunks", PNG_COLOR_TYPE_RGB, 8, false, false, 100},
        {"RGB 8, one chunk", PNG_COLOR_TYPE_RGB, 8, false, false, 1 << 20},
        {"grey + alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false, 8192},
        {"RGBA 16, interlaced", PNG_COLOR_TYPE_RGBA, 16, true, false, 8192},
        {"grey 8, transparent key", PNG_COLOR_TYPE_GRAY, 8, false, true, 8192},
        {"RGB 16, transparent key", PNG_COLOR_TYPE_RGB, 16, false, true, 8192},
        {"palette, transparent", PNG_COLOR_TYPE_PALETTE, 8, false, true, 8192},
        {"grey 2 bits", PNG_COLOR_TYPE_GRAY, 2, false, false, 8192},
        {"grey 1 bit, interlaced", PNG_COLOR_TYPE_GRAY, 1, true, false, 64},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path path = fs::path(dir.path().toStdString()) / "kind.png";
    for (const KindCase& c : cases) {
        const std::vector<unsigned char> bytes = LibpngWriteKind(c.colour, c.depth, c.interlaced, c.transparent, c.chunkBytes);
        Put(path, bytes);
        const Decoded expanded = LibpngRead(path, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_SWAP_ENDIAN);
        ASSERT_EQ(expanded.width, 37u) << c.name;
        const ImageResult read = DecodePng(bytes, "kind.png");
        ASSERT_TRUE(read.ok()) << c.name << ": " << read.error;
        static const std::size_t kChannels[7] = {1, 0, 3, 3, 2, 0, 4};
        const bool addsAlpha = c.transparent && c.colour != PNG_COLOR_TYPE_GRAY_ALPHA && c.colour != PNG_COLOR_TYPE_RGBA;
        EXPECT_EQ(read.image.channels, kChannels[c.colour] + (addsAlpha ? 1 : 0)) << c.name;
        EXPECT_EQ(read.image.type, expanded.depth == 16 ? ChannelType::U16 : ChannelType::U8) << c.name;
        EXPECT_TRUE(SamplesOf(read.image) == expanded.samples) << c.name;
    }
}

// A picture whose bands of rows call for every filter: smooth, a little and
// very noisy rows, rows of zeros and rows that repeat the one above.
Image Banded(const Shape& s) {
    const Image kinds[] = {Texture(s.width, s.height, s.channels, s.type, 0),
                           Texture(s.width, s.height, s.channels, s.type, 3),
                           Texture(s.width, s.height, s.channels, s.type, 40),
                           Texture(s.width, s.height, s.channels, s.type, 255)};
    Image image = Image::Make(s.width, s.height, s.channels, s.type, s.channels == 2 || s.channels == 4);
    const std::size_t rowBytes = image.data.size() / s.height;
    for (std::size_t y = 0; y < s.height; ++y) {
        const std::size_t kind = y / 16 % 6;
        std::byte* row = image.data.data() + y * rowBytes;
        if (kind < 4) std::memcpy(row, kinds[kind].data.data() + y * rowBytes, rowBytes);
        else if (kind == 5) std::memcpy(row, row - rowBytes, rowBytes);
    }
    return image;
}

// Pictures of several megabytes are unfiltered in bands of columns on every
// core: libpng's files of every filter read back to every sample, at 8 and
// 16 bits and pixels of 1 to 8 bytes.
TEST(PngRead, LargePicturesReadBackExactlyWithEveryFilter) {
    const Shape shapes[] = {{1536, 1024, 3, ChannelType::U16}, {1100, 1000, 4, ChannelType::U8},
                            {4096, 300, 2, ChannelType::U16}, {4100, 1100, 1, ChannelType::U8},
                            {1000, 700, 4, ChannelType::U16}};
    for (const Shape& s : shapes) {
        const std::string name = Named(testing::TestParamInfo<Shape>(s, 0));
        const Image image = Banded(s);
        const std::vector<unsigned char> bytes = LibpngWrite(image, 1);
        const std::size_t rowBytes = s.width * s.channels * BytesPerChannel(s.type);
        const std::vector<unsigned char> filtered = FilteredRows(bytes, s.height * (rowBytes + 1));
        ASSERT_FALSE(filtered.empty()) << name;
        unsigned used = 0;  // bit f: filter f chosen for some row
        for (std::size_t y = 0; y < s.height; ++y) used |= 1u << filtered[y * (rowBytes + 1)];
        EXPECT_EQ(used, 0b11111u) << name;
        const ImageResult read = DecodePng(bytes, "large.png");
        ASSERT_TRUE(read.ok()) << name << ": " << read.error;
        EXPECT_TRUE(SamplesOf(read.image) == SamplesOf(image)) << name;
    }
}

// A picture of 16 MB of filtered rows or more tells its rows while libdeflate
// inflates them and then as they are unfiltered, never fewer than before:
// 4096 x 1400 RGB (17 MB filtered), every filter, every sample back.
TEST(PngRead, ALargePictureTellsItsRowsAsTheyInflate) {
    const Image image = Banded({4096, 1400, 3, ChannelType::U8});
    const std::vector<unsigned char> bytes = LibpngWrite(image, 1);
    std::vector<std::size_t> told;
    const ImageResult read = DecodePng(bytes, "large.png", {}, [&](std::size_t rows) { told.push_back(rows); });
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_TRUE(SamplesOf(read.image) == SamplesOf(image));
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), 1400u);
}

// Residual of filter `type` for byte i of a row: `a` the byte a pixel to
// the left, `b` the one above, `c` above and to the left (0 where none).
unsigned char Residual(int type, unsigned char v, int a, int b, int c) {
    int predicted = 0;
    if (type == 1) predicted = a;
    if (type == 2) predicted = b;
    if (type == 3) predicted = (a + b) / 2;
    if (type == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    return static_cast<unsigned char>(v - predicted);
}

// A PNG of `image` whose row y is filtered with filterOf(y), as the
// standard defines the filters, deflated by zlib into chunks of 64 KiB.
template <class FilterOf>
std::vector<unsigned char> WithFilters(const Image& image, FilterOf filterOf) {
    const std::size_t bps = BytesPerChannel(image.type), bpp = image.channels * bps, n = image.width * bpp;
    std::vector<unsigned char> filtered(image.height * (n + 1)), above(n, 0), row(n);
    for (std::size_t y = 0; y < image.height; ++y) {
        const auto* samples = reinterpret_cast<const unsigned char*>(image.data.data()) + y * n;
        for (std::size_t i = 0; i < n; ++i) row[i] = samples[bps == 2 ? i ^ 1 : i];  // big-endian
        const int type = filterOf(y);
        unsigned char* out = &filtered[y * (n + 1)];
        out[0] = static_cast<unsigned char>(type);
        for (std::size_t i = 0; i < n; ++i)
            out[1 + i] = Residual(type, row[i], i >= bpp ? row[i - bpp] : 0, above[i], i >= bpp ? above[i - bpp] : 0);
        above = row;
    }
    std::vector<unsigned char> packed(compressBound(static_cast<uLong>(filtered.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 6);
    std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&](const char* type, const unsigned char* data, std::size_t length) {
        const std::size_t at = bytes.size();
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(length >> shift));
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), data, data + length);
        const uLong crc = crc32(0, &bytes[at + 4], static_cast<uInt>(4 + length));
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(crc >> shift));
    };
    static const unsigned char kColourType[5] = {0, 0, 4, 2, 6};
    unsigned char ihdr[13] = {};
    for (int k = 0; k < 4; ++k) {
        ihdr[k] = static_cast<unsigned char>(image.width >> (24 - 8 * k));
        ihdr[4 + k] = static_cast<unsigned char>(image.height >> (24 - 8 * k));
    }
    ihdr[8] = static_cast<unsigned char>(8 * bps);
    ihdr[9] = kColourType[image.channels];
    chunk("IHDR", ihdr, sizeof ihdr);
    for (std::size_t at = 0; at < size; at += 65536) chunk("IDAT", &packed[at], std::min<std::size_t>(65536, size - at));
    chunk("IEND", nullptr, 0);
    return bytes;
}

// Tall pictures of rows of 1 to 16 pixels are unfiltered in runs that start
// at rows filtered None or Sub, shared out over the cores once they hold
// 4 MB: each filter alone, runs of every length between such rows (and
// none), at 8 and 16 bits, come back to every sample, the rows told done
// rising to the height.
TEST(PngRead, TallPicturesReadBackExactlyWithEveryFilter) {
    const Shape shapes[] = {{1, 1400000, 3, ChannelType::U8}, {1, 30000, 2, ChannelType::U16},
                            {2, 600000, 4, ChannelType::U16}, {3, 20000, 1, ChannelType::U8},
                            {16, 90000, 3, ChannelType::U8},  {5, 20000, 2, ChannelType::U8}};
    // Filters by row: each alone, then a mix whose rows that need none
    // above come ever further apart, the last of them a quarter in.
    auto mixed = [](std::size_t height) {
        return [height](std::size_t y) {
            if (y > height / 4) return static_cast<int>(2 + y * 7 % 3);
            const std::size_t step = 1 + y / 1000;
            return y % step == 0 ? static_cast<int>(y / step % 2) : static_cast<int>(2 + y % 3);
        };
    };
    for (const Shape& s : shapes) {
        const std::string name = Named(testing::TestParamInfo<Shape>(s, 0));
        const Image image = Banded(s);
        for (int type = 0; type <= 5; ++type) {
            const std::vector<unsigned char> bytes =
                type < 5 ? WithFilters(image, [type](std::size_t) { return type; }) : WithFilters(image, mixed(s.height));
            std::vector<std::size_t> told;
            const ImageResult read = DecodePng(bytes, "tall.png", {}, [&](std::size_t rows) { told.push_back(rows); });
            ASSERT_TRUE(read.ok()) << name << " filter " << type << ": " << read.error;
            EXPECT_TRUE(SamplesOf(read.image) == SamplesOf(image)) << name << " filter " << type;
            ASSERT_FALSE(told.empty()) << name;
            EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << name << " filter " << type;
            EXPECT_EQ(told.back(), s.height) << name << " filter " << type;
        }
    }
}

// A row of no filter PNG has, in the middle of a tall picture, refuses the file.
TEST(PngRead, RefusesATallPictureWithAnUnknownFilter) {
    const Image image = Banded({1, 1400000, 3, ChannelType::U8});
    const ImageResult read = DecodePng(WithFilters(image, [](std::size_t y) { return y == 700000 ? 5 : 2; }), "t.png");
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.error.rfind("t.png: ", 0), 0u) << read.error;
    EXPECT_EQ(read.error.find('\n'), std::string::npos) << read.error;
}

TEST(PngRead, RefusesWhatIsNotAPictureInOneLine) {
    const Image image = Texture(64, 64, 3, ChannelType::U8);
    std::vector<unsigned char> bytes;
    ASSERT_EQ(EncodePng(image, 6, bytes), "");
    bytes[bytes.size() / 2] ^= 0x55;  // a byte of the pixels' stream changed: its CRC fails
    const ImageResult read = DecodePng(bytes, "t.png");
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(read.error.rfind("t.png: ", 0), 0u) << read.error;
    EXPECT_EQ(read.error.find('\n'), std::string::npos) << read.error;
}

}  // namespace
}  // namespace kelvane::io
