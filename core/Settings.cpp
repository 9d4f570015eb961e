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

namespace {

// Splits bytes into records as they come, in pieces of any size, holding
// only the record being read (as long as the file at most): fields
// separated by commas and line ends (CR LF one end); a record that begins
// with a double quote runs to the next quote and the rest of it up to the
// separator is dropped; spaces before a record are skipped.
class RecordSplitter {
public:
    template <class Emit>
    void Feed(std::string_view bytes, Emit&& emit) {
        for (const char c : bytes) Take(c, emit);
    }

    template <class Emit>
    void Finish(Emit&& emit) {
        if (state_ == State::Plain || state_ == State::Quoted || state_ == State::AfterQuote ||
            (state_ == State::Start && started_))
            End(emit);
        state_ = State::Start;
    }

private:
    enum class State { Start, Plain, Quoted, AfterQuote, AfterCR };

    template <class Emit>
    void Take(char c, Emit& emit) {
        switch (state_) {
            case State::AfterCR:
                state_ = State::Start;
                if (c == '\n') return;  // CR LF is one line end
                [[fallthrough]];
            case State::Start:
                started_ = true;
                if (c == ' ') return;
                if (c == '"') {
                    state_ = State::Quoted;
                    return;
                }
                state_ = State::Plain;
                [[fallthrough]];
            case State::Plain:
                if (c == ',' || c == '\r' || c == '\n') return Separate(c, emit);
                Append(c);
                return;
            case State::Quoted:
                if (c == '"') state_ = State::AfterQuote;
                else Append(c);
                return;
            case State::AfterQuote:
                if (c == ',' || c == '\r' || c == '\n') Separate(c, emit);
                return;
        }
    }

    template <class Emit>
    void Separate(char c, Emit& emit) {
        End(emit);
        state_ = c == '\r' ? State::AfterCR : State::Start;
    }

    void Append(char c) { record_ += c; }

    template <class Emit>
    void End(Emit& emit) {
        emit(std::string_view(record_));
        record_.clear();
        started_ = false;
    }

    State state_ = State::Start;
    bool started_ = false;  // a byte of the next record has been seen
    std::string record_;
};

// Applies one record over the settings: the key before the first "=" matched
// in lower case, the rest the value.
void ApplyRecord(std::string_view record, StartupSettings& settings);

}  // namespace

std::vector<std::string> ReadRecords(std::string_view bytes) {
    std::vector<std::string> records;
    auto keep = [&](std::string_view record) { records.emplace_back(record); };
    RecordSplitter splitter;
    splitter.Feed(bytes, keep);
    splitter.Finish(keep);
    return records;
}

bool IsTileCount(int tiles) { return std::find(kTileCounts.begin(), kTileCounts.end(), tiles) != kTileCounts.end(); }

FieldTexts FieldTextsOf(const Parameters& p) {
    FieldTexts f;
    for (const ParameterInfo& info : kParameters) f.*info.text = TextOfValue(info, p.*info.value);
    return f;
}

namespace {

void ApplyRecord(std::string_view record, StartupSettings& settings) {
    const std::size_t eq = record.find('=');
    if (eq == std::string_view::npos) return;
    const std::string key = Lower(record.substr(0, eq));
    const std::string_view value = record.substr(eq + 1);
    if (key == "startdir") {
        settings.StartDir = std::string(value);
        return;
    }
    if (key == "tiles") {
        // A number of the text-to-number rule, as every value; a count the
        // View menu does not offer (0, 5, 2.5, text) shows the layout's 2.
        const double tiles = TextToNumber(value);
        settings.Tiles = kDefaultTiles;
        for (const int n : kTileCounts)
            if (tiles == n) settings.Tiles = n;
        return;
    }
    for (const ParameterInfo& info : kParameters) {
        if (key != Lower(info.settingsKey)) continue;
        settings.Params.*info.value = StoreSingle(TextToNumber(value));
        settings.Fields.*info.text = TextOfValue(info, settings.Params.*info.value);
        return;
    }
}

}  // namespace

void ApplySettings(std::string_view bytes, StartupSettings& settings) {
    auto apply = [&](std::string_view record) { ApplyRecord(record, settings); };
    RecordSplitter splitter;
    splitter.Feed(bytes, apply);
    splitter.Finish(apply);
}

std::string FormatSettings(const Parameters& p, std::string_view startDir, int tiles) {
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
    line("Tiles=" + std::to_string(IsTileCount(tiles) ? tiles : kDefaultTiles));
    return out;
}

fs::path SettingsPath(const fs::path& programDir) { return programDir / "config" / "kelvane.cfg"; }

bool IsWritable(const fs::path& path) {
    std::error_code ec;
    const bool folder = fs::is_directory(path, ec);
    // A folder takes new names only when it can also be searched.
    return ::faccessat(AT_FDCWD, path.c_str(), folder ? W_OK | X_OK : W_OK, AT_EACCESS) == 0;
}

bool IsInstalledCopy(const fs::path& programDir) {
    std::error_code ec;
    return fs::is_regular_file(programDir / ".." / "share" / "applications" / "org.kelvane.Kelvane.desktop", ec);
}

SettingsPlace ChooseSettingsPlace(const fs::path& programDir, const fs::path& userDir, WritableCheck writable) {
    SettingsPlace beside{SettingsPath(programDir), {}, true};
    if (userDir.empty()) return beside;
    // An installed copy never writes beside itself, even where it could
    // (root in /usr/bin, a prefix of one's own).
    if (IsInstalledCopy(programDir)) return {userDir / "kelvane.cfg", beside.file, false};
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
// read; anything else leaves them as they are. The file is read in pieces and
// applied record by record, so its size costs no memory.
void ApplySettingsFile(const fs::path& settingsFile, StartupSettings& settings) {
    std::error_code ec;
    if (!fs::is_regular_file(settingsFile, ec)) return;
    const std::uintmax_t size = fs::file_size(settingsFile, ec);
    if (ec || size > kMaxSettingsBytes) return;
    std::ifstream in(settingsFile, std::ios::binary);
    if (!in) return;
    // Applied to a copy, so a file that fails part-way leaves the settings
    // as they were.
    StartupSettings read = settings;
    auto apply = [&](std::string_view record) { ApplyRecord(record, read); };
    RecordSplitter splitter;
    std::string piece(64 * 1024, '\0');
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        splitter.Feed(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())), apply);
    }
    if (in.bad()) return;
    splitter.Finish(apply);
    settings = std::move(read);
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
                         int tiles, WritableCheck writable) {
    std::error_code ec;
    const fs::path folder = settingsFile.parent_path();
    if (!fs::is_directory(folder, ec)) {
        fs::create_directory(folder, ec);
        if (ec) return "cannot create " + folder.string() + ": " + ec.message();
    }
    const std::string text = FormatSettings(params, startDir, tiles);
    SafeWriteOptions options;
    options.followLinks = true;  // a linked settings file stays linked
    options.rewriteInPlace = true;
    options.writable = writable;
    const std::string error = ReplaceFile(settingsFile, std::as_bytes(std::span(text)), options);
    return error.empty() ? error : "cannot write " + settingsFile.string() + ": " + error;
}

std::string SaveSettings(const SettingsPlace& place, const Parameters& params, std::string_view startDir,
                         int tiles, WritableCheck writable) {
    if (!place.portable) {
        // The user's own folder, ~/.config/kelvane, with ~/.config if missing.
        std::error_code ec;
        const fs::path folder = place.file.parent_path();
        if (!fs::is_directory(folder, ec)) {
            fs::create_directories(folder, ec);
            if (ec) return "cannot create " + folder.string() + ": " + ec.message();
        }
    }
    return SaveSettings(place.file, params, startDir, tiles, writable);
}

}  // namespace kelvane
