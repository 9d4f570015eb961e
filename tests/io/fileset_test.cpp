// A set of files takes its places together: whatever stops it (a refused
// rename, the process killed between two renames or while writing), the
// folder ends with all the old files or all the new ones, and the next set
// made in the folder clears what a killed one left.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "io/FileSet.h"
#include "tests/support/Files.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// The folder's files by name, hidden ones included; a folder shows as "/".
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        files[e.path().filename().string()] = e.is_directory() ? "/" : ReadFile(e.path());
    return files;
}

// The renames a test lets through before it refuses one or ends the process.
int g_renamesLeft = 0;
int RefuseAfter(const char* from, const char* to) {
    if (g_renamesLeft-- == 0) {
        errno = EPERM;
        return -1;
    }
    return ::rename(from, to);
}
int KillAfter(const char* from, const char* to) {
    if (g_renamesLeft-- == 0) ::_exit(9);
    return ::rename(from, to);
}

const std::map<std::string, std::string> kOld = {{"a.png", "old a"}, {"b.png", "old b"}, {"c.tga", "old c"}};
const std::map<std::string, std::string> kNew = {{"a.png", "new a"}, {"b.png", "new b"}, {"c.tga", "new c"},
                                                 {"d.exr", "new d"}};

// Writes the new set into `folder` through `fileSystem`.
io::SetResult CommitNew(const fs::path& folder, io::SetFileSystem fileSystem = {}) {
    io::FileSet set(folder, fileSystem);
    EXPECT_TRUE(set.ok()) << set.state().error;
    for (const auto& [name, bytes] : kNew) {
        const fs::path staged = set.Stage(name);
        EXPECT_EQ(staged.extension(), fs::path(name).extension());
        EXPECT_LT(staged.filename().string().size(), 8u);
        WriteFile(staged, bytes);
    }
    return set.Commit();
}

class FileSetTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
        for (const auto& [name, bytes] : kOld) WriteFile(folder_ / name, bytes);
    }
    QTemporaryDir dir_;
    fs::path folder_;
};

TEST_F(FileSetTest, ReplacesTheOldFilesAndLeavesNothingElse) {
    fs::permissions(folder_ / "b.png", fs::perms::owner_read | fs::perms::owner_write);
    const io::SetResult result = CommitNew(folder_);
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(Contents(folder_), kNew);
    EXPECT_EQ(fs::status(folder_ / "b.png").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Every rename refused in turn, the first to the last: the ones done are
// put back, the files that did not exist before are gone again.
TEST_F(FileSetTest, ARefusedRenamePutsBackTheFilesAlreadyRenamed) {
    for (int refused = 0; refused < static_cast<int>(kNew.size()); ++refused) {
        SCOPED_TRACE("rename " + std::to_string(refused) + " refused");
        g_renamesLeft = refused;
        const io::SetResult result = CommitNew(folder_, {RefuseAfter});
        EXPECT_EQ(result.code, EPERM);
        EXPECT_NE(result.error.find("cannot write " + folder_.string()), std::string::npos) << result.error;
        EXPECT_EQ(Contents(folder_), kOld);
    }
}

// The process killed between its renames leaves a mixture and its staging
// folder; the next set made in the folder puts the old files back before it
// starts, and its own commit then makes the folder whole and new.
TEST_F(FileSetTest, ASetKilledBetweenItsRenamesIsPutBackByTheNextSet) {
    for (int renamed = 0; renamed <= static_cast<int>(kNew.size()); ++renamed) {
        SCOPED_TRACE(std::to_string(renamed) + " renames before the kill");
        for (const auto& [name, bytes] : kOld) WriteFile(folder_ / name, bytes);
        fs::remove(folder_ / "d.exr");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_renamesLeft = renamed;
            CommitNew(folder_, {KillAfter});
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (renamed < static_cast<int>(kNew.size())) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
            EXPECT_NE(Contents(folder_), kOld);  // a staging folder at least
        }
        ASSERT_TRUE(io::RecoverSets(folder_).ok());
        EXPECT_EQ(Contents(folder_), renamed < static_cast<int>(kNew.size()) ? kOld : kNew);
        EXPECT_TRUE(CommitNew(folder_).ok());
        EXPECT_EQ(Contents(folder_), kNew);
    }
}

// Killed while it writes its files, before any rename: only the staging
// folder is left, and it goes.
TEST_F(FileSetTest, ASetKilledWhileWritingLeavesItsTargetsAndIsCleared) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        io::FileSet set(folder_);
        WriteFile(set.Stage("a.png"), "half of");
        ::_exit(9);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(Contents(folder_).size(), kOld.size() + 1);
    ASSERT_TRUE(io::RecoverSets(folder_).ok());
    EXPECT_EQ(Contents(folder_), kOld);
}

// A set still being written by a live process (here this one) is left alone.
TEST_F(FileSetTest, RecoveryLeavesALiveSetAlone) {
    io::FileSet live(folder_);
    ASSERT_TRUE(live.ok());
    WriteFile(live.Stage("a.png"), "new a");
    ASSERT_TRUE(io::RecoverSets(folder_).ok());
    {
        io::FileSet other(folder_);  // recovers the folder too as it starts
        ASSERT_TRUE(other.ok());
    }
    ASSERT_TRUE(live.Commit().ok());
    std::map<std::string, std::string> expected = kOld;
    expected["a.png"] = "new a";
    EXPECT_EQ(Contents(folder_), expected);
}

TEST_F(FileSetTest, AnAbandonedOrDroppedSetLeavesTheFolderAsItWas) {
    {
        io::FileSet set(folder_);
        WriteFile(set.Stage("a.png"), "new a");
        set.Abandon();
    }
    {
        io::FileSet set(folder_);
        WriteFile(set.Stage("a.png"), "new a");
    }
    EXPECT_EQ(Contents(folder_), kOld);
}

// A folder in a target's place is found before any rename.
TEST_F(FileSetTest, AFolderInATargetsPlaceRefusesTheWholeSet) {
    fs::create_directory(folder_ / "d.exr");
    const io::SetResult result = CommitNew(folder_);
    EXPECT_EQ(result.code, EISDIR);
    std::map<std::string, std::string> expected = kOld;
    expected["d.exr"] = "/";
    EXPECT_EQ(Contents(folder_), expected);
}

// The staged names are short whatever the targets': a name of 255 bytes,
// the longest a file system takes, is written.
TEST_F(FileSetTest, TargetsOfTheLongestNamesAreWritten) {
    const std::string name = std::string(251, 'n') + ".png";
    io::FileSet set(folder_);
    WriteFile(set.Stage(name), "long");
    ASSERT_TRUE(set.Commit().ok());
    EXPECT_EQ(ReadFile(folder_ / name), "long");
}

TEST_F(FileSetTest, AFolderThatCannotBeWrittenIsSaidSo) {
    io::FileSet set(folder_ / "missing");
    EXPECT_FALSE(set.ok());
    EXPECT_EQ(set.state().code, ENOENT);
    EXPECT_NE(set.state().error.find("missing"), std::string::npos) << set.state().error;
}

// A stop removes what every set staged and lets none commit afterwards
// (in a child: it is for a process about to end).
TEST_F(FileSetTest, AStopClearsEverySetInFlight) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        io::FileSet first(folder_), second(folder_);
        WriteFile(first.Stage("a.png"), "new a");
        WriteFile(second.Stage("b.png"), "new b");
        io::StopAllSets();
        const bool refused = !first.Commit().ok() && !second.Commit().ok();
        ::_exit(refused && Contents(folder_) == kOld ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Contents(folder_), kOld);
}

}  // namespace
}  // namespace kelvane
