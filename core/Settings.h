#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Parameters.h"

namespace kelvane {

// The texts the fields show for the parameters, each in its field's form
// (Divisor times 10, MaxPer and DistPer times 100) by the number-to-text rule:
// Divisor 0.4 shows "4", MaxPer 0.35 shows "35", Reach 128 shows "128".
FieldTexts FieldTextsOf(const Parameters& params);

// How many times the display repeats the texture each way: 2, as the
// window's layout shows it, or 3 or 4 to see repetition. The settings file
// keeps it as "Tiles"; a file without it, or with any other value, gives 2.
inline constexpr int kDefaultTiles = 2;
inline constexpr std::array<int, 3> kTileCounts = {2, 3, 4};
bool IsTileCount(int tiles);

// What start-up takes from the settings file.
struct StartupSettings {
    Parameters Params;
    FieldTexts Fields;
    std::string StartDir;
    int Tiles = kDefaultTiles;
};

// Splits the file into records: fields separated by commas and line ends; a
// record that begins with a double quote runs to the next quote; spaces
// before a record are skipped; CR LF counts as one line end.
std::vector<std::string> ReadRecords(std::string_view bytes);

// Applies the records of a settings file over `settings`, in file order: keys
// before the first "=" matched in lower case, the rest of the record the value.
void ApplySettings(std::string_view bytes, StartupSettings& settings);

// The CRLF lines that Exit writes: [Settings], one a parameter, a blank line,
// [Misc], StartDir and Tiles (with the defaults: "...MaxTry=1000\r\n...
// \r\n[Misc]\r\nStartDir=\r\nTiles=2\r\n").
std::string FormatSettings(const Parameters& params, std::string_view startDir, int tiles = kDefaultTiles);

// "<program folder>/config/kelvane.cfg"
std::filesystem::path SettingsPath(const std::filesystem::path& programDir);

// Whether the program may create, replace or rewrite files at `path` (an
// existing folder or file), as the running user: write access by the
// effective user on POSIX. Root passes on every folder that is not on a
// read-only file system.
bool IsWritable(const std::filesystem::path& path);
using WritableCheck = bool (*)(const std::filesystem::path&);

// Where the settings live. A copy in a folder the user can write keeps them
// beside the program (config/kelvane.cfg), so a portable copy carries its
// settings with it. A copy the user cannot write there (a system install)
// keeps them in the user's own folder; the file beside the program, if there
// is one, is then read first, as the defaults that the user's file overrides.
struct SettingsPlace {
    std::filesystem::path file;      // read at start-up, written at exit
    std::filesystem::path defaults;  // read before `file`; empty when beside the program
    bool portable = true;            // `file` is the one beside the program

    bool operator==(const SettingsPlace&) const = default;
};

// Whether the program in `programDir` is an installed copy: the prefix
// above it holds the desktop entry an install puts there
// (share/applications/org.kelvane.Kelvane.desktop).
bool IsInstalledCopy(const std::filesystem::path& programDir);

// The place for a program in `programDir` and a user whose configuration
// folder is `userDir` (may not exist yet; empty when unknown, which keeps the
// settings beside the program). An installed copy keeps them in
// userDir/kelvane.cfg. A portable copy keeps them beside the program when
// config/ can be written, or can be created in a folder that can, or holds a
// settings file that can be rewritten; otherwise in userDir/kelvane.cfg.
SettingsPlace ChooseSettingsPlace(const std::filesystem::path& programDir, const std::filesystem::path& userDir,
                                  WritableCheck writable = IsWritable);

// Start-up: defaults, then the file when it is an ordinary file that can be
// read. An unreadable file leaves the defaults; nothing is ever reported.
StartupSettings LoadStartupSettings(const std::filesystem::path& settingsFile);
// The same over the place's defaults file, then its own file.
StartupSettings LoadStartupSettings(const SettingsPlace& place);

// Exit: creates the config folder if missing (one level) and replaces the
// file so that it ends either as it was or with the whole new text:
// - the text goes to a new file of a unique name in the same folder, created
//   exclusively (never through a link planted there), flushed to disk, given
//   the old file's permissions and owner, then renamed over the old file;
// - when the settings file is a symbolic link, the file it points to is the
//   one replaced; the link stays;
// - when the folder cannot take a new file but the settings file itself can
//   be written, it is rewritten in place: the text is written whole before
//   the file is cut to its length, and a write that fails puts back what it
//   overwrote.
// Returns an empty string, or why it could not be written.
// `writable` decides whether the folder may take a new file and the file may
// be rewritten (tests answer it; a refusal by the system counts as well).
std::string SaveSettings(const std::filesystem::path& settingsFile, const Parameters& params,
                         std::string_view startDir, int tiles = kDefaultTiles, WritableCheck writable = IsWritable);
// The same into the place's file; the user's folder is created with its parents.
std::string SaveSettings(const SettingsPlace& place, const Parameters& params, std::string_view startDir,
                         int tiles = kDefaultTiles, WritableCheck writable = IsWritable);

}  // namespace kelvane
