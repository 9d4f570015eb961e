#include "core/SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// A file rewritten in place keeps its old bytes in memory to put them back on
// a failure; one larger than this is not rewritten in place.
constexpr std::size_t kMaxInPlaceBytes = 64u * 1024 * 1024;

std::string Reason(int error) { return std::strerror(error); }

// Closes the descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// Writes `size` bytes at `offset`; returns how many were written. Fewer than
// `size` means a failure, left in errno (EIO for a write of nothing, as a
// full disk or a file size limit may give).
std::size_t WriteAt(int fd, const std::byte* data, std::size_t size, std::size_t offset) {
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

std::string ShortWrite(std::size_t done, std::size_t size, int error) {
    if (error == EFBIG || error == ENOSPC || error == EDQUOT || error == EIO)
        return "only " + std::to_string(done) + " of " + std::to_string(size) + " bytes could be written (" +
               Reason(error) + ")";
    return Reason(error);
}

// Follows symbolic links from `path` to the name they end at, which need not
// exist yet: the file the system would open.
std::string ResolveLinks(fs::path& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        std::error_code ec;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return "cannot follow the link " + path.string() + ": " + ec.message();
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return Reason(ELOOP);
}

fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// The temporary files made and not yet renamed or removed, so that a
// process ending at once can remove them (AbandonStagedFiles); once it has,
// `abandoned` refuses new ones and renames.
struct Temporaries {
    std::mutex mutex;
    std::vector<fs::path> names;
    bool abandoned = false;
};

Temporaries& Made() {
    static Temporaries made;
    return made;
}

// Removes a temporary file and forgets it.
void Remove(const fs::path& name) {
    Temporaries& made = Made();
    const std::lock_guard lock(made.mutex);
    ::unlink(name.c_str());
    std::erase(made.names, name);
}

// A new file of a name of its own in `folder`, created exclusively: a name
// that exists, a planted link included, is never opened. The system gives it
// 0666 less the umask (or the folder's default ACL) as it creates it.
int CreateUnique(const fs::path& folder, fs::path& name) {
    Temporaries& made = Made();
    const std::lock_guard lock(made.mutex);
    if (made.abandoned) {
        errno = ECANCELED;
        return -1;
    }
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::mt19937 draw(device());
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string leaf = ".kelvane-";
        for (int i = 0; i < 8; ++i) leaf += kLetters[letter(draw)];
        name = folder / leaf;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) made.names.push_back(name);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes the folder's new entry survive a crash; a failure here loses nothing
// already written.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The new bytes over the old in the file itself. The file grows first (a
// full disk fails there and the growth is cut off again), then the old bytes
// are overwritten and the rest cut; a failure while overwriting writes back
// what it replaced.
std::string RewriteInPlace(const fs::path& target, std::span<const std::byte> bytes) {
    Descriptor file(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) return Reason(errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return Reason(errno);
    if (!S_ISREG(st.st_mode)) return "it is not an ordinary file";
    const auto oldSize = static_cast<std::size_t>(st.st_size);
    if (oldSize > kMaxInPlaceBytes) return "the folder takes no new file and the file is too large to rewrite";

    std::vector<std::byte> old(oldSize);
    std::size_t got = 0;
    while (got < oldSize) {
        const ssize_t n = ::pread(file.fd, old.data() + got, oldSize - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Reason(n == 0 ? EIO : errno);
        got += static_cast<std::size_t>(n);
    }

    const std::size_t size = bytes.size();
    if (size > oldSize) {
        const std::size_t tail = size - oldSize;
        const std::size_t done = WriteAt(file.fd, bytes.data() + oldSize, tail, oldSize);
        if (done != tail) {
            const int error = errno;
            if (::ftruncate(file.fd, static_cast<off_t>(oldSize)) != 0) errno = 0;
            return ShortWrite(oldSize + done, size, error);
        }
    }
    const std::size_t head = std::min(size, oldSize);
    std::size_t replaced = WriteAt(file.fd, bytes.data(), head, 0);  // old bytes overwritten so far
    int error = replaced == head ? 0 : errno;
    if (!error && size < oldSize) {
        if (::ftruncate(file.fd, static_cast<off_t>(size)) != 0) error = errno;
        else replaced = oldSize;  // the cut-off tail is gone too
    }
    if (!error && ::fsync(file.fd) != 0) error = errno;
    if (error) {
        WriteAt(file.fd, old.data(), replaced, 0);
        if (::ftruncate(file.fd, static_cast<off_t>(oldSize)) != 0) errno = 0;
        ::fsync(file.fd);
        return Reason(error);
    }
    if (::close(file.release()) != 0) return Reason(errno);
    return {};
}

}  // namespace

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        Discard();
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, {});
    }
    return *this;
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() {
    if (temporary_.empty()) return;
    Remove(temporary_);
    temporary_.clear();
}

namespace {

// Writes `bytes` to a new file beside `target` (links already followed), named
// in `temporary`. `folderRefused` tells a folder that takes no new file.
std::string WriteBeside(const fs::path& target, std::span<const std::byte> bytes, fs::path& temporary,
                        bool& folderRefused) {
    folderRefused = false;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return Reason(errno);
    if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) return "it is not an ordinary file";

    Descriptor out(CreateUnique(FolderOf(target), temporary));
    if (out.fd < 0) {
        const int error = errno;
        folderRefused = error == EACCES || error == EPERM || error == EROFS;
        return Reason(error);
    }
    auto fail = [&](std::string reason) {
        ::close(out.release());
        Remove(temporary);
        return reason;
    };
    const std::size_t done = WriteAt(out.fd, bytes.data(), bytes.size(), 0);
    if (done != bytes.size()) return fail(ShortWrite(done, bytes.size(), errno));
    if (exists && S_ISREG(old.st_mode)) {
        // The owner may only be kept by root; the mode always (after the
        // owner, whose change clears the set-id bits).
        if (::fchown(out.fd, old.st_uid, old.st_gid) != 0) errno = 0;
        if (::fchmod(out.fd, old.st_mode & 07777) != 0) return fail(Reason(errno));
    }
    if (::fsync(out.fd) != 0) return fail(Reason(errno));
    if (::close(out.release()) != 0) {
        const int error = errno;
        Remove(temporary);
        return Reason(error);
    }
    return {};
}

}  // namespace

std::string StagedFile::Stage(const fs::path& target, std::span<const std::byte> bytes,
                              const SafeWriteOptions& options) {
    Discard();
    target_ = target;
    if (options.followLinks)
        if (std::string error = ResolveLinks(target_); !error.empty()) return error;
    fs::path temporary;
    bool folderRefused = false;
    std::string error = WriteBeside(target_, bytes, temporary, folderRefused);
    if (error.empty()) temporary_ = std::move(temporary);
    return error;
}

std::string StagedFile::Commit() {
    if (temporary_.empty()) return "nothing was written";
    {
        // Renamed under the lock, so that no rename comes once the files are
        // abandoned (which has removed this one already).
        Temporaries& made = Made();
        const std::lock_guard lock(made.mutex);
        int error = ECANCELED;
        if (!made.abandoned) error = ::rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        if (error != 0 && !made.abandoned) ::unlink(temporary_.c_str());
        std::erase(made.names, temporary_);
        temporary_.clear();
        if (error != 0) return Reason(error);
    }
    SyncFolder(FolderOf(target_));
    return {};
}

std::string ReplaceFile(const fs::path& target, std::span<const std::byte> bytes, const SafeWriteOptions& options) {
    fs::path resolved = target;
    if (options.followLinks)
        if (std::string error = ResolveLinks(resolved); !error.empty()) return error;
    bool noRoom = options.writable && !options.writable(FolderOf(resolved));
    std::string error;
    if (!noRoom) {
        fs::path temporary;
        error = WriteBeside(resolved, bytes, temporary, noRoom);
        if (error.empty()) {
            StagedFile staged;
            staged.target_ = resolved;
            staged.temporary_ = std::move(temporary);
            return staged.Commit();
        }
    }
    if (noRoom && options.rewriteInPlace) {
        struct stat st {};
        if (::stat(resolved.c_str(), &st) == 0 && (!options.writable || options.writable(resolved)))
            return RewriteInPlace(resolved, bytes);
    }
    return error.empty() ? "the folder cannot be written" : error;
}

void AbandonStagedFiles() {
    Temporaries& made = Made();
    const std::lock_guard lock(made.mutex);
    made.abandoned = true;
    for (const fs::path& name : made.names) ::unlink(name.c_str());
    made.names.clear();
}

}  // namespace kelvane
