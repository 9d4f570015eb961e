// Stopping an operation on a 4096 x 4096 texture: the time from setting the
// cancel flag to the operation's return (manual time, the figure that
// matters), and the cost of reading a flag that is never set.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "core/EditorState.h"
#include "core/Random.h"
#include "ops/OffsetSeam.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"

namespace {

using namespace kelvane;
using namespace kelvane::ops;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 4096;
constexpr float kSize = static_cast<float>(kSide);

// Channels drawn from [lo, hi]; beyond 0..255 the speckle searches pixel by pixel.
PixelBuffer Texture(int lo, int hi) {
    PixelBuffer px(static_cast<std::size_t>(kSide) * kSide);
    std::mt19937 engine(7);
    std::uniform_int_distribution<int> channel(lo, hi);
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i].R = static_cast<std::int16_t>(channel(engine));
        px[i].G = static_cast<std::int16_t>(channel(engine));
        px[i].B = static_cast<std::int16_t>(channel(engine));
        px[i].X = static_cast<float>(i % kSide);
        px[i].Y = static_cast<float>(i / kSide);
    }
    return px;
}

enum Op { kWeighted, kOffset, kSpeckle, kSpeckleWide };

bool RunOp(int op, PixelBuffer& px, const Parameters& p, const CancelFlag* cancel) {
    SeededRandom random(3);
    switch (op) {
        case kWeighted: return WeightSeam(px, kSize, kSize, p, SeamDirection::Both, random, {}, cancel);
        case kOffset: return OffsetSeam(px, kSize, kSize, p, {}, cancel);
        default: return Speckle(px, kSize, kSize, p, SeamDirection::Both, random, {}, cancel);
    }
}

Parameters ParamsFor(int op) {
    Parameters p;
    p.Passes = 1e9f;  // the weighted seam never ends by itself
    if (op == kSpeckleWide) {
        p.MaxOff = 0.5f;  // rarely accepted: searches over most of the buffer
        p.MaxTry = 0;
    }
    return p;
}

// Sets the flag `delay` into the run and times how long the run then takes
// to return.
void BM_CancelLatency(benchmark::State& st) {
    const int op = static_cast<int>(st.range(0));
    const PixelBuffer start = Texture(0, op == kSpeckleWide ? 900 : 255);
    const Parameters p = ParamsFor(op);
    const auto delay = std::chrono::milliseconds(op == kOffset ? 5 : 50);
    double worst = 0;
    for (auto _ : st) {
        PixelBuffer px = start;
        CancelFlag flag = false;
        bool finished = true;
        std::thread run([&] { finished = RunOp(op, px, p, &flag); });
        std::this_thread::sleep_for(delay);
        const Clock::time_point set = Clock::now();
        flag = true;
        run.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - set).count();
        worst = std::max(worst, seconds);
        st.SetIterationTime(seconds);
        if (finished && op != kOffset) st.SkipWithError("the run ended before the flag was set");
    }
    st.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(BM_CancelLatency)
    ->ArgName("op")
    ->Arg(kWeighted)
    ->Arg(kOffset)
    ->Arg(kSpeckle)
    ->Arg(kSpeckleWide)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The weighted seam in the window's setting (the generator reseeded from the
// clock before every line) on thin textures of 4096 x 4096 pixels:
// 16777216 x 1 (arg 0) and 1 x 16777216 (arg 1). Millions of lines are
// drawn at the start of each half pass. The flag is set 1.5 s in, past the
// set-up of the run's tables, which reads no flag.
void BM_CancelLatencyThin(benchmark::State& st) {
    const bool wide = st.range(0) == 0;
    const long long count = static_cast<long long>(kSide) * kSide;
    const float w = wide ? static_cast<float>(count) : 1.0f, h = wide ? 1.0f : static_cast<float>(count);
    PixelBuffer start(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i) {
        PixelRec& p = start[static_cast<std::size_t>(i)];
        p.R = static_cast<std::int16_t>(i & 255);
        p.G = static_cast<std::int16_t>((i >> 8) & 255);
        p.B = static_cast<std::int16_t>((i >> 16) & 255);
        p.X = wide ? static_cast<float>(i) : 0.0f;
        p.Y = wide ? 0.0f : static_cast<float>(i);
    }
    Parameters p;
    p.Passes = 1e9f;
    double worst = 0;
    for (auto _ : st) {
        PixelBuffer px = start;
        CancelFlag flag = false;
        std::thread run([&] {
            TimeSeededRandom random;
            WeightSeam(px, w, h, p, SeamDirection::Both, random, {}, &flag);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const Clock::time_point set = Clock::now();
        flag = true;
        run.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - set).count();
        worst = std::max(worst, seconds);
        st.SetIterationTime(seconds);
    }
    st.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(BM_CancelLatencyThin)
    ->ArgName("tall")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The weighted seam's default eight passes and the speckle with no flag
// (arg 0) and with a flag never set (arg 1).
void BM_FlagNeverSet(benchmark::State& st) {
    const int op = static_cast<int>(st.range(0));
    const PixelBuffer start = Texture(0, 255);
    Parameters p;
    CancelFlag never = false;
    for (auto _ : st) {
        st.PauseTiming();
        PixelBuffer px = start;
        st.ResumeTiming();
        RunOp(op, px, p, st.range(1) ? &never : nullptr);
        benchmark::DoNotOptimize(px.data());
    }
}
BENCHMARK(BM_FlagNeverSet)
    ->ArgNames({"op", "flag"})
    ->Args({kWeighted, 0})
    ->Args({kWeighted, 1})
    ->Args({kOffset, 0})
    ->Args({kOffset, 1})
    ->Args({kSpeckle, 0})
    ->Args({kSpeckle, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
