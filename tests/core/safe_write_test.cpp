// The one way files are replaced: the permissions a new or replaced file
// ends with, names that fill the folder's limit, and a staged file that is
// never committed.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "core/SafeWrite.h"
#include "tests/support/Files.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// Only a view: a temporary passed in lives until the end of the full expression, so use the result
// within the same call and never store it.
std::span<const std::byte> Bytes(const std::string& text) { return std::as_bytes(std::span(text)); }

mode_t ModeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    // Drops the file type and keeps the permission bits along with set-user-ID, set-group-ID and
    // sticky.
    return st.st_mode & 07777;
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// Sets the process's umask for one test and puts the old one back.
struct Umask {
    mode_t old;
    // umask can only be read by setting it, so the one call does both. It belongs to the whole
    // process, not to a thread.
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
};

// The umask as the system reports it, without changing it.
std::string UmaskLine() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return line;
    // Empty where the system reports no such line.
    return {};
}

struct ModeCase {
    const char* name;
    mode_t umask;
    int oldMode;     // the file replaced; -1 for none
    mode_t expected;
};

TEST(SafeWrite, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode) {
    const ModeCase cases[] = {
        {"new, umask 022", 022, -1, 0644},
        {"new, umask 077", 077, -1, 0600},
        {"new, umask 002", 002, -1, 0664},
        {"new, umask 000", 000, -1, 0666},
        {"replaces 0640 under umask 022", 022, 0640, 0640},
        {"replaces 0600 under umask 000", 000, 0600, 0600},
        {"replaces 0755 under umask 077", 077, 0755, 0755},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const fs::path file = fs::path(dir.path().toStdString()) / "out.bin";
        if (c.oldMode >= 0) {
            WriteFile(file, "old");
            // Set explicitly, as the mode WriteFile gives depends on the umask at that moment.
            fs::permissions(file, static_cast<fs::perms>(c.oldMode));
        }
        // Comes after the old file is made, so only ReplaceFile runs under it, and is undone
        // before dir is removed, as locals go in reverse order.
        const Umask mask(c.umask);
        ASSERT_EQ(ReplaceFile(file, Bytes("new bytes")), "");
        // A new file gets 0666 without the umask's bits, so 022 gives 0644. A replaced one keeps
        // its mode even where the umask forbids it, as with 0755 under 077.
        EXPECT_EQ(ModeOf(file), c.expected);
        EXPECT_EQ(ReadFile(file), "new bytes");
        // Nothing temporary may stay beside the file.
        EXPECT_EQ(Entries(file.parent_path()), std::vector<std::string>{"out.bin"});
    }
}

TEST(SafeWrite, ManyThreadsWritingNeverChangeTheUmask) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const Umask mask(022);
    const std::string before = UmaskLine();
    // Stops here if the system does not report the umask; comparing empty lines later would pass
    // without proof.
    ASSERT_EQ(before, "Umask:\t0022");
    std::atomic<bool> done{false};
    std::atomic<int> changed{0};
    // Any thread that changes the umask, even briefly, changes it for all, so one reader can
    // notice. It samples, so it can miss a very short change; the modes checked below are a second
    // sign.
    std::thread watcher([&] {
        while (!done)
            if (UmaskLine() != before) ++changed;
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            // Thread and counter make each name unique, so 8 threads with 100 files each leave
            // 800.
            for (int i = 0; i < 100; ++i)
                EXPECT_EQ(ReplaceFile(folder / (std::to_string(t) + "-" + std::to_string(i)), Bytes("x")), "");
        });
    for (std::thread& w : writers) w.join();
    // Set only after every writer is done, so that the watcher covers all the writing; without it,
    // its join would never return.
    done = true;
    watcher.join();
    EXPECT_EQ(changed, 0);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(ModeOf(entry.path()), 0644u) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 800);
}

TEST(SafeWrite, NamesThatFillTheFoldersLimitAreWritten) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // 255 bytes is the usual limit for a name on Linux. A temporary name made by adding a suffix
    // to these would go past it and fail.
    for (std::size_t length = 248; length <= 255; ++length) {
        const std::string name = std::string(length - 4, 'n') + ".bin";
        ASSERT_EQ(name.size(), length);
        EXPECT_EQ(ReplaceFile(folder / name, Bytes(name)), "") << length;
        EXPECT_EQ(ReadFile(folder / name), name);
        // Replaced as well as created.
        EXPECT_EQ(ReplaceFile(folder / name, Bytes("again")), "") << length;
        EXPECT_EQ(ReadFile(folder / name), "again");
    }
    EXPECT_EQ(Entries(folder).size(), 8u);
}

TEST(SafeWrite, AStagedFileTakesItsNameOnlyWhenCommitted) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const fs::path file = folder / "set.png";
    WriteFile(file, "old");
    {
        // The inner block ends the staged file's life without a commit, so its destructor has to
        // clean up.
        StagedFile staged;
        ASSERT_EQ(staged.Stage(file, Bytes("new")), "");
        EXPECT_EQ(ReadFile(file), "old");
        EXPECT_EQ(ReadFile(staged.Temporary()), "new");
        // A rename replaces a file in one step only within one file system, so the temporary has
        // to lie beside its target.
        EXPECT_EQ(staged.Temporary().parent_path(), folder);
        EXPECT_EQ(Entries(folder).size(), 2u);
    }
    // Dropped without a commit: the temporary file is gone, the old one kept.
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"set.png"});
    EXPECT_EQ(ReadFile(file), "old");

    StagedFile staged;
    ASSERT_EQ(staged.Stage(file, Bytes("new")), "");
    EXPECT_EQ(staged.Commit(), "");
    // Once committed, the object holds nothing that its destructor could remove.
    EXPECT_FALSE(staged.Staged());
    EXPECT_EQ(ReadFile(file), "new");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"set.png"});
}

// A process ending at once during a save: the file it has staged goes, its
// target is never replaced, and nothing is staged from then on. In a child
// process, as the refusal lasts for the rest of the process.
TEST(SafeWriteDeathTest, AbandonedFilesAreRemovedAndNeverRenamed) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const fs::path file = folder / "kept.png";
    WriteFile(file, "old");
    // An empty string means success, so .empty() after the abandonment marks a write that should
    // have been refused. Codes 1 to 5 name the step that failed. _Exit runs no destructors, so the
    // child leaves the shared folder in place, and the staged file's absence is due to
    // AbandonStagedFiles alone.
    EXPECT_EXIT(
        {
            StagedFile staged;
            if (!staged.Stage(file, Bytes("new")).empty()) std::_Exit(1);
            AbandonStagedFiles();
            if (fs::exists(staged.Temporary())) std::_Exit(2);
            if (staged.Commit().empty()) std::_Exit(3);
            StagedFile later;
            if (later.Stage(file, Bytes("newer")).empty()) std::_Exit(4);
            if (ReplaceFile(file, Bytes("newest")).empty()) std::_Exit(5);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"kept.png"});
}

TEST(SafeWrite, ALinkIsReplacedUnlessFollowed) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    WriteFile(folder / "real", "old");
    // The target is relative, so it is found from the link's own folder, not the working
    // directory.
    fs::create_symlink("real", folder / "link");
    SafeWriteOptions follow;
    follow.followLinks = true;
    ASSERT_EQ(ReplaceFile(folder / "link", Bytes("through"), follow), "");
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
    EXPECT_EQ(ReadFile(folder / "real"), "through");

    // Without the option, the link itself gives way to an ordinary file, and what it pointed to
    // keeps its text.
    ASSERT_EQ(ReplaceFile(folder / "link", Bytes("over")), "");
    EXPECT_FALSE(fs::is_symlink(folder / "link"));
    EXPECT_EQ(ReadFile(folder / "link"), "over");
    EXPECT_EQ(ReadFile(folder / "real"), "through");
}

}  // namespace
}  // namespace kelvane
