#include "cli/Material.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Arguments.h"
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
    io::Image picture;                            // as read, half widened to float; emptied once converted
    io::ChannelType stored = io::ChannelType::U8;  // the type the file had, the type written back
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

// The pixel records of a picture of 8 or 16 bits: grey goes into red, green
// and blue; alpha is the maximum where the picture has none.
template <class T>
void FillPixels(const io::Image& picture, const ops::ChannelEncoding& e, PixelBuffer& pixels) {
    const auto samples = picture.As<const T>();
    const std::size_t channels = picture.channels;
    const bool grey = picture.ColourChannels() < 3;
    auto stored = [&](std::int32_t v) { return static_cast<std::int16_t>(v + e.offset); };
    pixels.resize(picture.width * picture.height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const T* v = &samples[i * channels];
        PixelRec& p = pixels[i];
        p.R = stored(v[0]);
        p.G = stored(grey ? v[0] : v[1]);
        p.B = stored(grey ? v[0] : v[2]);
        p.A = stored(picture.hasAlpha ? v[channels - 1] : e.max);
        p.X = static_cast<float>(i % picture.width);
        p.Y = static_cast<float>(i / picture.width);
    }
}

// Back into a picture of the map's channels: values clamped to 0..max, grey
// as the mean of red, green and blue (exact while they stay equal).
template <class T>
void StorePixels(const PixelBuffer& pixels, const ops::ChannelEncoding& e, io::Image& picture) {
    const auto samples = picture.As<T>();
    const std::size_t channels = picture.channels;
    const bool grey = picture.ColourChannels() < 3;
    auto value = [&](std::int32_t stored) { return std::clamp<std::int32_t>(stored - e.offset, 0, e.max); };
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const PixelRec& p = pixels[i];
        T* v = &samples[i * channels];
        const std::int32_t r = value(p.R), g = value(p.G), b = value(p.B);
        if (grey) {
            v[0] = static_cast<T>(RoundHalfEven((r + g + b) / 3.0));
        } else {
            v[0] = static_cast<T>(r), v[1] = static_cast<T>(g), v[2] = static_cast<T>(b);
        }
        if (picture.hasAlpha) v[channels - 1] = static_cast<T>(value(p.A));
    }
}

// The map as the set works on it: 8-bit pictures at 8 bits, every deeper one
// at 16 (half and float clamped to 0..1 on the way, with a word about it).
ops::MaterialMap ToMaterialMap(MapFile& file, std::string_view verb) {
    ops::MaterialMap map;
    map.name = Shown(file.input);
    map.kind = file.normal ? ops::MapKind::Normal : ops::MapKind::Colour;
    map.hasAlpha = file.hasAlpha;
    if (file.picture.type == io::ChannelType::U8) {
        map.encoding = ops::kEncoding8;
        FillPixels<std::uint8_t>(file.picture, map.encoding, map.pixels);
    } else {
        map.encoding = ops::kEncoding16;
        if (file.picture.type != io::ChannelType::U16) {
            file.warning = std::string("its ")
                               .append(io::ChannelTypeName(file.stored))
                               .append(" channels are worked on at 16 bits by ")
                               .append(verb);
            file.picture = io::Converted(file.picture, io::ChannelType::U16);
        }
        FillPixels<std::uint16_t>(file.picture, map.encoding, map.pixels);
    }
    file.picture = io::Image();
    return map;
}

io::Image FromMaterialMap(const ops::MaterialMap& map, const MapFile& file) {
    const bool eight = map.encoding == ops::kEncoding8;
    io::Image picture = io::Image::Make(file.width, file.height, file.channels,
                                        eight ? io::ChannelType::U8 : io::ChannelType::U16, file.hasAlpha);
    if (eight) StorePixels<std::uint8_t>(map.pixels, map.encoding, picture);
    else StorePixels<std::uint16_t>(map.pixels, map.encoding, picture);
    if (file.stored == io::ChannelType::Half || file.stored == io::ChannelType::F32)
        picture = io::Converted(picture, file.stored);
    return picture;
}

}  // namespace

int RunMaterial(const Request& r, const ReportFn& report) {
    auto say = [&](const fs::path& file, const std::string& reason, bool warning = false) {
        const std::string line = Line(file, reason);
        if (report) return report(line, warning);
        const std::string printed = "kelvane-cli: " + line + "\n";
        std::fwrite(printed.data(), 1, printed.size(), stderr);
    };
    std::vector<MapFile> maps(1 + r.companions.size());
    maps[0].input = r.files.front().input;
    maps[0].output = r.files.front().output;
    for (std::size_t i = 0; i < r.companions.size(); ++i) {
        maps[i + 1].input = r.companions[i].input;
        maps[i + 1].output = r.companions[i].output;
        maps[i + 1].normal = r.companions[i].normal;
    }
    const std::string_view verb = r.verb->name;
    auto failed = [&] {
        bool any = false;
        for (const MapFile& m : maps)
            if (!m.error.empty()) say(m.input, m.error), any = true;
        return any;
    };

    try {
        // Every map is read and checked before any is worked on, so a set
        // with one bad map writes nothing.
        ForEach(maps, r.jobs, [&](std::size_t i) {
            MapFile& m = maps[i];
            io::ImageResult read = io::ReadImage(m.input);
            if (!read.ok()) {
                m.error = read.error;
                return;
            }
            m.picture = std::move(read.image);
            m.stored = m.picture.type;
            if (m.picture.type == io::ChannelType::Half) m.picture = io::Converted(m.picture, io::ChannelType::F32);
            m.width = m.picture.width, m.height = m.picture.height;
            m.channels = m.picture.channels, m.hasAlpha = m.picture.hasAlpha;
            if (m.normal && m.picture.ColourChannels() < 3)
                m.error = "a normal map needs red, green and blue; this one is grey";
        });
        if (failed()) return 1;
        const MapFile& guide = maps[0];
        for (MapFile& m : maps)
            if (m.width != guide.width || m.height != guide.height)
                m.error = SizeText(m.width, m.height) + " pixels, the guide " + Shown(guide.input) + " has " +
                          SizeText(guide.width, guide.height);
        if (failed()) return 1;

        ops::MaterialSet set;
        set.maps.resize(maps.size());
        ForEach(maps, r.jobs, [&](std::size_t i) { set.maps[i] = ToMaterialMap(maps[i], verb); });
        if (failed()) return 1;
        for (const MapFile& m : maps)
            if (!m.warning.empty()) say(m.input, m.warning, true);

        const auto w = static_cast<float>(guide.width), h = static_cast<float>(guide.height);
        const std::string refused = r.verb->runMaterial(r, set, w, h, static_cast<unsigned>(r.jobs));
        if (!refused.empty()) {
            say(guide.input, refused);
            return 1;
        }

        // The outputs take their places together (io/FileSet.h): the folder
        // ends with the old maps or the new ones, whatever stops the run.
        io::FileSet outputs(guide.output.parent_path());
        if (!outputs.ok()) {
            say(outputs.state().file, outputs.state().error);
            return 1;
        }
        std::vector<fs::path> staged;
        for (const MapFile& m : maps) staged.push_back(outputs.Stage(m.output.filename()));
        ForEach(maps, r.jobs, [&](std::size_t i) {
            MapFile& m = maps[i];
            const io::Image picture = FromMaterialMap(set.maps[i], m);
            PixelBuffer().swap(set.maps[i].pixels);
            std::string error = io::WriteImage(picture, staged[i]);
            if (error.empty()) return;
            // The writer names the staged file; the user knows the output.
            const std::string named = "cannot write " + Shown(staged[i]) + ": ";
            if (error.rfind(named, 0) == 0) error = error.substr(named.size());
            m.error = "cannot write " + Shown(m.output) + ": " + error;
        });
        if (failed()) return 1;
        if (const io::SetResult committed = outputs.Commit(); !committed.ok()) {
            say(committed.file, committed.error);
            return 1;
        }
    } catch (const std::exception& e) {
        say(maps[0].input, e.what());
        return 1;
    }
    std::fflush(stderr);
    return 0;
}

}  // namespace kelvane::cli
