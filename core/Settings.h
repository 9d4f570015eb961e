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

// What start-up takes from the settings file.
struct StartupSettings {
    Parameters Params;
    FieldTexts Fields;
    std::string StartDir;
};

// Splits the file into records: fields separated by commas and line ends; a
// record that begins with a double quote runs to the next quote; spaces
// before a record are skipped; CR LF counts as one line end.
std::vector<std::string> ReadRecords(std::string_view bytes);

// Applies the records of a settings file over `settings`, in file order: keys
// before the first "=" matched in lower case, the rest of the record the value.
void ApplySettings(std::string_view bytes, StartupSettings& settings);

// The twelve CRLF lines that Exit writes.
std::string FormatSettings(const Parameters& params, std::string_view startDir);

// "<program folder>/config/kelvane.cfg"
std::filesystem::path SettingsPath(const std::filesystem::path& programDir);

// Start-up: defaults, then the file when it is an ordinary file that can be
// read. An unreadable file leaves the defaults; nothing is ever reported.
StartupSettings LoadStartupSettings(const std::filesystem::path& settingsFile);

// Exit: creates the config folder if missing and replaces the file through a
// temporary name in the same folder, so an interrupted exit never leaves a
// half-written file. Returns an empty string, or why it could not be written.
std::string SaveSettings(const std::filesystem::path& settingsFile, const Parameters& params,
                         std::string_view startDir);

}  // namespace kelvane
