#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

namespace kelvane {

// How a file is replaced. Every way ends with the old file or the whole new
// bytes, never a part of them.
struct SafeWriteOptions {
    // A symbolic link at the target stays: the file it points to is replaced.
    // Otherwise the link itself is replaced by the new file.
    bool followLinks = false;
    // A writable file in a folder that takes no new file is rewritten in
    // place: the file grows first, then the old bytes are overwritten and the
    // rest cut; a write that fails puts back what it overwrote.
    bool rewriteInPlace = false;
    // Whether a folder may take a new file and a file may be rewritten (tests
    // answer it; null asks nothing, and a refusal by the system counts too).
    bool (*writable)(const std::filesystem::path&) = nullptr;
};

// Writes the bytes under a temporary name and renames them over the
// target (as StagedFile below), or rewrites in place when the options allow
// it and the folder takes no new file. Returns "" or the reason, without the
// file name.
std::string ReplaceFile(const std::filesystem::path& target, std::span<const std::byte> bytes,
                        const SafeWriteOptions& options = {});

// The new bytes under a temporary name beside their target, flushed to disk
// and given the target's permissions (a new file gets 0666 less the umask,
// applied by the system as it creates it); Commit renames them over the
// target. Dropped uncommitted, the temporary file is removed.
//
// The temporary name is short and of its own (".kelvane-" and eight random
// letters), so a target whose name fills the folder's limit still gets one;
// it is created exclusively, so no file or link already there is opened.
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    // Writes `bytes` beside `target`; "" or the reason, without a file name.
    std::string Stage(const std::filesystem::path& target, std::span<const std::byte> bytes,
                      const SafeWriteOptions& options = {});
    // Renames the new file over the target; "" or the reason.
    std::string Commit();
    // Removes the new file, leaving the target as it was.
    void Discard();

    bool Staged() const { return !temporary_.empty(); }
    const std::filesystem::path& Temporary() const { return temporary_; }
    // The file that Commit replaces (where a followed link ends).
    const std::filesystem::path& Target() const { return target_; }

private:
    friend std::string ReplaceFile(const std::filesystem::path&, std::span<const std::byte>, const SafeWriteOptions&);
    std::filesystem::path target_;
    std::filesystem::path temporary_;
};

// For a process that ends at once, its writers' threads with it: removes
// every temporary file the process has made and not yet renamed or removed,
// and from then on refuses to make or rename any, so that no target is
// replaced nor a temporary file left while the process ends. Call it last.
void AbandonStagedFiles();

}  // namespace kelvane
