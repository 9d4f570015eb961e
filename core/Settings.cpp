#include "core/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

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

bool IsWritable(const fs::path& path) {
    std::error_code ec;
    const bool folder = fs::is_directory(path, ec);
#ifndef _WIN32
    // A folder takes new names only when it can also be searched.
    return ::faccessat(AT_FDCWD, path.c_str(), folder ? W_OK | X_OK : W_OK, AT_EACCESS) == 0;
#else
    if (!folder) {
        std::ofstream probe(path, std::ios::binary | std::ios::app);
        return probe.is_open();
    }
    // Windows grants folder writes through ACLs that no attribute shows: try.
    const fs::path probe = path / ("kelvane-probe-" + std::to_string(std::random_device{}()));
    std::ofstream out(probe, std::ios::binary);
    if (!out.is_open()) return false;
    out.close();
    fs::remove(probe, ec);
    return true;
#endif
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

namespace {

#ifndef _WIN32

std::string Failure(const std::string& what, const fs::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

// Closes the descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// Writes `size` bytes at `offset`; returns how many were written. Fewer than
// `size` means a failure, left in errno.
std::size_t WriteAt(int fd, const char* data, std::size_t size, std::size_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return done;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Follows symbolic links from `path` to the name they end at, which need not
// exist yet: the file the system would open.
std::string ResolveLinks(fs::path& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return "cannot follow " + path.string() + ": " + ec.message();
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return Failure("cannot follow", path, ELOOP);
}

// A new file of a unique name beside `target`, created exclusively: a name
// that exists, a planted link included, is never opened. New files take the
// usual 0666 less the umask; the caller gives them the old file's mode.
int CreateUnique(const fs::path& target, fs::path& name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::mt19937 draw(device());
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix = ".";
        for (int i = 0; i < 8; ++i) suffix += kLetters[letter(draw)];
        name = fs::path(target).concat(suffix + ".tmp");
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes the folder's new entry survive a crash; a failure here loses nothing
// already written.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The new text into a new file, renamed over the target. Sets `noRoom` when
// the folder cannot take a new file at all.
std::string ReplaceThroughNewFile(const fs::path& target, const struct stat* old, const std::string& text,
                                  bool& noRoom) {
    fs::path temporary;
    Descriptor out(CreateUnique(target, temporary));
    if (out.fd < 0) {
        const int error = errno;
        noRoom = error == EACCES || error == EPERM || error == EROFS;
        return Failure("cannot create a file beside", target, error);
    }
    auto fail = [&](const char* what) {
        const int error = errno;
        ::close(out.release());
        ::unlink(temporary.c_str());
        return Failure(what, temporary, error);
    };
    if (WriteAt(out.fd, text.data(), text.size(), 0) != text.size()) return fail("cannot write");
    if (old) {
        // The owner may only be kept by root; the mode always.
        if (::fchown(out.fd, old->st_uid, old->st_gid) != 0) errno = 0;
        if (::fchmod(out.fd, old->st_mode & 07777) != 0) return fail("cannot set the permissions of");
    }
    if (::fsync(out.fd) != 0) return fail("cannot write");
    if (::close(out.release()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Failure("cannot write", temporary, error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Failure("cannot replace", target, error);
    }
    SyncFolder(target.parent_path());
    return {};
}

// The new text over the old in the file itself, for a writable file in a
// folder that takes no new file. The file grows first (a full disk fails
// there and the growth is cut off again), then the old bytes are overwritten
// and the rest cut; a failure while overwriting writes back what it replaced.
std::string RewriteInPlace(const fs::path& target, const std::string& text) {
    Descriptor file(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) return Failure("cannot write", target, errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return Failure("cannot write", target, errno);
    if (!S_ISREG(st.st_mode)) return "cannot write " + target.string() + ": not an ordinary file";
    const auto oldSize = static_cast<std::size_t>(st.st_size);
    if (oldSize > kMaxSettingsBytes) return "cannot write " + target.string() + ": not a settings file";

    std::string old(oldSize, '\0');
    std::size_t got = 0;
    while (got < oldSize) {
        const ssize_t n = ::pread(file.fd, old.data() + got, oldSize - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Failure("cannot read", target, n == 0 ? EIO : errno);
        got += static_cast<std::size_t>(n);
    }

    if (text.size() > oldSize) {
        const std::size_t tail = text.size() - oldSize;
        if (WriteAt(file.fd, text.data() + oldSize, tail, oldSize) != tail) {
            const int error = errno;
            if (::ftruncate(file.fd, static_cast<off_t>(oldSize)) != 0) errno = 0;
            return Failure("cannot write", target, error);
        }
    }
    const std::size_t head = std::min(text.size(), oldSize);
    std::size_t replaced = WriteAt(file.fd, text.data(), head, 0);  // old bytes overwritten so far
    int error = replaced == head ? 0 : errno;
    if (!error && text.size() < oldSize) {
        if (::ftruncate(file.fd, static_cast<off_t>(text.size())) != 0) error = errno;
        else replaced = oldSize;  // the cut-off tail is gone too
    }
    if (!error && ::fsync(file.fd) != 0) error = errno;
    if (error) {
        WriteAt(file.fd, old.data(), replaced, 0);
        if (::ftruncate(file.fd, static_cast<off_t>(oldSize)) != 0) errno = 0;
        ::fsync(file.fd);
        return Failure("cannot write", target, error);
    }
    if (::close(file.release()) != 0) return Failure("cannot write", target, errno);
    return {};
}

#endif  // !_WIN32

}  // namespace

std::string SaveSettings(const fs::path& settingsFile, const Parameters& params, std::string_view startDir,
                         WritableCheck writable) {
    std::error_code ec;
    const fs::path folder = settingsFile.parent_path();
    if (!fs::is_directory(folder, ec)) {
        fs::create_directory(folder, ec);
        if (ec) return "cannot create " + folder.string() + ": " + ec.message();
    }
    const std::string text = FormatSettings(params, startDir);
#ifndef _WIN32
    fs::path target = settingsFile;
    if (std::string error = ResolveLinks(target); !error.empty()) return error;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return Failure("cannot write", target, errno);
    if (exists && !S_ISREG(old.st_mode)) return "cannot write " + target.string() + ": not an ordinary file";

    const fs::path targetFolder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    bool noRoom = !writable(targetFolder);
    std::string error;
    if (!noRoom) error = ReplaceThroughNewFile(target, exists ? &old : nullptr, text, noRoom);
    if (noRoom && exists && writable(target)) return RewriteInPlace(target, text);
    if (noRoom && error.empty()) return "cannot write " + target.string() + ": the folder cannot be written";
    return error;
#else
    (void)writable;
    const fs::path temporary =
        fs::path(settingsFile).concat("." + std::to_string(std::random_device{}()) + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return "cannot write " + temporary.string();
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
#endif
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
