#include "io/Exr.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <new>

#include "core/Parallel.h"
#include "core/PictureLimits.h"
#include "io/ImageDetail.h"

namespace kelvane::io {
namespace {

// The bytes of a file already in memory, handed to OpenEXR without a copy.
// `taken`, once set, is told the furthest byte read: OpenEXR reads the
// blocks in the file's order on the thread that asked for the pixels, each
// as a thread of its pool is free to unpack it.
class MemoryInput final : public Imf::IStream {
public:
    explicit MemoryInput(std::span<const unsigned char> bytes) : Imf::IStream("memory"), bytes_(bytes) {}
    std::function<void(std::uint64_t furthest)> taken;
    bool isMemoryMapped() const override { return true; }
    char* readMemoryMapped(int n) override {
        char* at = const_cast<char*>(reinterpret_cast<const char*>(bytes_.data() + Take(n)));
        return at;
    }
    bool read(char c[], int n) override {
        std::memcpy(c, bytes_.data() + Take(n), static_cast<std::size_t>(n));
        return at_ < bytes_.size();
    }
    std::uint64_t tellg() override { return at_; }
    void seekg(std::uint64_t at) override { at_ = at; }

private:
    // Where n bytes start, the stream moved past them; a read past the end
    // throws, as a file's would.
    std::size_t Take(int n) {
        if (n < 0 || at_ > bytes_.size() || static_cast<std::size_t>(n) > bytes_.size() - at_)
            throw std::runtime_error("the file ends early");
        const std::size_t from = at_;
        at_ += static_cast<std::size_t>(n);
        if (taken) taken(at_);
        return from;
    }

    std::span<const unsigned char> bytes_;
    std::uint64_t at_ = 0;
};

std::uint32_t GetU32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Thrown out of OpenEXR's writing when the rows' callback says stop.
struct WritingStopped {};

// The file's bytes made in memory, so that what reaches the disk is checked
// byte for byte as every writer's is. Once Follow has named where the blocks
// start, the blocks written are followed as the file lays them out (each a
// scanline number, a size and that many bytes) and the callback told the
// first row of each new one: the rows before it are written. OpenEXR writes
// the blocks in order, on the thread that handed it the pixels, as its pool
// packs them; a stop from the callback throws WritingStopped there.
class MemoryOutput final : public Imf::OStream {
public:
    explicit MemoryOutput(std::vector<unsigned char>& bytes) : Imf::OStream("memory"), bytes_(bytes) {}
    void write(const char c[], int n) override {
        const auto count = static_cast<std::size_t>(n);
        if (at_ + count > bytes_.size()) bytes_.resize(at_ + count);
        std::memcpy(bytes_.data() + at_, c, count);
        at_ += count;
        if (rows_) Walk();
    }
    std::uint64_t tellp() override { return at_; }
    void seekp(std::uint64_t at) override { at_ = at; }

    // Follows the blocks from here on, telling `rows` of rows [0, height).
    void Follow(const std::function<bool(std::uint64_t rowsDone)>& rows) {
        rows_ = rows;
        next_ = at_;
    }

private:
    void Walk() {
        while (at_ >= next_ + 8 && at_ == bytes_.size()) {
            const std::uint32_t first = GetU32(bytes_.data() + next_);
            if (!rows_(first)) throw WritingStopped();
            next_ += 8 + GetU32(bytes_.data() + next_ + 4);
        }
    }

    std::vector<unsigned char>& bytes_;
    std::uint64_t at_ = 0;
    std::function<bool(std::uint64_t)> rows_;
    std::uint64_t next_ = 0;  // where the next block starts
};

// OpenEXR's pool, one thread for every core. Its threads share the process's
// one heap: in the decoder, whose address space is bounded per picture, each
// heap of their own would reserve 64 MB of it.
void EveryCore() {
    static const bool heap = mallopt(M_ARENA_MAX, 1) != 0;
    (void)heap;
    const int cores = static_cast<int>(AvailableCores());
    if (Imf::globalThreadCount() != cores) Imf::setGlobalThreadCount(cores);
}

// Flags of the version field (its low byte the version): deep data, several parts.
constexpr std::uint32_t kDeep = 0x800, kMultipart = 0x1000;

// The layouts read here, in the order of the picture's channels.
constexpr std::array<std::array<const char*, 4>, 4> kLayouts = {{
    {"R", "G", "B", nullptr},
    {"R", "G", "B", "A"},
    {"Y", nullptr, nullptr, nullptr},
    {"Y", "A", nullptr, nullptr},
}};

std::size_t LayoutSize(const std::array<const char*, 4>& layout) {
    std::size_t n = 0;
    while (n < layout.size() && layout[n]) ++n;
    return n;
}

// The channels of the file in the picture's order, or nothing when they are
// not one of the layouts read here.
std::optional<std::vector<std::string>> PictureChannels(const Imf::ChannelList& list) {
    std::vector<std::string> names;
    for (auto c = list.begin(); c != list.end(); ++c) {
        const Imf::Channel& channel = c.channel();
        if (channel.xSampling != 1 || channel.ySampling != 1) return std::nullopt;
        if (channel.type != Imf::HALF && channel.type != Imf::FLOAT && channel.type != Imf::UINT) return std::nullopt;
        names.emplace_back(c.name());
    }
    for (const auto& layout : kLayouts) {
        const std::size_t n = LayoutSize(layout);
        if (n != names.size()) continue;
        std::vector<std::string> ordered(layout.begin(), layout.begin() + static_cast<std::ptrdiff_t>(n));
        bool all = true;
        for (const std::string& name : ordered) all = all && list.findChannel(name) != nullptr;
        if (all) return ordered;
    }
    return std::nullopt;
}

// What is wrong with the header's attributes, or "". OpenEXR takes each
// attribute's size from the file and makes room for it before reading it, so
// a file of a few hundred bytes could claim gigabytes; each must fit in the
// bytes there are.
std::string HeaderDamage(std::span<const unsigned char> bytes) {
    std::size_t at = 8;
    const auto text = [&]() -> bool {  // a name, past its terminating zero
        while (at < bytes.size() && bytes[at] != 0) ++at;
        if (at >= bytes.size()) return false;
        ++at;
        return true;
    };
    while (true) {
        if (at >= bytes.size()) return "the file ends within its header";
        if (bytes[at] == 0) return {};  // the header's end
        if (!text() || !text() || bytes.size() - at < 4) return "the file ends within its header";
        const std::uint32_t size = static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[at + 3]) << 24;
        at += 4;
        if (size > bytes.size() - at) return "its header is damaged (an attribute runs past the end of the file)";
        at += size;
    }
}

ImageResult Read(std::span<const unsigned char> bytes, const std::string& shown, bool& libraryReads,
                 const PictureMadeFn& made, const RowsDoneFn& rows) {
    if (bytes.size() < 8) return ReadFailure(shown, "the file ends early");
    const std::uint32_t flags = static_cast<std::uint32_t>(bytes[5]) << 8 | static_cast<std::uint32_t>(bytes[6]) << 16 |
                                static_cast<std::uint32_t>(bytes[7]) << 24;
    if (flags & (kDeep | kMultipart)) {
        libraryReads = true;
        return {};
    }
    if (const std::string damage = HeaderDamage(bytes); !damage.empty()) return ReadFailure(shown, damage);
    EveryCore();
    MemoryInput stream(bytes);
    Imf::InputFile file(stream, Imf::globalThreadCount());
    const Imf::Header& header = file.header();
    const std::optional<std::vector<std::string>> names = PictureChannels(header.channels());
    if (!names) {
        libraryReads = true;
        return {};
    }
    const Imath::Box2i window = header.dataWindow();
    const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    if (width <= 0 || height <= 0)
        return ReadFailure(shown, "the picture has no pixels (" + std::to_string(width) + " x " +
                                      std::to_string(height) + ")");
    if (ExceedsPixels(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), kMaxPicturePixels))
        return TooLargeFailure(shown, width, height);

    bool allHalf = true, anyUint = false;
    for (const std::string& name : *names) {
        const Imf::PixelType t = header.channels().findChannel(name)->type;
        allHalf = allHalf && t == Imf::HALF;
        anyUint = anyUint || t == Imf::UINT;
    }
    const ChannelType type = allHalf ? ChannelType::Half : ChannelType::F32;
    const std::size_t channels = names->size();
    ImageResult result;
    try {
        result.image = Image::Make(static_cast<std::size_t>(width), static_cast<std::size_t>(height), channels, type,
                                   channels == 2 || channels == 4);
    } catch (const std::bad_alloc&) {
        return ReadFailure(shown, "out of memory for its pixels");
    }
    Image& image = result.image;
    if (made) made(image);
    const std::size_t sample = BytesPerChannel(type);
    const std::size_t xStride = sample * channels;
    const std::size_t yStride = xStride * image.width;
    Imf::FrameBuffer frame;
    for (std::size_t c = 0; c < channels; ++c) {
        const std::string& name = (*names)[c];
        // Unsigned ints land as they are in the float's place and are scaled below.
        const bool uint = header.channels().findChannel(name)->type == Imf::UINT;
        const Imf::PixelType as = allHalf ? Imf::HALF : uint ? Imf::UINT : Imf::FLOAT;
        frame.insert(name, Imf::Slice::Make(as, image.data.data() + c * sample, window, xStride, yStride));
    }
    file.setFrameBuffer(frame);
    // The rows told are the blocks' share of the bytes read so far (the
    // header and the table of blocks are read by now): the blocks lie in
    // the rows' order, and are read as the pool's threads take them.
    if (rows) {
        const std::uint64_t start = stream.tellg(), end = bytes.size();
        stream.taken = [&, start, end](std::uint64_t furthest) {
            if (furthest <= start || end <= start) return;
            rows(static_cast<std::size_t>(static_cast<double>(std::min(furthest, end) - start) /
                                          static_cast<double>(end - start) * static_cast<double>(image.height - 1)));
        };
    }
    file.readPixels(window.min.y, window.max.y);
    stream.taken = nullptr;
    if (anyUint) {
        for (std::size_t c = 0; c < channels; ++c) {
            if (header.channels().findChannel((*names)[c])->type != Imf::UINT) continue;
            std::byte* const base = image.data.data() + c * sample;
            ParallelChunks(static_cast<long long>(image.width * image.height), [&](long long first, long long end) {
                for (auto p = static_cast<std::size_t>(first); p < static_cast<std::size_t>(end); ++p) {
                    std::uint32_t u = 0;
                    std::memcpy(&u, base + p * xStride, sizeof u);
                    const float f = static_cast<float>(static_cast<double>(u) / 4294967295.0);
                    std::memcpy(base + p * xStride, &f, sizeof f);
                }
            }, 1 << 16);
        }
    }
    return result;
}

Imf::Compression CompressionOf(std::string_view name) {
    if (name == "piz") return Imf::PIZ_COMPRESSION;
    if (name == "dwaa") return Imf::DWAA_COMPRESSION;
    if (name == "none") return Imf::NO_COMPRESSION;
    return Imf::ZIP_COMPRESSION;
}

}  // namespace

bool IsExr(std::span<const unsigned char> head) {
    return head.size() >= 4 && head[0] == 0x76 && head[1] == 0x2F && head[2] == 0x31 && head[3] == 0x01;
}

std::optional<ImageResult> DecodeExr(std::span<const unsigned char> bytes, const std::string& shown,
                                     const PictureMadeFn& made, const RowsDoneFn& rows) {
    bool libraryReads = false;
    try {
        ImageResult result = Read(bytes, shown, libraryReads, made, rows);
        if (libraryReads) return std::nullopt;
        return result;
    } catch (const std::bad_alloc&) {
        return ReadFailure(shown, "there is not enough memory to read it");
    } catch (const std::exception& e) {
        return ReadFailure(shown, OneLine(e.what()));
    }
}

std::string EncodeExr(const Image& image, std::string_view compression, std::vector<unsigned char>& bytes,
                      const RowsFn& rows) {
    if (image.channels < 1 || image.channels > 4) return "there is no picture";
    if (image.width > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        image.height > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return "the picture is too large for an EXR file";
    const ChannelType type = WrittenType(image.type, "exr");
    const Imf::PixelType as = type == ChannelType::Half ? Imf::HALF : Imf::FLOAT;
    const std::size_t colours = image.ColourChannels();
    std::vector<const char*> names = colours == 1 ? std::vector<const char*>{"Y"} : std::vector<const char*>{"R", "G", "B"};
    if (image.hasAlpha) names.push_back("A");
    if (names.size() != image.channels) return "there is no picture";
    try {
        EveryCore();
        Imf::Header header(static_cast<int>(image.width), static_cast<int>(image.height));
        header.compression() = CompressionOf(compression);
        for (const char* name : names) header.channels().insert(name, Imf::Channel(as));
        const std::size_t sample = BytesPerChannel(type);
        const std::size_t xStride = sample * image.channels;
        const std::size_t rowBytes = xStride * image.width;
        // Room for about the samples up front, so a large file is not copied
        // as the buffer grows (untouched room costs no memory).
        const std::size_t written = rowBytes * image.height;
        bytes.reserve(written + written / 16 + 65536);
        MemoryOutput stream(bytes);
        Imf::OutputFile file(stream, header, Imf::globalThreadCount());
        if (rows)
            stream.Follow([&](std::uint64_t done) { return rows({image.width, image.height, done}); });
        // Rows from `first` on, `count` of them, whose samples start at `samples`.
        const auto writeRows = [&](const std::byte* samples, std::size_t first, std::size_t count) {
            const Imath::Box2i strip({0, static_cast<int>(first)},
                                     {static_cast<int>(image.width) - 1, static_cast<int>(first + count) - 1});
            Imf::FrameBuffer frame;
            for (std::size_t c = 0; c < names.size(); ++c)
                frame.insert(names[c], Imf::Slice::Make(as, samples + c * sample, strip, xStride, rowBytes));
            file.setFrameBuffer(frame);
            file.writePixels(static_cast<int>(count));
        };
        if (type == image.type) {
            writeRows(image.data.data(), 0, image.height);
        } else {
            // 8 and 16-bit pictures are converted (to half and to float) a
            // strip of rows at a time: the picture is never held whole at both types.
            ForEachConvertedStrip(image, type, [&](const Image& strip, std::size_t y) {
                writeRows(strip.data.data(), y, strip.height);
                return true;
            });
        }
    } catch (const WritingStopped&) {
        return std::string(kWritingStopped);
    } catch (const std::bad_alloc&) {
        return "there is not enough memory to write it";
    } catch (const std::exception& e) {
        return OneLine(e.what());
    }
    return {};
}

}  // namespace kelvane::io
