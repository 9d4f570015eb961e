#include "core/Settings.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/Numbers.h"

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

StartupSettings LoadStartupSettings(const fs::path& settingsFile) {
    StartupSettings settings;
    std::error_code ec;
    if (!fs::is_regular_file(settingsFile, ec)) return settings;
    const std::uintmax_t size = fs::file_size(settingsFile, ec);
    if (ec || size > kMaxSettingsBytes) return settings;
    std::ifstream in(settingsFile, std::ios::binary);
    if (!in) return settings;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return settings;
    ApplySettings(bytes, settings);
    return settings;
}

std::string SaveSettings(const fs::path& settingsFile, const Parameters& params, std::string_view startDir) {
    std::error_code ec;
    const fs::path folder = settingsFile.parent_path();
    if (!fs::is_directory(folder, ec)) {
        fs::create_directory(folder, ec);
        if (ec) return "cannot create " + folder.string() + ": " + ec.message();
    }
    const fs::path temporary = fs::path(settingsFile).concat(".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return "cannot write " + temporary.string();
        const std::string text = FormatSettings(params, startDir);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, ec);
            return "cannot write " + temporary.string();
        }
    }
    fs::rename(temporary, settingsFile, ec);
    if (ec) {
        const std::string reason = ec.message();
        fs::remove(temporary, ec);
        return "cannot replace " + settingsFile.string() + ": " + reason;
    }
    return {};
}

}  // namespace kelvane
