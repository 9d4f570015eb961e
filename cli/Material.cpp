#include "cli/Material.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "cli/Arguments.h"
#include "core/Image.h"
#include "core/Numbers.h"
#include "core/Parallel.h"
#include "io/FileSet.h"
#include "io/Image.h"
#include "ops/MaterialSet.h"

namespace kelvane::cli {

namespace fs = std::filesystem;

namespace {

// One map of the set, from its file to its output.
struct MapFile {
    fs::path input;
    fs::path output;
    bool normal = false;
    Image picture;                            // as read; emptied once converted
    ChannelType stored = ChannelType::U8;  // the type the file had, the type written back
    std::size_t width = 0, height = 0, channels = 0;
    bool hasAlpha = false;
    std::string error, warning;
};

// Runs fn(i) for every map on up to `jobs` threads; what one throws
// becomes that map's error.
template <class Fn>
void ForEach(std::vector<MapFile>& maps, int jobs, Fn&& fn) {
    ParallelFor(maps.size(), static_cast<unsigned>(std::max(1, jobs)), [&](std::size_t i) {
        try {
            fn(i);
        } catch (const std::bad_alloc&) {
            maps[i].error = "not enough memory";
        } catch (const std::exception& e) {
            maps[i].error = e.what();
        }
    });
}

// One printable line naming the file; the readers' and writers' reasons
// usually name it already.
std::string Line(const fs::path& file, std::string reason) {
    reason = Printable(reason);
    const std::string shown = Printable(Shown(file));
    if (reason.find(shown) == std::string::npos) reason = shown + ": " + reason;
    return reason;
}

std::string SizeText(std::size_t width, std::size_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The map as the set works on it: at its own depth, but a half or float
// normal map at 16 bits (its codes clamped to 0..1), with a word about it.
ops::MaterialMap ToMaterialMap(MapFile& file, std::string_view verb) {
    const bool floating = file.picture.type == ChannelType::Half || file.picture.type == ChannelType::F32;
    if (file.normal && floating) {
        file.warning = std::string("its ")
                           .append(ChannelTypeName(file.stored))
                           .append(" normal codes are worked on at 16 bits by ")
                           .append(verb);
        file.picture = Converted(file.picture, ChannelType::U16);
    }
    ops::MaterialMap map = MapOfPicture(file.picture, Shown(file.input), file.normal);
    file.picture = Image();
    return map;
}

}  // namespace

namespace {

// The records of a picture of 8 or 16 bits, or the values of a half or float
// one: grey goes into red, green and blue; alpha is white where the picture
// has none. Shared out by pixels, so a texture of one long row is too.
template <class Pixel, class T, class Value>
void Fill(const Image& picture, Pixel* pixels, Value value, decltype(Pixel::A) white) {
    const T* samples = picture.As<const T>().data();
    const std::size_t channels = picture.channels, width = picture.width;
    const bool grey = picture.ColourChannels() < 3, alpha = picture.hasAlpha;
    ParallelChunks(static_cast<long long>(picture.width * picture.height), [&](long long first, long long end) {
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(end); ++i) {
            const T* v = samples + i * channels;
            Pixel& p = pixels[i];
            p.R = value(v[0]);
            p.G = value(grey ? v[0] : v[1]);
            p.B = value(grey ? v[0] : v[2]);
            p.A = alpha ? value(v[channels - 1]) : white;
            if constexpr (std::is_same_v<Pixel, PixelRec>) {
                p.X = static_cast<float>(i % width);
                p.Y = static_cast<float>(i / width);
            }
        }
    }, 1 << 14);
}

// Back into a picture's samples: grey as the mean of red, green and blue
// (exact while they stay equal); `store` turns a channel into a sample and
// `mean` three of them into grey.
template <class Pixel, class T, class StoreFn, class MeanFn>
void Store(const Pixel* pixels, Image& picture, StoreFn store, MeanFn mean) {
    T* samples = picture.As<T>().data();
    const std::size_t channels = picture.channels;
    const bool grey = picture.ColourChannels() < 3, alpha = picture.hasAlpha;
    ParallelChunks(static_cast<long long>(picture.width * picture.height), [&](long long first, long long end) {
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(end); ++i) {
            const Pixel& p = pixels[i];
            T* v = samples + i * channels;
            if (grey) {
                v[0] = mean(p.R, p.G, p.B);
            } else {
                v[0] = store(p.R), v[1] = store(p.G), v[2] = store(p.B);
            }
            if (alpha) v[channels - 1] = store(p.A);
        }
    }, 1 << 14);
}

}  // namespace

ops::MaterialMap MapOfPicture(const Image& picture, std::string name, bool normal) {
    ops::MaterialMap map;
    map.name = std::move(name);
    map.kind = normal ? ops::MapKind::Normal : ops::MapKind::Colour;
    map.hasAlpha = picture.hasAlpha;
    const std::size_t count = picture.width * picture.height;
    auto records = [&](const ops::ChannelEncoding& e, auto sample) {
        using T = decltype(sample);
        map.encoding = e;
        map.pixels.resize(count);
        Fill<PixelRec, T>(picture, map.pixels.data(),
                          [&](T v) { return static_cast<std::int16_t>(static_cast<std::int32_t>(v) + e.offset); },
                          static_cast<std::int16_t>(e.max + e.offset));
    };
    switch (picture.type) {
        case ChannelType::U8: records(ops::kEncoding8, std::uint8_t{}); break;
        case ChannelType::U16: records(ops::kEncoding16, std::uint16_t{}); break;
        case ChannelType::Half:
            map.isFloat = true;
            map.precision = FloatPrecision::Half;
            map.floats.resize(count);
            Fill<FloatPixel, std::uint16_t>(picture, map.floats.data(), [](std::uint16_t v) { return FromHalf(v); },
                                            1.0f);
            break;
        case ChannelType::F32:
            map.isFloat = true;
            map.floats.resize(count);
            Fill<FloatPixel, float>(picture, map.floats.data(), [](float v) { return v; }, 1.0f);
            break;
    }
    return map;
}

Image PictureOfMap(const ops::MaterialMap& map, std::size_t width, std::size_t height, std::size_t channels,
                       bool hasAlpha, ChannelType type) {
    if (map.isFloat) {
        Image picture = Image::Make(width, height, channels, type, hasAlpha);
        auto mean = [](float r, float g, float b) {
            return StoreSingle((static_cast<double>(r) + g + b) / 3.0);
        };
        if (type == ChannelType::Half) {
            Store<FloatPixel, std::uint16_t>(map.floats.data(), picture, [](float v) { return ToHalf(v); },
                                             [&](float r, float g, float b) { return ToHalf(mean(r, g, b)); });
        } else {
            Store<FloatPixel, float>(map.floats.data(), picture, [](float v) { return v; }, mean);
        }
        return picture;
    }
    // Values clamped to 0..max, as the display clamps them.
    const ops::ChannelEncoding e = map.encoding;
    auto value = [e](std::int16_t stored) { return std::clamp<std::int32_t>(stored - e.offset, 0, e.max); };
    auto records = [&](auto sample) {
        using T = decltype(sample);
        Image picture = Image::Make(width, height, channels,
                                            sizeof(T) == 1 ? ChannelType::U8 : ChannelType::U16, hasAlpha);
        Store<PixelRec, T>(map.pixels.data(), picture, [&](std::int16_t v) { return static_cast<T>(value(v)); },
                           [&](std::int16_t r, std::int16_t g, std::int16_t b) {
                               return static_cast<T>(RoundHalfEven((value(r) + value(g) + value(b)) / 3.0));
                           });
        return picture;
    };
    Image picture = e == ops::kEncoding8 ? records(std::uint8_t{}) : records(std::uint16_t{});
    // A half or float normal map worked on at 16 bits goes back to its type.
    return picture.type == type ? picture : Converted(picture, type);
}

namespace {

// Says one line about a file: a failure, or a warning.
using SayFn = std::function<void(const fs::path& file, const std::string& reason, bool warning)>;

// The guide, then its companions, each with its input and output.
std::vector<MapFile> MapsOf(const Request& r) {
    std::vector<MapFile> maps(1 + r.companions.size());
    maps[0].input = r.files.front().input;
    maps[0].output = r.files.front().output;
    for (std::size_t i = 0; i < r.companions.size(); ++i) {
        maps[i + 1].input = r.companions[i].input;
        maps[i + 1].output = r.companions[i].output;
        maps[i + 1].normal = r.companions[i].normal;
    }
    return maps;
}

// Every map is read and checked before any is worked on, so a set with one
// bad map writes nothing: readable, a normal map in colour, the guide's size.
void ReadMaps(std::vector<MapFile>& maps, int jobs) {
    ForEach(maps, jobs, [&](std::size_t i) {
        MapFile& m = maps[i];
        io::ImageResult read = io::ReadImage(m.input);
        if (!read.ok()) {
            m.error = read.error;
            return;
        }
        m.picture = std::move(read.image);
        m.stored = m.picture.type;
        m.width = m.picture.width, m.height = m.picture.height;
        m.channels = m.picture.channels, m.hasAlpha = m.picture.hasAlpha;
        if (m.normal && m.picture.ColourChannels() < 3)
            m.error = "a normal map needs red, green and blue; this one is grey";
    });
}

void CheckSizes(std::vector<MapFile>& maps) {
    const MapFile& guide = maps[0];
    for (MapFile& m : maps)
        if (m.width != guide.width || m.height != guide.height)
            m.error = SizeText(m.width, m.height) + " pixels, the guide " + Shown(guide.input) + " has " +
                      SizeText(guide.width, guide.height);
}

// The outputs take their places together (io/FileSet.h): the folder ends
// with the old maps or the new ones, whatever stops the run. Each map's
// memory goes once its picture is made. False when any failed (said).
bool WriteMaps(const Request& r, std::vector<MapFile>& maps, ops::MaterialSet& set, const SayFn& say,
               const std::function<bool()>& failed) {
    io::FileSet outputs(maps[0].output.parent_path());
    if (!outputs.ok()) {
        say(outputs.state().file, outputs.state().error, false);
        return false;
    }
    std::vector<fs::path> staged;
    for (const MapFile& m : maps) staged.push_back(outputs.Stage(m.output.filename()));
    ForEach(maps, r.jobs, [&](std::size_t i) {
        MapFile& m = maps[i];
        const Image picture = PictureOfMap(set.maps[i], m.width, m.height, m.channels, m.hasAlpha, m.stored);
        set.maps[i] = ops::MaterialMap();
        std::string error = io::WriteImage(picture, staged[i], r.compression);
        if (error.empty()) return;
        // The writer names the staged file; the user knows the output.
        const std::string named = "cannot write " + Shown(staged[i]) + ": ";
        if (error.rfind(named, 0) == 0) error = error.substr(named.size());
        m.error = "cannot write " + Shown(m.output) + ": " + error;
    });
    if (failed()) return false;
    if (const io::SetResult committed = outputs.Commit(); !committed.ok()) {
        say(committed.file, committed.error, false);
        return false;
    }
    return true;
}

}  // namespace

int RunMaterial(const Request& r, const ReportFn& report) {
    const SayFn say = [&](const fs::path& file, const std::string& reason, bool warning) {
        const std::string line = Line(file, reason);
        if (report) return report(line, warning);
        const std::string printed = "kelvane-cli: " + line + "\n";
        std::fwrite(printed.data(), 1, printed.size(), stderr);
    };
    std::vector<MapFile> maps = MapsOf(r);
    const std::function<bool()> failed = [&] {
        bool any = false;
        for (const MapFile& m : maps)
            if (!m.error.empty()) say(m.input, m.error, false), any = true;
        return any;
    };

    try {
        ReadMaps(maps, r.jobs);
        if (failed()) return 1;
        CheckSizes(maps);
        if (failed()) return 1;

        ops::MaterialSet set;
        set.maps.resize(maps.size());
        ForEach(maps, r.jobs, [&](std::size_t i) { set.maps[i] = ToMaterialMap(maps[i], r.verb->name); });
        if (failed()) return 1;
        for (const MapFile& m : maps)
            if (!m.warning.empty()) say(m.input, m.warning, true);

        const auto w = static_cast<float>(maps[0].width), h = static_cast<float>(maps[0].height);
        const std::string refused = r.verb->runMaterial(r, set, w, h, static_cast<unsigned>(r.jobs));
        if (!refused.empty()) {
            say(maps[0].input, refused, false);
            return 1;
        }
        if (!WriteMaps(r, maps, set, say, failed)) return 1;
    } catch (const std::exception& e) {
        say(maps[0].input, e.what(), false);
        return 1;
    }
    std::fflush(stderr);
    return 0;
}

}  // namespace kelvane::cli
