#include "io/FileSet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::io {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingPrefix = ".kelvane-set-";
constexpr std::string_view kJournalHeader = "kelvane set 1";

SetResult Failure(const std::string& what, const fs::path& file, int code) {
    return {what + " " + file.string() + ": " + std::strerror(code), code, file};
}

// The sets of this process not yet committed, and whether a stop has come:
// a commit runs under the lock, so a stop waits for it to finish.
struct Registry {
    std::mutex mutex;
    std::set<FileSet*> live;
    bool stopped = false;
};
Registry& Sets() {
    static Registry registry;
    return registry;
}

// A file name's bytes as hex, so a journal line holds any name.
std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        out += kDigits[c >> 4], out += kDigits[c & 15];
    }
    return out;
}
bool FromHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

bool Exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int WriteAndSync(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    std::size_t done = 0;
    int error = 0;
    while (done < text.size() && !error) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : ENOSPC;
        else done += static_cast<std::size_t>(n);
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    return error;
}

// Everything in a staging folder, its lock last, then the folder. Files
// appear in it while a writer still runs (on a stop), so a few rounds.
void RemoveStagingFolder(const fs::path& staging) {
    for (int round = 0; round < 8; ++round) {
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(staging, ec))
            if (entry.path().filename() != "lock") fs::remove_all(entry.path(), ec);
        ::unlink((staging / "lock").c_str());
        if (::rmdir(staging.c_str()) == 0 || errno == ENOENT) return;
    }
}

struct JournalEntry {
    fs::path name, staged, old;
    bool existed = false;
};

// The journal of a set killed between its renames; false when there is
// none, which means no rename had begun.
bool ReadJournal(const fs::path& staging, std::vector<JournalEntry>& entries) {
    std::ifstream in(staging / "journal", std::ios::binary);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line != kJournalHeader) return false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int existed = 0;
        std::string name, staged, old;
        if (!(fields >> existed >> name >> staged >> old)) return false;
        JournalEntry e;
        std::string bytes;
        if (!FromHex(name, bytes)) return false;
        e.name = bytes;
        if (!FromHex(staged, bytes)) return false;
        e.staged = staging / bytes;
        if (!FromHex(old, bytes)) return false;
        e.old = staging / bytes;
        e.existed = existed != 0;
        entries.push_back(std::move(e));
    }
    return true;
}

// Puts the folder back as it was before the set's first rename: an old file
// kept as a link goes back over its target; a target that did not exist
// before and whose staged file has gone is the set's, and goes.
int PutBack(const fs::path& folder, const std::vector<JournalEntry>& entries) {
    int failure = 0;
    for (const JournalEntry& e : entries) {
        const fs::path target = folder / e.name;
        if (e.existed) {
            if (Exists(e.old) && ::rename(e.old.c_str(), target.c_str()) != 0 && !failure) failure = errno;
        } else if (!Exists(e.staged)) {
            if (::unlink(target.c_str()) != 0 && errno != ENOENT && !failure) failure = errno;
        }
    }
    SyncFolder(folder);
    return failure;
}

}  // namespace

FileSet::FileSet(fs::path folder, SetFileSystem fileSystem) : folder_(std::move(folder)), fileSystem_(fileSystem) {
    if (!fileSystem_.rename) fileSystem_.rename = ::rename;
    if (const SetResult recovered = RecoverSets(folder_); !recovered.ok()) {
        state_ = recovered;
        return;
    }
    // Held while the set lives: a run that finds the staging folder unlocked
    // knows its process is gone. The lock file takes its name already locked
    // (made unnamed, locked, then linked), so no recovery can find it
    // unlocked in between; this process's own recoveries wait on the
    // registry's lock. Another run's recovery may take the folder between its
    // making and its lock's naming, when it is still empty: then again.
    std::lock_guard guard(Sets().mutex);
    if (Sets().stopped) {
        state_ = {"stopped before the files were written", EINTR, folder_};
        return;
    }
    for (int attempt = 0; attempt < 8 && lock_ < 0; ++attempt) {
        std::string name = (folder_ / kStagingPrefix).string() + "XXXXXX";
        if (!::mkdtemp(name.data())) {
            state_ = Failure("cannot write in", folder_, errno);
            return;
        }
        const fs::path lock = fs::path(name) / "lock";
        int error = 0;
        lock_ = ::open(name.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (lock_ >= 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(lock_);
            if (::flock(lock_, LOCK_EX | LOCK_NB) != 0 ||
                ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, lock.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                ::close(lock_);
                lock_ = -1;
            }
        }
        if (lock_ < 0) {
            // No unnamed files here (NFS, or no /proc): named first, locked at once.
            lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
                error = errno;
                if (lock_ >= 0) {
                    ::close(lock_);
                    ::unlink(lock.c_str());
                }
                lock_ = -1;
            }
        }
        if (lock_ < 0) {
            state_ = Failure("cannot write in", folder_, error);
            ::rmdir(name.c_str());
            if (error == ENOENT) continue;
            return;
        }
        staging_ = name;
        state_ = {};
    }
    if (lock_ < 0) return;
    Sets().live.insert(this);
}

FileSet::~FileSet() {
    {
        std::lock_guard guard(Sets().mutex);
        Sets().live.erase(this);
    }
    RemoveStaging();
}

fs::path FileSet::Stage(const fs::path& name) {
    Entry e;
    e.name = name;
    const std::string index = std::to_string(entries_.size());
    e.staged = staging_ / (index + name.extension().string());
    e.old = staging_ / (index + ".old");
    entries_.push_back(e);
    return e.staged;
}

void FileSet::Abandon() {
    std::lock_guard guard(Sets().mutex);
    Sets().live.erase(this);
    RemoveStaging();
}

void FileSet::RemoveStaging() {
    if (staging_.empty()) return;
    RemoveStagingFolder(staging_);
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
    staging_.clear();
}

SetResult FileSet::Commit() {
    std::lock_guard guard(Sets().mutex);
    Sets().live.erase(this);
    struct Cleanup {
        FileSet* set;
        ~Cleanup() { set->RemoveStaging(); }
    } cleanup{this};
    if (!ok()) return state_;
    if (Sets().stopped) return {"stopped before the files took their places", EINTR, folder_};

    // The files about to be replaced, kept as links until the set is whole.
    std::vector<JournalEntry> journal;
    std::string text = std::string(kJournalHeader) + "\n";
    for (Entry& e : entries_) {
        const fs::path target = folder_ / e.name;
        struct stat st {};
        e.existed = ::lstat(target.c_str(), &st) == 0;
        if (e.existed && S_ISDIR(st.st_mode)) return {"cannot write " + target.string() + ": it is a folder", EISDIR, target};
        if (e.existed && ::link(target.c_str(), e.old.c_str()) != 0)
            return Failure("cannot replace", target, errno);
        // A file replaced keeps its permissions (mode 600 stays 600).
        if (e.existed && S_ISREG(st.st_mode)) ::chmod(e.staged.c_str(), st.st_mode & 07777);
        journal.push_back({e.name, e.staged, e.old, e.existed});
        text += std::to_string(e.existed ? 1 : 0) + " " + Hex(e.name.string()) + " " +
                Hex(e.staged.filename().string()) + " " + Hex(e.old.filename().string()) + "\n";
    }
    const fs::path part = staging_ / "journal.part";
    if (const int error = WriteAndSync(part, text))
        return Failure("cannot write in", folder_, error);
    if (::rename(part.c_str(), (staging_ / "journal").c_str()) != 0)
        return Failure("cannot write in", folder_, errno);
    SyncFolder(staging_);

    for (const Entry& e : entries_) {
        const fs::path target = folder_ / e.name;
        if (fileSystem_.rename(e.staged.c_str(), target.c_str()) != 0) {
            const int error = errno;
            PutBack(folder_, journal);
            return Failure("cannot write", target, error);
        }
    }
    SyncFolder(folder_);
    ::unlink((staging_ / "journal").c_str());
    return {};
}

SetResult RecoverSets(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return {"cannot read the folder " + folder.string() + ": " + ec.message(), ec.value(), folder};
    std::vector<fs::path> leftovers;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kStagingPrefix, 0) == 0 && entry.is_directory(ec)) leftovers.push_back(entry.path());
    }
    SetResult result;
    std::lock_guard guard(Sets().mutex);  // not while this process makes a set
    for (const fs::path& staging : leftovers) {
        const int lock = ::open((staging / "lock").c_str(), O_RDWR | O_CLOEXEC);
        if (lock < 0) {
            // Made and not locked yet, or on its way out: either way empty
            // when nobody holds it, and rmdir takes only an empty folder.
            ::rmdir(staging.c_str());
            continue;
        }
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {  // a live process's set
            ::close(lock);
            continue;
        }
        std::vector<JournalEntry> journal;
        if (ReadJournal(staging, journal))
            if (const int error = PutBack(folder, journal); error && result.ok())
                result = Failure("cannot put back the files of an interrupted set in", folder, error);
        if (result.ok()) RemoveStagingFolder(staging);
        ::close(lock);
    }
    return result;
}

void StopAllSets() {
    std::lock_guard guard(Sets().mutex);
    Sets().stopped = true;
    for (FileSet* set : Sets().live) set->RemoveStaging();
    Sets().live.clear();
}

}  // namespace kelvane::io
