// Encoding a 4096 x 4096 PNG: ours on every core and on one, beside libpng's
// own writer (every filter, zlib level 6) on the same pixels, with the size
// of each file; ours written and read as the square, as one long row and as
// tall columns of 1 to 16 pixels.
// KELVANE_BENCH_TEXTURE names a picture to use instead of the made-up one
// (the command-line benchmark passes its plasma textures).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Parallel.h"
#include "io/Image.h"
#include "io/Png.h"
#include "tests/support/Libpng.h"

namespace {

using namespace kelvane;

Image MadeUp(ChannelType type) {
    constexpr std::size_t side = 4096;
    Image image = Image::Make(side, side, 3, ChannelType::U8, false);
    auto samples = image.As<std::uint8_t>();
    std::uint32_t noise = 1;
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            std::uint8_t* p = &samples[(y * side + x) * 3];
            noise = noise * 1664525u + 1013904223u;
            p[0] = static_cast<std::uint8_t>((x + y) / 32 + (noise >> 29));
            p[1] = static_cast<std::uint8_t>((x * 3 + y) / 48 + (noise >> 26 & 7));
            p[2] = static_cast<std::uint8_t>(((x ^ y) >> 4) + (noise >> 23 & 3));
        }
    return type == ChannelType::U8 ? image : Converted(image, type);
}

const Image& Texture(ChannelType type) {
    static const Image eight = [] {
        if (const char* path = std::getenv("KELVANE_BENCH_TEXTURE")) {
            io::ImageResult read = io::ReadImage(path);
            if (read.ok()) return std::move(read.image);
        }
        return MadeUp(ChannelType::U8);
    }();
    static const Image deep = eight.type == ChannelType::U16 ? Image() : Converted(eight, ChannelType::U16);
    return type == eight.type || type == ChannelType::U8 ? eight : deep;
}

// The 8-bit texture's samples in another shape, `width` pixels wide: one
// long row of 16,777,216 pixels, or tall columns of 1 to 16 for the made-up
// one. Aim: what the square costs.
const Image& Reshaped(std::size_t width) {
    static std::map<std::size_t, Image> shapes;
    Image& shaped = shapes[width];
    if (shaped.Empty()) {
        const Image& square = Texture(ChannelType::U8);
        const std::size_t pixels = square.width * square.height;
        shaped = Image::Make(width, pixels / width, square.channels, square.type, square.hasAlpha);
        std::memcpy(shaped.data.data(), square.data.data(), shaped.data.size());
    }
    return shaped;
}

// The texture as it is (width 0), or reshaped.
const Image& Shaped(ChannelType type, std::size_t width) { return width == 0 ? Texture(type) : Reshaped(width); }

constexpr std::size_t kLongRow = 4096 * 4096;

void BM_EncodePng(benchmark::State& state, ChannelType type, unsigned threads, std::size_t width = 0) {
    const Image& image = Shaped(type, width);
    const ParallelLimit limit(threads);
    std::vector<unsigned char> bytes;
    for (auto _ : state) io::EncodePng(image, io::kDefaultPngLevel, bytes);
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_DecodePng(benchmark::State& state, std::size_t width) {
    std::vector<unsigned char> bytes;
    io::EncodePng(Shaped(ChannelType::U8, width), io::kDefaultPngLevel, bytes);
    for (auto _ : state) benchmark::DoNotOptimize(io::DecodePng(bytes, "bench"));
}

void BM_EncodePng_Libpng(benchmark::State& state, ChannelType type) {
    const Image& image = Texture(type);
    std::vector<unsigned char> bytes;
    for (auto _ : state) bytes = test::LibpngWrite(image, 6);
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

// Our file's size over libpng's (aim: at most 1.02).
void BM_Size(benchmark::State& state, ChannelType type) {
    const Image& image = Texture(type);
    std::vector<unsigned char> ours;
    std::size_t theirs = 0;
    for (auto _ : state) {
        io::EncodePng(image, io::kDefaultPngLevel, ours);
        theirs = test::LibpngWrite(image, 6).size();
    }
    state.counters["ours_MB"] = static_cast<double>(ours.size()) / 1e6;
    state.counters["libpng_MB"] = static_cast<double>(theirs) / 1e6;
    state.counters["ratio"] = static_cast<double>(ours.size()) / static_cast<double>(theirs);
}

}  // namespace

BENCHMARK_CAPTURE(BM_EncodePng, 8bit_all_cores, ChannelType::U8, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePng, 8bit_one_core, ChannelType::U8, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePng, 8bit_one_long_row, ChannelType::U8, 0, kLongRow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePng, 8bit_one_column, ChannelType::U8, 0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePng, 8bit_16_columns, ChannelType::U8, 0, 16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodePng, 8bit_square, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodePng, 8bit_one_long_row, kLongRow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodePng, 8bit_one_column, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodePng, 8bit_2_columns, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodePng, 8bit_4_columns, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodePng, 8bit_16_columns, 16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePng_Libpng, 8bit, ChannelType::U8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePng, 16bit_all_cores, ChannelType::U16, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodePng_Libpng, 16bit, ChannelType::U16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Size, 8bit, ChannelType::U8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Size, 16bit, ChannelType::U16)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
