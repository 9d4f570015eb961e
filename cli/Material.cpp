#include "cli/Material.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Arguments.h"
#include "core/Parallel.h"
#include "io/FileSet.h"
#include "io/Image.h"
#include "ops/MaterialSet.h"
#include "ops/PictureMap.h"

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
    ops::MaterialMap map = ops::MapOfPicture(file.picture, Shown(file.input), file.normal);
    file.picture = Image();
    return map;
}

}  // namespace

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
        const Image picture = ops::PictureOfMap(set.maps[i], m.width, m.height, m.channels, m.hasAlpha, m.stored);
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
