// Load, refresh and history copy on a 4096 x 4096 texture.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include "core/AreaScale.h"
#include "core/Display.h"
#include "core/Load.h"
#include "history/History.h"
#include "io/Picture.h"

namespace {

using namespace kelvane;
using namespace kelvane::history;

constexpr int kSide = 4096;

// A 24-bit BMP of photo-like content, written once per process.
const QString& BitmapPath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        QImage image(kSide, kSide, QImage::Format_RGB888);
        for (int y = 0; y < kSide; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < kSide; ++x) {
                const int v = (x * 7 + y * 13 + (x * y >> 9)) & 255;
                row[3 * x] = static_cast<uchar>(v);
                row[3 * x + 1] = static_cast<uchar>((v * 3 + y) & 255);
                row[3 * x + 2] = static_cast<uchar>((x ^ y) & 255);
            }
        }
        const QString p = dir.path() + "/texture.bmp";
        image.save(p, "BMP");
        return p;
    }();
    return path;
}

void BM_QtDecodeAlone(benchmark::State& st) {
    const QString path = BitmapPath();
    for (auto _ : st) {
        QImage image = QImageReader(path).read();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QtDecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// What Open does with a file: read it as the window reads it, then the
// texture takes it, with its history and revert point.
void Load(EditorState& state, const QString& path) {
    io::TextureResult picture = io::ReadTexture(path);
    LoadedBuffers next = ReadBuffers(std::move(picture.image), {});
    AssignTexture(state, next.Pixels);
    FinishLoad(state, std::move(next));
}

void BM_LoadPicAndGetPixels(benchmark::State& st) {
    const QString path = BitmapPath();
    EditorState state;
    for (auto _ : st) {
        Load(state, path);
        benchmark::DoNotOptimize(state.Pixels.data.data());
    }
}
BENCHMARK(BM_LoadPicAndGetPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first load of a session: every buffer on fresh memory.
void BM_FirstLoad(benchmark::State& st) {
    const QString path = BitmapPath();
    for (auto _ : st) {
        EditorState state;
        Load(state, path);
        benchmark::DoNotOptimize(state.Pixels.data.data());
        st.PauseTiming();  // releasing the buffers is not part of a load
        state = EditorState();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Loaded {
    EditorState state;
    Loaded() { Load(state, BitmapPath()); }
};

// The display after a change, fitted into 1800 x 1000 view pixels at 2 x 2 tiles.
void BM_DisplayRedrawFitted(benchmark::State& st) {
    Loaded t;
    const PictureSource source(t.state.Pixels);
    TiledDisplay display;
    const double scale = std::min(1800.0 / (2 * source.Width()), 1000.0 / (2 * source.Height()));
    std::vector<std::uint32_t> out(1800 * 1000);
    for (auto _ : st) {
        display.Rebuild(&source);
        display.Draw(2, scale, 0, 0, ScaledSide(2 * source.Width(), scale), ScaledSide(2 * source.Height(), scale),
                     out.data(), 1800);
    }
}
BENCHMARK(BM_DisplayRedrawFitted)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryCopy(benchmark::State& st) {
    Loaded t;
    TakeUndoSnapshot(t.state);  // UndoBuf already holds a texture-sized buffer
    for (auto _ : st) {
        TakeUndoSnapshot(t.state);
        benchmark::DoNotOptimize(&t.state.UndoBuf);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<long long>(t.state.Pixels.data.size()));
}
BENCHMARK(BM_HistoryCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
