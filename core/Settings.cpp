#include "core/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/Numbers.h"
#include "core/SafeWrite.h"

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// A settings file larger than this is not one we wrote; it is left unread.
constexpr std::uintmax_t kMaxSettingsBytes = 64u * 1024 * 1024;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::vector<std::string> ReadRecords(std::string_view bytes) {
    std::vector<std::string> records;
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    // Consumes one line end (CR LF, CR or LF) or comma at i, if there is one.
    auto skipSeparator = [&] {
        if (i >= n) return;
        if (bytes[i] == '\r') {
            ++i;
            if (i < n && bytes[i] == '\n') ++i;
        } else if (bytes[i] == '\n' || bytes[i] == ',') {
            ++i;
        }
    };
    while (i < n) {
        while (i < n && bytes[i] == ' ') ++i;
        if (i < n && bytes[i] == '"') {
            const std::size_t close = bytes.find('"', i + 1);
            const std::size_t end = close == std::string_view::npos ? n : close;
            records.emplace_back(bytes.substr(i + 1, end - i - 1));
            i = end == n ? n : end + 1;
            // Past the next comma or line end.
            while (i < n && bytes[i] != ',' && bytes[i] != '\r' && bytes[i] != '\n') ++i;
            skipSeparator();
            continue;
        }
        const std::size_t start = i;
        while (i < n && bytes[i] != ',' && bytes[i] != '\r' && bytes[i] != '\n') ++i;
        records.emplace_back(bytes.substr(start, i - start));
        skipSeparator();
    }
    return records;
}

FieldTexts FieldTextsOf(const Parameters& p) {
    FieldTexts f;
    for (const ParameterInfo& info : kParameters) f.*info.text = TextOfValue(info, p.*info.value);
    return f;
}

void ApplySettings(std::string_view bytes, StartupSettings& settings) {
    Parameters& p = settings.Params;
    FieldTexts& f = settings.Fields;
    for (const std::string& record : ReadRecords(bytes)) {
        const std::size_t eq = record.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Lower(std::string_view(record).substr(0, eq));
        const std::string_view value = std::string_view(record).substr(eq + 1);
        if (key == "startdir") {
            settings.StartDir = std::string(value);
            continue;
        }
        for (const ParameterInfo& info : kParameters) {
            if (key != Lower(info.settingsKey)) continue;
            p.*info.value = StoreSingle(TextToNumber(value));
            f.*info.text = TextOfValue(info, p.*info.value);
            break;
        }
    }
}

std::string FormatSettings(const Parameters& p, std::string_view startDir) {
    std::string out;
    auto line = [&](std::string_view text) {
        out += text;
        out += "\r\n";
    };
    auto number = [&](std::string_view key, float value) { line(std::string(key) + NumberToText(value)); };
    line("[Settings]");
    for (const ParameterInfo& info : kParameters) number(std::string(info.settingsKey) + "=", p.*info.value);
    line("");
    line("[Misc]");
    line("StartDir=" + std::string(startDir));
    return out;
}

fs::path SettingsPath(const fs::path& programDir) { return programDir / "config" / "kelvane.cfg"; }

bool IsWritable(const fs::path& path) {
    std::error_code ec;
    const bool folder = fs::is_directory(path, ec);
    // A folder takes new names only when it can also be searched.
    return ::faccessat(AT_FDCWD, path.c_str(), folder ? W_OK | X_OK : W_OK, AT_EACCESS) == 0;
}

SettingsPlace ChooseSettingsPlace(const fs::path& programDir, const fs::path& userDir, WritableCheck writable) {
    SettingsPlace beside{SettingsPath(programDir), {}, true};
    if (userDir.empty()) return beside;
    const fs::path config = beside.file.parent_path();
    std::error_code ec;
    const fs::file_status status = fs::status(config, ec);
    bool here = false;
    if (fs::is_directory(status)) {
        here = writable(config) || (fs::is_regular_file(beside.file, ec) && writable(beside.file));
    } else if (status.type() == fs::file_type::not_found) {
        here = fs::is_directory(programDir, ec) && writable(programDir);
    }
    if (here) return beside;
    return {userDir / "kelvane.cfg", beside.file, false};
}

namespace {

// Applies the file over `settings` when it is an ordinary file that can be
// read; anything else leaves them as they are.
void ApplySettingsFile(const fs::path& settingsFile, StartupSettings& settings) {
    std::error_code ec;
    if (!fs::is_regular_file(settingsFile, ec)) return;
    const std::uintmax_t size = fs::file_size(settingsFile, ec);
    if (ec || size > kMaxSettingsBytes) return;
    std::ifstream in(settingsFile, std::ios::binary);
    if (!in) return;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return;
    ApplySettings(bytes, settings);
}

}  // namespace

StartupSettings LoadStartupSettings(const fs::path& settingsFile) {
    StartupSettings settings;
    ApplySettingsFile(settingsFile, settings);
    return settings;
}

StartupSettings LoadStartupSettings(const SettingsPlace& place) {
    StartupSettings settings;
    if (!place.defaults.empty()) ApplySettingsFile(place.defaults, settings);
    ApplySettingsFile(place.file, settings);
    return settings;
}

std::string SaveSettings(const fs::path& settingsFile, const Parameters& params, std::string_view startDir,
                         WritableCheck writable) {
    std::error_code ec;
    const fs::path folder = settingsFile.parent_path();
    if (!fs::is_directory(folder, ec)) {
        fs::create_directory(folder, ec);
        if (ec) return "cannot create " + folder.string() + ": " + ec.message();
    }
    const std::string text = FormatSettings(params, startDir);
    SafeWriteOptions options;
    options.followLinks = true;  // a linked settings file stays linked
    options.rewriteInPlace = true;
    options.writable = writable;
    const std::string error = ReplaceFile(settingsFile, std::as_bytes(std::span(text)), options);
    return error.empty() ? error : "cannot write " + settingsFile.string() + ": " + error;
}

std::string SaveSettings(const SettingsPlace& place, const Parameters& params, std::string_view startDir,
                         WritableCheck writable) {
    if (!place.portable) {
        // The user's own folder, ~/.config/kelvane, with ~/.config if missing.
        std::error_code ec;
        const fs::path folder = place.file.parent_path();
        if (!fs::is_directory(folder, ec)) {
            fs::create_directories(folder, ec);
            if (ec) return "cannot create " + folder.string() + ": " + ec.message();
        }
    }
    return SaveSettings(place.file, params, startDir, writable);
}

}  // namespace kelvane
