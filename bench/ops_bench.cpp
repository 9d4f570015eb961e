// The three seaming operations on 4096 x 4096 textures with the default
// parameters. Each texture is made once; every iteration starts again from
// the untouched copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/EditorState.h"
#include "core/Random.h"
#include "core/Parallel.h"
#include "ops/MaterialSet.h"
#include "ops/OffsetSeam.h"
#include "ops/Equalize.h"
#include "ops/Periodize.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"

namespace {

using namespace kelvane;
using namespace kelvane::ops;

constexpr int kSide = 4096;
constexpr float kSize = static_cast<float>(kSide);

PixelBuffer WithPositions(std::vector<std::int16_t> r, std::vector<std::int16_t> g, std::vector<std::int16_t> b) {
    PixelBuffer px(static_cast<std::size_t>(kSide) * kSide);
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i].R = r[i];
        px[i].G = g[i];
        px[i].B = b[i];
        px[i].X = static_cast<float>(i % kSide);
        px[i].Y = static_cast<float>(i / kSide);
    }
    return px;
}

// Smooth value noise over three octaves plus fine per-pixel detail, per
// channel: broad areas of similar brightness with texture, like a photo.
std::vector<std::int16_t> PhotoChannel(std::uint64_t seed) {
    SeededRandom random(seed);
    std::vector<double> value(static_cast<std::size_t>(kSide) * kSide, 0.0);
    for (int cell : {512, 128, 32}) {
        const int n = kSide / cell + 1;
        std::vector<double> grid(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
        for (double& v : grid) v = random.Next();
        const double weight = cell / 512.0 * 0.5 + 0.2;
        for (int y = 0; y < kSide; ++y) {
            const int gy = y / cell;
            const double fy = static_cast<double>(y % cell) / cell;
            for (int x = 0; x < kSide; ++x) {
                const int gx = x / cell;
                const double fx = static_cast<double>(x % cell) / cell;
                auto at = [&](int i, int j) {
                    return grid[static_cast<std::size_t>(j) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)];
                };
                const double top = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
                const double bottom = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
                value[static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)] += weight * (top * (1 - fy) + bottom * fy);
            }
        }
    }
    std::vector<std::int16_t> channel(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const double detail = (random.Next() - 0.5) * 24.0;
        const double v = value[i] / 1.25 * 255.0 + detail;
        channel[i] = static_cast<std::int16_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    return channel;
}

const PixelBuffer& Photo() {
    static const PixelBuffer px = WithPositions(PhotoChannel(1), PhotoChannel(2), PhotoChannel(3));
    return px;
}

// Each row one grey level, dark at the top, light at the bottom.
const PixelBuffer& Gradient() {
    static const PixelBuffer px = [] {
        std::vector<std::int16_t> grey(static_cast<std::size_t>(kSide) * kSide);
        for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::int16_t>(i / kSide * 256 / kSide);
        return WithPositions(grey, grey, grey);
    }();
    return px;
}

template <class Op>
void RunOnCopy(benchmark::State& st, const PixelBuffer& source, Op op) {
    PixelBuffer px;
    for (auto _ : st) {
        st.PauseTiming();
        px = source;
        st.ResumeTiming();
        op(px);
        benchmark::DoNotOptimize(px.data());
    }
}

void BM_WeightSeamEightPasses(benchmark::State& st) {
    const Parameters params;  // Reach 32, Flux 8, Divisor 0.4, Passes 8
    SeededRandom random(7);
    RunOnCopy(st, Photo(), [&](PixelBuffer& px) {
        WeightSeam(px, kSize, kSize, params, SeamDirection::Both, random, {});
    });
}
BENCHMARK(BM_WeightSeamEightPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OffsetSeamOneThread(benchmark::State& st) {
    const Parameters params;  // MaxPer 0.2, DistPer 0.75
    const ParallelLimit oneCore(1);
    RunOnCopy(st, Photo(), [&](PixelBuffer& px) { OffsetSeam(px, kSize, kSize, params, {}); });
}
BENCHMARK(BM_OffsetSeamOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OffsetSeamAllCores(benchmark::State& st) {
    const Parameters params;
    RunOnCopy(st, Photo(), [&](PixelBuffer& px) { OffsetSeam(px, kSize, kSize, params, {}); });
}
BENCHMARK(BM_OffsetSeamAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpecklePhoto(benchmark::State& st) {
    const Parameters params;  // Reach 32, Flux 8, MaxOff 8, MaxTry 1000
    SeededRandom random(11);
    RunOnCopy(st, Photo(), [&](PixelBuffer& px) {
        Speckle(px, kSize, kSize, params, SeamDirection::Both, random, {});
    });
}
BENCHMARK(BM_SpecklePhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpeckleGreyGradient(benchmark::State& st) {
    const Parameters params;
    SeededRandom random(13);
    RunOnCopy(st, Gradient(), [&](PixelBuffer& px) {
        Speckle(px, kSize, kSize, params, SeamDirection::Both, random, {});
    });
}
BENCHMARK(BM_SpeckleGreyGradient)->Unit(benchmark::kMillisecond)->UseRealTime();

// The speckle with its copies listed, as a material set runs its guide:
// against BM_SpecklePhoto, what the list costs.
void BM_SpecklePhotoListingMoves(benchmark::State& st) {
    const Parameters params;
    SeededRandom random(11);
    std::vector<SpeckleMove> moves;
    RunOnCopy(st, Photo(), [&](PixelBuffer& px) {
        moves.clear();
        Speckle(px, kSize, kSize, params, SeamDirection::Both, random, {}, nullptr, &moves);
    });
}
BENCHMARK(BM_SpecklePhotoListingMoves)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two more maps of the photo's material: its channels in another order, as a
// stand-in for roughness and height.
const PixelBuffer& Companion(int which) {
    static const PixelBuffer first = WithPositions(PhotoChannel(2), PhotoChannel(3), PhotoChannel(1));
    static const PixelBuffer second = WithPositions(PhotoChannel(3), PhotoChannel(1), PhotoChannel(2));
    return which == 0 ? first : second;
}

// Three maps made seamless one by one: three searches.
void BM_SpeckleThreeMapsOneByOne(benchmark::State& st) {
    const Parameters params;
    SeededRandom random(11);
    PixelBuffer a, b, c;
    for (auto _ : st) {
        st.PauseTiming();
        a = Photo(), b = Companion(0), c = Companion(1);
        st.ResumeTiming();
        for (PixelBuffer* px : {&a, &b, &c}) Speckle(*px, kSize, kSize, params, SeamDirection::Both, random, {});
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_SpeckleThreeMapsOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same three maps as one material: the guide's searches, then the copies
// made in each companion. Arg: threads for the companions.
void BM_SpeckleMaterialOfThree(benchmark::State& st) {
    const Parameters params;
    SeededRandom random(11);
    MaterialSet set;
    for (auto _ : st) {
        st.PauseTiming();
        set.maps = {MaterialMap{"albedo", MapKind::Colour, kEncoding8, false, Photo()},
                    MaterialMap{"rough", MapKind::Colour, kEncoding8, false, Companion(0)},
                    MaterialMap{"height", MapKind::Colour, kEncoding8, false, Companion(1)}};
        st.ResumeTiming();
        MaterialSpeckle(set, kSize, kSize, params, SeamDirection::Both, random, {},
                        static_cast<unsigned>(st.range(0)));
        benchmark::DoNotOptimize(set.maps[0].pixels.data());
    }
}
BENCHMARK(BM_SpeckleMaterialOfThree)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A material of a colour map and a 16-bit normal map through the weighted
// seam: the normal map blends sweep by sweep and normalises what each sweep
// blended. Against BM_WeightSeamEightPasses, the normal map's share.
void BM_WeightSeamColourAndNormal16(benchmark::State& st) {
    const Parameters params;
    SeededRandom random(7);
    static const PixelBuffer normals = [] {
        PixelBuffer px = Photo();
        for (PixelRec& p : px) {  // a bumpy field of unit vectors, stored from -32768
            const double x = (p.R - 128) / 300.0, y = (p.G - 128) / 300.0, z = std::sqrt(1 - x * x - y * y);
            p.R = static_cast<std::int16_t>(std::lround((x + 1) / 2 * 65535) - 32768);
            p.G = static_cast<std::int16_t>(std::lround((y + 1) / 2 * 65535) - 32768);
            p.B = static_cast<std::int16_t>(std::lround((z + 1) / 2 * 65535) - 32768);
        }
        return px;
    }();
    MaterialSet set;
    for (auto _ : st) {
        st.PauseTiming();
        set.maps = {MaterialMap{"albedo", MapKind::Colour, kEncoding8, false, Photo()},
                    MaterialMap{"normal", MapKind::Normal, kEncoding16, false, normals}};
        st.ResumeTiming();
        MaterialWeightSeam(set, kSize, kSize, params, SeamDirection::Both, random, {}, 1);
        benchmark::DoNotOptimize(set.maps[1].pixels.data());
    }
}
BENCHMARK(BM_WeightSeamColourAndNormal16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The photo as an 8-bit RGB picture, the way the batch tool hands it over.
const Image& PhotoPicture() {
    static const Image picture = [] {
        const auto side = static_cast<std::size_t>(kSide);
        Image out = Image::Make(side, side, 3, ChannelType::U8, false);
        std::uint8_t* v = out.As<std::uint8_t>().data();
        for (const PixelRec& p : Photo())
            for (std::int16_t c : {p.R, p.G, p.B}) *v++ = static_cast<std::uint8_t>(c);
        return out;
    }();
    return picture;
}

void PeriodizeBytes(benchmark::State& st, unsigned threads) {
    Image picture;
    for (auto _ : st) {
        st.PauseTiming();
        picture = PhotoPicture();
        st.ResumeTiming();
        ops::Periodize(picture, SeamDirection::Both, threads, {});
        benchmark::DoNotOptimize(picture.data.data());
    }
}

void BM_PeriodizeRgb8OneThread(benchmark::State& st) { PeriodizeBytes(st, 1); }
BENCHMARK(BM_PeriodizeRgb8OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeriodizeRgb8AllCores(benchmark::State& st) { PeriodizeBytes(st, AvailableCores()); }
BENCHMARK(BM_PeriodizeRgb8AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs `op` on the photo's pixels laid out as range(0) x range(1), a fresh
// copy each time.
template <class Op>
void OnPhotoShaped(benchmark::State& st, Op op) {
    const auto width = static_cast<std::size_t>(st.range(0)), height = static_cast<std::size_t>(st.range(1));
    Image picture;
    for (auto _ : st) {
        st.PauseTiming();
        picture = PhotoPicture();
        picture.width = width;
        picture.height = height;
        st.ResumeTiming();
        op(picture);
        benchmark::DoNotOptimize(picture.data.data());
    }
}

// The shapes of the photo's 2^24 pixels the thin benchmarks take: the square,
// one row and one column, a few rows or columns, and a wide band.
void PhotoShapes(benchmark::internal::Benchmark* b) {
    for (const auto& [w, h] : {std::pair{4096, 4096}, std::pair{16777216, 1}, std::pair{8388608, 2},
                               std::pair{4194304, 4}, std::pair{65536, 256}}) {
        b->Args({w, h});
        if (w != h) b->Args({h, w});
    }
}

// Periodize on the photo's 2^24 pixels as a square, one row and one column,
// and a few rows or columns, all cores. A texture of a few long rows is
// solved as its transpose, one row as one column: a ramp.
void BM_PeriodizeThin(benchmark::State& st) {
    OnPhotoShaped(st, [](Image& picture) { ops::Periodize(picture, SeamDirection::Both, 0, {}); });
}
BENCHMARK(BM_PeriodizeThin)
    ->Apply(PhotoShapes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Equalize at its default radius over the photo's 8-bit RGB (aim under
// 150 ms on all cores).
void EqualizeBytes(benchmark::State& st, unsigned threads) {
    Image picture;
    for (auto _ : st) {
        st.PauseTiming();
        picture = PhotoPicture();
        st.ResumeTiming();
        ops::Equalize(picture, {}, threads, {});
        benchmark::DoNotOptimize(picture.data.data());
    }
}

void BM_EqualizeRgb8OneThread(benchmark::State& st) { EqualizeBytes(st, 1); }
BENCHMARK(BM_EqualizeRgb8OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EqualizeRgb8AllCores(benchmark::State& st) { EqualizeBytes(st, AvailableCores()); }
BENCHMARK(BM_EqualizeRgb8AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

// Equalize on the photo's 2^24 pixels as a square, one row and one column, and
// a few rows or columns, all cores. A row's cells are its pixels (its radius
// is a share of its one-pixel side), so its grid is the whole picture,
// transformed whole, where the square's is 41 x 41 cells: a row costs a
// transform of 2^24 values more, and so do a few rows, worked as lines.
void BM_EqualizeThin(benchmark::State& st) {
    OnPhotoShaped(st, [](Image& picture) { ops::Equalize(picture, {}, 0, {}); });
}
BENCHMARK(BM_EqualizeThin)
    ->Apply(PhotoShapes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- thin textures ----
//
// The weighted seam on 2^24 pixels as one row, one column and a square, with
// the window's clock-reseeded generator. A thin texture should cost what a
// square one of the same pixel count costs. `extra_MB` is the most heap the
// operation held beyond the buffer it works on (counted by the allocation
// hooks below), so the figure does not depend on what ran before.

std::atomic<std::size_t> gHeldBytes{0}, gPeakBytes{0};

void NoteAllocation(std::size_t bytes) {
    const std::size_t held = gHeldBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::size_t peak = gPeakBytes.load(std::memory_order_relaxed);
    while (held > peak && !gPeakBytes.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {}
}

template <class Random>
void BM_WeightSeamThin(benchmark::State& st) {
    const long long width = st.range(0), height = st.range(1);
    const Parameters params;  // Reach 32, Flux 8, Divisor 0.4, Passes 8
    Random random;
    PixelBuffer source(static_cast<std::size_t>(width * height));
    for (std::size_t i = 0; i < source.size(); ++i) {
        const auto grey = static_cast<std::int16_t>((i * 2654435761u) >> 24 & 0xFF);
        source[i].R = source[i].G = source[i].B = grey;
    }
    PixelBuffer px;
    std::size_t extra = 0;
    for (auto _ : st) {
        st.PauseTiming();
        px = source;
        const std::size_t before = gHeldBytes.load();
        gPeakBytes.store(before);
        st.ResumeTiming();
        WeightSeam(px, static_cast<float>(width), static_cast<float>(height), params, SeamDirection::Both, random, {});
        benchmark::DoNotOptimize(px.data());
        extra = std::max(extra, gPeakBytes.load() - before);
    }
    st.counters["extra_MB"] = static_cast<double>(extra) / (1 << 20);
}
// The batch tool's generator with a seed, for comparison: no reseeds.
struct SeededWith7 : SeededRandom {
    SeededWith7() : SeededRandom(7) {}
};

BENCHMARK(BM_WeightSeamThin<TimeSeededRandom>)
    ->Name("BM_WeightSeamTimeSeeded")
    ->Args({4096, 4096})
    ->Args({16777216, 1})
    ->Args({1, 16777216})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WeightSeamThin<SeededWith7>)
    ->Name("BM_WeightSeamSeeded")
    ->Args({4096, 4096})
    ->Args({16777216, 1})
    ->Args({1, 16777216})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The speckle on the photo's 2^24 pixels, in reading order, as a square, one
// row and one column: each line of a thin texture has one or two targets, so
// a thin texture makes 2^25 searches where the square makes about 600,000.
void BM_SpeckleThin(benchmark::State& st) {
    const long long width = st.range(0), height = st.range(1);
    Parameters params;  // Reach 32, Flux 8, MaxOff 8, MaxTry 1000, bounded as the fields are read
    ReadSpeckleParams({"32", "8", "8", "1000"}, static_cast<float>(width), static_cast<float>(height), params);
    SeededRandom random(11);
    RunOnCopy(st, Photo(), [&](PixelBuffer& px) {
        Speckle(px, static_cast<float>(width), static_cast<float>(height), params, SeamDirection::Both, random, {});
    });
}
BENCHMARK(BM_SpeckleThin)
    ->Args({4096, 4096})
    ->Args({16777216, 1})
    ->Args({1, 16777216})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// Allocation hooks for the heap counts above: each block carries its size.
namespace {
constexpr std::size_t kHeader = alignof(std::max_align_t);
}
void* operator new(std::size_t bytes) {
    auto* block = static_cast<unsigned char*>(std::malloc(bytes + kHeader));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = bytes;
    NoteAllocation(bytes);
    return block + kHeader;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    gHeldBytes.fetch_sub(*reinterpret_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

BENCHMARK_MAIN();
