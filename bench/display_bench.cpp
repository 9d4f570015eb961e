// The display at 4096 x 4096 and 16384 x 16384: the redraw after a change
// (reduced copies and the fitted view, 2 x 2 or 4 x 4 tiles into 1800 x 1000
// view pixels), the fitted repaint alone, and 1:1 (the visible 1800 x 1000
// only), over an 8-bit RGB texture read through the window's PictureSource.
// The CPU column is the whole process's, every thread's time summed: on a busy
// machine it says what the work costs when the wall time does not. The 16384
// runs need the memory lock (flock /tmp/kelvane-mem.lock).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/AreaScale.h"
#include "core/Display.h"
#include "core/DisplaySource.h"
#include "core/Image.h"
#include "core/Parallel.h"

namespace kelvane {
namespace {

constexpr int kViewW = 1800, kViewH = 1000;

// An 8-bit RGB texture, three bytes a pixel, with a photo-like grain, read
// through the window's own source.
struct RgbTexture {
    Image picture;
    PictureSource source{picture};
    explicit RgbTexture(int side) : picture(Image::Make(std::size_t(side), std::size_t(side), 3, ChannelType::U8, false)) {
        std::uint8_t* bytes = picture.As<std::uint8_t>().data();
        ParallelChunks(side, [&](long long begin, long long end) {
            for (long long y = begin; y < end; ++y)
                for (int x = 0; x < side; ++x) {
                    std::uint8_t* p = bytes + (std::size_t(y) * std::size_t(side) + std::size_t(x)) * 3;
                    const auto h = static_cast<std::uint32_t>(static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 2246822519u);
                    p[0] = static_cast<std::uint8_t>(h >> 24), p[1] = static_cast<std::uint8_t>(x + y), p[2] = static_cast<std::uint8_t>(h);
                }
        });
    }
};

const DisplaySource& Source(int side) {
    static std::unique_ptr<RgbTexture> texture;
    if (!texture || texture->source.Width() != side) texture = nullptr, texture = std::make_unique<RgbTexture>(side);
    return texture->source;
}

struct Fitted {
    double scale;
    int w, h;
    Fitted(const DisplaySource& source, int tiles)
        : scale(std::min(double(kViewW) / (tiles * source.Width()), double(kViewH) / (tiles * source.Height()))),
          w(ScaledSide(tiles * source.Width(), scale)),
          h(ScaledSide(tiles * source.Height(), scale)) {}
};

// After a change: the reduced copies made again, then the fitted view.
void BM_DisplayChangedFitted(benchmark::State& st) {
    const DisplaySource& source = Source(static_cast<int>(st.range(0)));
    const int tiles = static_cast<int>(st.range(1));
    const Fitted f(source, tiles);
    TiledDisplay display;
    std::vector<std::uint32_t> out(std::size_t(f.w) * std::size_t(f.h));
    for (auto _ : st) {
        display.Rebuild(&source);
        display.Draw(tiles, f.scale, 0, 0, f.w, f.h, out.data(), std::size_t(f.w));
    }
    st.counters["copies_MB"] = static_cast<double>(display.Bytes()) / 1e6;
}

// A repaint with nothing changed (a pan, an expose).
void BM_DisplayDrawFitted(benchmark::State& st) {
    const DisplaySource& source = Source(static_cast<int>(st.range(0)));
    const int tiles = static_cast<int>(st.range(1));
    const Fitted f(source, tiles);
    TiledDisplay display;
    display.Rebuild(&source);
    std::vector<std::uint32_t> out(std::size_t(f.w) * std::size_t(f.h));
    for (auto _ : st) display.Draw(tiles, f.scale, 0, 0, f.w, f.h, out.data(), std::size_t(f.w));
}

void BM_DisplayDrawOneToOne(benchmark::State& st) {
    const DisplaySource& source = Source(static_cast<int>(st.range(0)));
    TiledDisplay display;
    display.Rebuild(&source);
    std::vector<std::uint32_t> out(std::size_t(kViewW) * std::size_t(kViewH));
    // Centred where the four tiles meet.
    const int left = source.Width() - kViewW / 2, top = source.Height() - kViewH / 2;
    for (auto _ : st) display.Draw(2, 1.0, left, top, kViewW, kViewH, out.data(), kViewW);
}

BENCHMARK(BM_DisplayChangedFitted)
    ->Args({4096, 2})->Args({4096, 4})->Args({16384, 2})->Args({16384, 4})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_DisplayDrawFitted)
    ->Args({4096, 2})->Args({4096, 4})->Args({16384, 2})->Args({16384, 4})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_DisplayDrawOneToOne)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace kelvane

BENCHMARK_MAIN();
