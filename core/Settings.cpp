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

namespace {

// A parameter as its field shows it: scaled by the field's factor, stored as
// a float, written by the number-to-text rule.
std::string Shown(float value, double factor) { return NumberToText(StoreSingle(static_cast<double>(value) * factor)); }

}  // namespace

FieldTexts FieldTextsOf(const Parameters& p) {
    FieldTexts f;
    f.Reach = Shown(p.Reach, 1.0);
    f.Flux = Shown(p.Flux, 1.0);
    f.Div = Shown(p.Divisor, 10.0);
    f.Passes = Shown(p.Passes, 1.0);
    f.Per = Shown(p.MaxPer, 100.0);
    f.MaxDist = Shown(p.DistPer, 100.0);
    f.MaxOff = Shown(p.MaxOff, 1.0);
    f.MaxTry = Shown(p.MaxTry, 1.0);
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
        // The parameter, its field, and the factor by which the field shows it.
        float* param = nullptr;
        std::string* field = nullptr;
        double shown = 1.0;
        if (key == "reach") param = &p.Reach, field = &f.Reach;
        else if (key == "flux") param = &p.Flux, field = &f.Flux;
        else if (key == "divisor") param = &p.Divisor, field = &f.Div, shown = 10.0;
        else if (key == "passes") param = &p.Passes, field = &f.Passes;
        else if (key == "maxper") param = &p.MaxPer, field = &f.Per, shown = 100.0;
        else if (key == "distper") param = &p.DistPer, field = &f.MaxDist, shown = 100.0;
        else if (key == "maxoff") param = &p.MaxOff, field = &f.MaxOff;
        else if (key == "maxtry") param = &p.MaxTry, field = &f.MaxTry;
        else continue;
        *param = StoreSingle(TextToNumber(value));
        *field = Shown(*param, shown);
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
    number("Reach=", p.Reach);
    number("Flux=", p.Flux);
    number("Divisor=", p.Divisor);
    number("Passes=", p.Passes);
    number("MaxPer=", p.MaxPer);
    number("DistPer=", p.DistPer);
    number("MaxOff=", p.MaxOff);
    number("MaxTry=", p.MaxTry);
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
