// What decoding in the decoder's process costs: a PNG read through it
// (ReadImage) beside the same bytes decoded in this process (DecodePng, as
// pictures were read before), for a 4096 x 4096 texture, a 64 x 64 one, and
// 64 x 64 ones read side by side on every core, as a batch reads them.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "bench/Textures.h"
#include "io/Image.h"
#include "io/Png.h"

namespace {

using namespace kelvane;
namespace fs = std::filesystem;

struct Fixture {
    QTemporaryDir dir;
    fs::path big = fs::path(QFile::encodeName(dir.path()).toStdString()) / "big.png";
    fs::path small = fs::path(QFile::encodeName(dir.path()).toStdString()) / "small.png";
    std::vector<unsigned char> bigBytes, smallBytes;
    Fixture() {
        io::WriteImage(bench::PhotoLike(4096), big);
        io::WriteImage(bench::PhotoLike(64), small);
        bigBytes = Bytes(big);
        smallBytes = Bytes(small);
    }
    static std::vector<unsigned char> Bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

void ReadThroughDecoder(benchmark::State& state, const fs::path& path) {
    for (auto _ : state) {
        io::ImageResult r = io::ReadImage(path);
        if (!r.ok()) state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.image.data.data());
    }
}

void ReadInProcess(benchmark::State& state, const std::vector<unsigned char>& bytes) {
    for (auto _ : state) {
        io::ImageResult r = io::DecodePng(bytes, "bench");
        if (!r.ok()) state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.image.data.data());
    }
}

void BM_Png4096_Decoder(benchmark::State& state) { ReadThroughDecoder(state, Files().big); }
void BM_Png4096_InProcess(benchmark::State& state) { ReadInProcess(state, Files().bigBytes); }
void BM_Png64_Decoder(benchmark::State& state) { ReadThroughDecoder(state, Files().small); }
void BM_Png64_InProcess(benchmark::State& state) { ReadInProcess(state, Files().smallBytes); }

BENCHMARK(BM_Png4096_Decoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Png4096_InProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Png64_Decoder)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Png64_InProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();
// A batch: one read per core at a time, each thread with its own decoder.
const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
BENCHMARK(BM_Png64_Decoder)->Threads(kCores)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Png64_InProcess)->Threads(kCores)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
