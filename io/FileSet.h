#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvane::io {

// How a set reaches the file system for its renames: ::rename, or in tests
// one that refuses or stops the process at a chosen step.
struct SetFileSystem {
    int (*rename)(const char* from, const char* to) = nullptr;  // null: ::rename
};

// "" and 0 when it went well, else the reason and the errno behind it (0
// when there is none), so a caller can tell a full disk from a bad name.
struct SetResult {
    std::string error;
    int code = 0;
    std::filesystem::path file;  // the file or folder the error is about
    bool ok() const { return error.empty(); }
};

// Files of one folder that take their places together: afterwards the folder
// holds all the old files or all the new ones, never some of each, even if
// the process is killed at any moment.
//
// Each file is first written in full under its staged name, inside a hidden
// staging folder of the set's own beside the targets (".kelvane-set-XXXXXX",
// so the staged names are short whatever the targets' length). Commit then
// keeps every file it will replace as a hard link in the staging folder,
// writes a small journal there naming the targets, renames the staged files
// over their targets one by one, and removes the journal and the old files
// after the last. A refused rename puts back the files already renamed. A
// process killed on the way leaves its staging folder behind, locked no more:
// RecoverSets, run by the next set made in the folder, removes it and, where
// it holds a journal, puts the old files back first.
//
// Example: a set of "a.png" and "b.png" into out/ where out/a.png exists:
// Stage("a.png") gives out/.kelvane-set-Qx3T9a/0.png, Stage("b.png") gives
// .../1.png; both are written; Commit() links out/a.png to .../0.old, writes
// the journal, renames 0.png to out/a.png and 1.png to out/b.png, and removes
// the staging folder. Had the second rename been refused, out/a.png would be
// the old file again and out/b.png absent, as before.
class FileSet {
public:
    // A set of files in `folder`, which must exist. Check ok() before use.
    explicit FileSet(std::filesystem::path folder, SetFileSystem fileSystem = {});
    ~FileSet();  // an uncommitted set removes what it staged
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;

    // Whether the staging folder could be made; else why not.
    bool ok() const { return state_.ok(); }
    const SetResult& state() const { return state_; }

    // Adds the file `name` (a name in the folder, not a path) to the set and
    // returns where its bytes are to be written: a short name in the staging
    // folder with the name's extension, which picks a picture's writer.
    std::filesystem::path Stage(const std::filesystem::path& name);

    // The folder's path of a target given to Stage.
    std::filesystem::path Target(std::size_t index) const { return folder_ / entries_[index].name; }
    std::size_t size() const { return entries_.size(); }

    // Puts every staged file in its target's place, all or none. The staging
    // folder is gone afterwards either way.
    SetResult Commit();

    // Removes the staged files; the targets stay as they are.
    void Abandon();

private:
    friend void StopAllSets();
    struct Entry {
        std::filesystem::path name;  // the target's name in the folder
        std::filesystem::path staged;
        std::filesystem::path old;   // the old target as a hard link, while the set is committed
        bool existed = false;
    };
    void RemoveStaging();

    std::filesystem::path folder_;
    std::filesystem::path staging_;
    SetFileSystem fileSystem_;
    int lock_ = -1;
    std::vector<Entry> entries_;
    SetResult state_;
};

// Removes what killed runs left in `folder`: every staging folder that no
// live process holds, the old files of a set stopped between its renames put
// back first. Returns "" or why a leftover could not be cleared.
SetResult RecoverSets(const std::filesystem::path& folder);

// Removes the staged files of every set of this process not yet committed
// and lets none commit afterwards; a commit in progress is finished first.
// For a process about to end on a signal (called from a thread, not from the
// handler itself).
void StopAllSets();

}  // namespace kelvane::io
