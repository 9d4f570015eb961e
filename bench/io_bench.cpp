// Reading and writing 4096 x 4096 pictures: 16-bit PNG, half EXR, 8-bit PNG,
// 8-bit TIFF and 24-bit BMP through the program's readers and writers, and
// beside them Qt's own readers. The readers and writers that tell their rows
// are timed telling them, as the window has them.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <filesystem>

#include "io/Formats.h"
#include "bench/Textures.h"
#include "io/Image.h"
#include "io/Picture.h"

namespace {

using namespace kelvane;
namespace fs = std::filesystem;

constexpr std::size_t kSide = 4096;

Image Texture(ChannelType type) {
    Image eight = bench::PhotoLike(kSide);
    if (type == ChannelType::U8) return eight;
    Image deep = Converted(eight, type);
    if (type == ChannelType::U16) {
        // Low bits of their own, so the values do not fit 8 bits.
        auto s = deep.As<std::uint16_t>();
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint16_t>(s[i] ^ (i * 2654435761u >> 24));
    }
    return deep;
}

struct Fixtures {
    QTemporaryDir dir;
    fs::path folder = fs::path(QFile::encodeName(dir.path()).toStdString());
    fs::path png16 = folder / "texture16.png";
    fs::path png8 = folder / "texture8.png";
    fs::path exr = folder / "texture.exr";
    fs::path bmp = folder / "texture.bmp";
    fs::path tif = folder / "texture.tif";
    Image deep = Texture(ChannelType::U16);
    Image half = Texture(ChannelType::Half);
    Image eight = Texture(ChannelType::U8);
    Fixtures() {
        io::WriteImage(deep, png16);
        io::WriteImage(half, exr);
        io::WriteImage(eight, png8);
        io::WriteImage(eight, bmp);
        io::WriteImage(eight, tif);
    }
    QString Q(const fs::path& p) const { return QString::fromStdString(p.string()); }
};

Fixtures& F() {
    static Fixtures fixtures;
    return fixtures;
}

// A window's rows callback: nothing to show, go on.
bool Told(const RowProgress& progress) { return progress.done <= progress.height; }

void Read(benchmark::State& st, const fs::path& path) {
    for (auto _ : st) {
        const io::ImageResult r = io::ReadImage(path, kMaxPicturePixels, Told);
        if (!r.ok()) st.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.image.data.data());
    }
}

void Write(benchmark::State& st, const Image& image, const fs::path& path) {
    for (auto _ : st) {
        const std::string error = io::WriteImage(image, path, {}, Told);
        if (!error.empty()) st.SkipWithError(error.c_str());
    }
}

void BM_ReadPng16(benchmark::State& st) { Read(st, F().png16); }
void BM_WritePng16(benchmark::State& st) { Write(st, F().deep, F().folder / "out16.png"); }
void BM_ReadExrHalf(benchmark::State& st) { Read(st, F().exr); }
void BM_WriteExrHalf(benchmark::State& st) { Write(st, F().half, F().folder / "out.exr"); }
void BM_ReadTiff8(benchmark::State& st) { Read(st, F().tif); }
void BM_WriteTiff8(benchmark::State& st) { Write(st, F().eight, F().folder / "out.tif"); }

// 24-bit BMP: the layer (the usual bitmaps read and written here on every
// core, into and out of a 3-channel picture) against Qt's reader alone.
void BM_ReadBmp_Layer(benchmark::State& st) { Read(st, F().bmp); }
void BM_ReadBmp_QtPicture(benchmark::State& st) {
    const QString path = F().Q(F().bmp);
    for (auto _ : st) {
        const io::PictureResult r = io::ReadPicture(path);
        benchmark::DoNotOptimize(r.image.constBits());
    }
}
void BM_WriteBmp_Layer(benchmark::State& st) { Write(st, F().eight, F().folder / "out.bmp"); }
// 8-bit PNG for the window: OpenImageIO into RGB32 against Qt's reader.
void BM_ReadPng8_Window(benchmark::State& st) {
    const QString path = F().Q(F().png8);
    for (auto _ : st) {
        const io::PictureResult r = io::ReadPicture(path);
        if (!r.ok()) st.SkipWithError(r.error.toStdString().c_str());
        benchmark::DoNotOptimize(r.image.constBits());
    }
}
void BM_ReadPng8_QtReader(benchmark::State& st) {
    const QString path = F().Q(F().png8);
    for (auto _ : st) {
        const QImage image = QImageReader(path).read().convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_ReadPng16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePng16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadExrHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteExrHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTiff8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteTiff8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBmp_Layer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBmp_QtPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBmp_Layer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPng8_Window)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPng8_QtReader)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
