/*
 * Writes new contents beside the target and renames them over it last, so a failure before the
 * rename leaves the old file in place. ReplaceFileContents has two builds: the POSIX one writes
 * through WriteAll, carries permissions over and syncs before renaming, while the Windows one
 * picks a random name and compares the finished file's size. Failure travels as text, and the
 * first step that fails supplies it.
 */
#include "io/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#include <random>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelvane::io {

std::string ShownName(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string utf8 = std::filesystem::path(path).make_preferred().u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return path.string();
#endif
}

#ifndef _WIN32

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Writes everything or says why not; a short count with no error is a full
// disk or a file size limit.
std::string WriteAll(int fd, std::span<const std::byte> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal came before any byte was written; done is unchanged, so the same write is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (errno == EFBIG || errno == ENOSPC || errno == EDQUOT)
                return "only " + std::to_string(done) + " of " + std::to_string(bytes.size()) +
                       " bytes could be written (" + Reason(errno) + ")";
            return Reason(errno);
        }
        if (n == 0) return "only " + std::to_string(done) + " of " + std::to_string(bytes.size()) + " bytes could be written";
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

std::string ReplaceFileContents(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string leaf(1, '.');
    // For a.bmp the template is .a.bmp.XXXXXX; mkstemp overwrites the X's in place, so temporary
    // then names the real file.
    leaf.append(path.filename().string()).append(".XXXXXX");
    std::string temporary = (folder / leaf).string();
    const int fd = ::mkstemp(temporary.data());  // O_EXCL: never an existing file or link
    if (fd < 0) return Reason(errno);

    // The permissions a new file gets (0666 less the umask), or those of the
    // file being replaced.
    struct stat existing {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is put back at once; with 022 the mode
        // becomes 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    std::string failure = WriteAll(fd, bytes);
    // mkstemp creates the file as 0600, hence the fchmod. Each step but the close runs only while
    // failure is empty.
    if (failure.empty() && ::fchmod(fd, mode) != 0) failure = Reason(errno);
    // Synced before the rename, or a crash could leave the target's name on data that never
    // reached the disk.
    if (failure.empty() && ::fsync(fd) != 0) failure = Reason(errno);
    if (::close(fd) != 0 && failure.empty()) failure = Reason(errno);
    if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) failure = Reason(errno);
    if (!failure.empty()) ::unlink(temporary.c_str());
    return failure;
}

#else

std::string ReplaceFileContents(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    std::filesystem::path temporary;
    std::ofstream out;
    std::random_device seed;
    for (int attempt = 0; attempt < 16 && !out.is_open(); ++attempt) {
        temporary = path;
        temporary += L"." + std::to_wstring(seed()) + L".tmp";
        if (std::filesystem::exists(temporary)) continue;
        out.open(temporary, std::ios::binary | std::ios::out | std::ios::trunc);
    }
    if (!out.is_open()) return "the temporary file cannot be created";
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    const bool written = out.good();
    out.close();
    std::error_code error;
    // On error file_size returns the largest uintmax_t, which does not match the span's size, so
    // that counts as a failure too.
    if (!written || std::filesystem::file_size(temporary, error) != bytes.size()) {
        std::filesystem::remove(temporary, error);
        return "the bytes could not all be written";
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        // A separate code, so the removal does not overwrite the rename's reason.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return error.message();
    }
    return {};
}

#endif

}  // namespace kelvane::io
