// A 4096 x 4096 half RGB EXR read and written two ways: the way the program
// does it (the read in a decoder process, both through io/Exr.h) and
// through OpenEXR straight in this process, into and out of the picture's
// samples on OpenEXR's pool of one thread per core. Both write ZIP; both
// read the same file into a half picture. What is left between them is the
// decoder's cost: its start, the hand-over of the pixels, the file's check.
#include <benchmark/benchmark.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>

#include <QTemporaryDir>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/Textures.h"
#include "core/Parallel.h"
#include "io/Image.h"

namespace {

using namespace kelvane;
namespace fs = std::filesystem;

constexpr std::size_t kSide = 4096;
const char* const kNames[3] = {"R", "G", "B"};

// The file's bytes in memory, as the program's writers make them.
class MemoryStream final : public Imf::OStream {
public:
    explicit MemoryStream(std::vector<char>& bytes) : Imf::OStream("memory"), bytes_(bytes) {}
    void write(const char c[], int n) override {
        if (at_ + static_cast<std::size_t>(n) > bytes_.size()) bytes_.resize(at_ + static_cast<std::size_t>(n));
        std::memcpy(bytes_.data() + at_, c, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
    }
    uint64_t tellp() override { return at_; }
    void seekp(uint64_t at) override { at_ = at; }

private:
    std::vector<char>& bytes_;
    std::size_t at_ = 0;
};

// One slice per channel over the interleaved half samples.
Imf::FrameBuffer Slices(char* samples, std::size_t width) {
    Imf::FrameBuffer frame;
    for (std::size_t c = 0; c < 3; ++c)
        frame.insert(kNames[c], Imf::Slice(Imf::HALF, samples + 2 * c, 6, 6 * width));
    return frame;
}

struct Fixtures {
    QTemporaryDir dir;
    fs::path exr = fs::path(dir.path().toStdString()) / "texture.exr";
    Image half = Converted(bench::PhotoLike(kSide), ChannelType::Half);
    Fixtures() {
        Imf::setGlobalThreadCount(static_cast<int>(AvailableCores()));
        io::WriteImage(half, exr);
    }
};

Fixtures& F() {
    static Fixtures fixtures;
    return fixtures;
}

void BM_ReadExr_Program(benchmark::State& st) {
    for (auto _ : st) {
        const io::ImageResult r = io::ReadImage(F().exr);
        if (!r.ok()) st.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.image.data.data());
    }
}

void BM_ReadExr_OpenExrDirect(benchmark::State& st) {
    for (auto _ : st) {
        Imf::InputFile in(F().exr.c_str());
        const Imath::Box2i window = in.header().dataWindow();
        const auto width = static_cast<std::size_t>(window.max.x - window.min.x + 1);
        const auto height = static_cast<std::size_t>(window.max.y - window.min.y + 1);
        Image picture = Image::Make(width, height, 3, ChannelType::Half, false);
        in.setFrameBuffer(Slices(reinterpret_cast<char*>(picture.data.data()), width));
        in.readPixels(window.min.y, window.max.y);
        benchmark::DoNotOptimize(picture.data.data());
    }
}

void BM_WriteExr_Program(benchmark::State& st) {
    const fs::path out = F().exr.parent_path() / "out.exr";
    for (auto _ : st) {
        const std::string error = io::WriteImage(F().half, out);
        if (!error.empty()) st.SkipWithError(error.c_str());
    }
}

void BM_WriteExr_OpenExrDirect(benchmark::State& st) {
    const fs::path out = F().exr.parent_path() / "direct.exr";
    const Image& picture = F().half;
    for (auto _ : st) {
        Imf::Header header(static_cast<int>(picture.width), static_cast<int>(picture.height));
        header.compression() = Imf::ZIP_COMPRESSION;
        for (const char* name : kNames) header.channels().insert(name, Imf::Channel(Imf::HALF));
        std::vector<char> bytes;
        bytes.reserve(picture.data.size());
        {
            MemoryStream stream(bytes);
            Imf::OutputFile file(stream, header);
            file.setFrameBuffer(Slices(const_cast<char*>(reinterpret_cast<const char*>(picture.data.data())),
                                       picture.width));
            file.writePixels(static_cast<int>(picture.height));
        }
        std::ofstream(out, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

BENCHMARK(BM_ReadExr_Program)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadExr_OpenExrDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteExr_Program)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteExr_OpenExrDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
