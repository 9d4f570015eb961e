// What Exit's write keeps of what the user set up: links, permissions, a file
// in a folder that takes no new file, a full disk, a link planted at a name
// a careless writer would use. In every case the settings file ends with its
// old text or the whole new one, never a part of either.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/CaseName.h"
#include "core/Settings.h"
#include "tests/support/Files.h"
#include "tests/support/FileSizeLimit.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;
using test::ReadFile;
using test::FileSizeLimit;

// Follows links, so it describes the file at the end of a chain. If the call fails, the
// expectation is recorded but the test goes on with a zeroed struct.
struct stat Stat(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st;
}

// Both values differ from the defaults (32 and 8), so the new text differs from the old one even
// when the start folder is the same. They have as many digits as the defaults, which leaves the
// start folder as the only source of a length difference: 3 characters against 38.
const Parameters kNewParams = [] {
    Parameters p;
    p.Reach = 12;
    p.Passes = 3;
    return p;
}();
// The old text is longer or shorter than the new one by its start folder.
const std::string kShort = "/t/";
const std::string kLong = "/home/artist/textures/brick/weathered/";

// Stands in for the writable check of a folder that takes no new file: it refuses directories and
// accepts every other path, without looking at real permissions.
bool FolderRefusesNewFiles(const fs::path& path) { return !fs::is_directory(path); }

// One case, built inside a fresh folder.
struct Scene {
    fs::path settings;         // the path Exit writes
    // Equal to settings unless settings is a link; then it names the file the link finally leads
    // to, and the old text is written there.
    fs::path content;          // the file that must end old or new
    std::string oldStartDir;   // its old text is FormatSettings({}, oldStartDir); "" for no file
    std::string newStartDir = kShort;
    // When false, SaveSettings must return a reason, and the content must be the old text or, if
    // there was no file, still absent.
    bool succeeds = true;
    WritableCheck writable = IsWritable;
    rlim_t sizeLimit = 0;      // the process's file size limit during the write (0: none)
    bool inPlace = false;      // the same file (inode) afterwards, not a replacement
    std::map<fs::path, std::string> untouched;  // files that must keep their bytes
    std::map<fs::path, fs::path> links;         // links that must stay, pointing where they did
};

struct WriteCase {
    const char* name;
    std::function<Scene(const fs::path& root)> build;
};

// Makes the config folder up front, because the cases put links and files in it before anything is
// saved.
fs::path MakeConfig(const fs::path& root) {
    fs::create_directories(root / "program" / "config");
    return SettingsPath(root / "program");
}

// Called by a builder that has to set a mode on an existing file; for the other cases the test
// itself calls it after the build. An empty oldStartDir writes nothing.
void WriteOld(const Scene& s) {
    if (!s.oldStartDir.empty()) WriteFile(s.content, FormatSettings(Parameters{}, s.oldStartDir));
}

// Records the target exactly as given, relative or absolute, because the test later compares it
// with the link's stored text. The target need not exist yet.
void Link(Scene& s, const fs::path& target, const fs::path& link) {
    fs::create_symlink(target, link);
    s.links[link] = target;
}

// Holds only builders; the files and links are made when a test calls its builder with a folder of
// its own.
std::vector<WriteCase> WriteCases() {
    return {
        {"RelativeLinkUpdatesItsTarget",
         [](const fs::path& root) {
             Scene s;
             s.settings = MakeConfig(root);
             fs::create_directories(root / "dotfiles");
             s.content = root / "dotfiles" / "kelvane.cfg";
             s.oldStartDir = kLong;
             // A relative target counts from the link's own folder, program/config, so two steps
             // up reach root. Resolving it from the working directory would miss the file.
             Link(s, "../../dotfiles/kelvane.cfg", s.settings);
             return s;
         }},
        {"ChainOfLinksUpdatesTheLastTarget",
         [](const fs::path& root) {
             Scene s;
             s.settings = MakeConfig(root);
             s.content = root / "real.cfg";
             s.oldStartDir = kShort;
             s.newStartDir = kLong;
             Link(s, s.content, root / "middle.cfg");
             Link(s, root / "middle.cfg", s.settings);
             return s;
         }},
        {"DanglingLinkCreatesItsTarget",
         [](const fs::path& root) {
             // With oldStartDir left empty there is no earlier file, so mode, owner and inode are
             // not compared; the new file must appear at the link's target while the link stays.
             Scene s;
             s.settings = MakeConfig(root);
             s.content = root / "not-yet.cfg";
             Link(s, s.content, s.settings);
             return s;
         }},
        {"Mode600StaysPrivate",
         [](const fs::path& root) {
             Scene s;
             s.settings = s.content = MakeConfig(root);
             s.oldStartDir = kLong;
             WriteOld(s);
             fs::permissions(s.content, fs::perms::owner_read | fs::perms::owner_write);
             return s;
         }},
        {"GroupWritableModeIsKept",  // 0664: more than the usual umask lets a new file have
         [](const fs::path& root) {
             // With a umask of 022, a file created as 0664 ends up 0644, so a replacement has to
             // be given the old mode explicitly to pass.
             Scene s;
             s.settings = s.content = MakeConfig(root);
             s.oldStartDir = kShort;
             WriteOld(s);
             fs::permissions(s.content, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::group_write | fs::perms::others_read);
             return s;
         }},
        {"LinkedPrivateFileKeepsItsMode",
         [](const fs::path& root) {
             Scene s;
             s.settings = MakeConfig(root);
             s.content = root / "private.cfg";
             s.oldStartDir = kShort;
             WriteOld(s);
             fs::permissions(s.content, fs::perms::owner_read | fs::perms::owner_write);
             Link(s, s.content, s.settings);
             return s;
         }},
        {"ReadOnlyFolderWritableFileGrows",
         [](const fs::path& root) {
             Scene s;
             s.settings = s.content = MakeConfig(root);
             s.oldStartDir = kShort;
             s.newStartDir = kLong;
             s.writable = FolderRefusesNewFiles;
             s.inPlace = true;
             return s;
         }},
        {"ReadOnlyFolderWritableFileShrinks",
         [](const fs::path& root) {
             // The new text is 35 bytes shorter than the old one, so an overwrite in place that
             // did not also cut the file would leave the old ending behind.
             Scene s;
             s.settings = s.content = MakeConfig(root);
             s.oldStartDir = kLong;
             s.newStartDir = kShort;
             s.writable = FolderRefusesNewFiles;
             s.inPlace = true;
             return s;
         }},
        {"ReadOnlyFolderWithoutAFileFails",
         [](const fs::path& root) {
             Scene s;
             s.settings = s.content = MakeConfig(root);
             s.writable = FolderRefusesNewFiles;
             s.succeeds = false;
             return s;
         }},
        {"FullDiskKeepsTheOldFile",
         [](const fs::path& root) {
             Scene s;
             s.settings = s.content = MakeConfig(root);
             s.oldStartDir = kLong;
             s.sizeLimit = 40;  // the new file stops a third of the way in
             s.succeeds = false;
             return s;
         }},
        {"FullDiskInPlaceWhileGrowing",
         [](const fs::path& root) {
             Scene s;
             s.settings = s.content = MakeConfig(root);
             s.oldStartDir = kShort;
             s.newStartDir = kLong;
             s.writable = FolderRefusesNewFiles;
             // The old text is 203 bytes and the new one 238, so the limit of 213 lets the file
             // grow past its old end but not finish. The old text still fits under the limit and
             // can be put back.
             s.sizeLimit = FormatSettings(Parameters{}, kShort).size() + 10;
             s.inPlace = true;
             s.succeeds = false;
             return s;
         }},
        {"FullDiskInPlaceWhileOverwriting",
         [](const fs::path& root) {
             Scene s;
             s.settings = s.content = MakeConfig(root);
             s.oldStartDir = kLong;
             s.writable = FolderRefusesNewFiles;
             // Forty bytes end inside the Divisor line, after Reach has already changed from 32 to
             // 12, so a partial overwrite left in place would differ from the old text.
             s.sizeLimit = 40;  // the overwrite stops part way; what it replaced is put back
             s.inPlace = true;
             s.succeeds = false;
             return s;
         }},
        {"FullDiskThroughALink",
         [](const fs::path& root) {
             Scene s;
             s.settings = MakeConfig(root);
             // Lies in root rather than in the config folder, so the entry lists, which cover both
             // folders, would also show a temporary file left beside the target.
             s.content = root / "elsewhere.cfg";
             s.oldStartDir = kLong;
             s.sizeLimit = 40;
             s.succeeds = false;
             Link(s, s.content, s.settings);
             return s;
         }},
        {"PlantedTemporaryLinkIsNeverFollowed",
         [](const fs::path& root) {
             Scene s;
             s.settings = s.content = MakeConfig(root);
             s.oldStartDir = kLong;
             s.untouched[root / "victim.txt"] = "someone else's file\n";
             // Writing through this name would change victim.txt. The link is also in the entry
             // list taken before the save, so it has to be there afterwards too.
             Link(s, root / "victim.txt", fs::path(s.settings).concat(".tmp"));
             return s;
         }},
        {"PlantedTemporaryLinkToAFullDevice",
         [](const fs::path& root) {
             Scene s;
             s.settings = s.content = MakeConfig(root);
             s.oldStartDir = kShort;
             // Writes to /dev/full fail as on a full disk, so the save can succeed only if it does
             // not write through this link.
             Link(s, "/dev/full", fs::path(s.settings).concat(".tmp"));
             return s;
         }},
        {"LinkToADeviceIsRefused",
         [](const fs::path& root) {
             Scene s;
             s.settings = MakeConfig(root);
             // Nothing is ever put here; it gives the failure branch a path at which no file may
             // appear.
             s.content = root / "unused";
             s.succeeds = false;
             Link(s, "/dev/full", s.settings);
             return s;
         }},
    };
}

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class SettingsWrite : public testing::TestWithParam<WriteCase> {};

// The order matters: the scene is built, missing old files are written, then mode, owner, inode
// and folder entries are recorded, and only then does the save run. Anything created after the
// recording would look like something the save had left behind.
TEST_P(SettingsWrite, EndsOldOrNewAndKeepsLinksAndModes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = fs::path(dir.path().toStdString());
    Scene s = GetParam().build(root);
    for (const auto& [path, bytes] : s.untouched) WriteFile(path, bytes);
    // Skips files the builder already wrote. For a linked scene, exists looks at the content path
    // itself, so the old text lands in the target and the link is left alone.
    if (!fs::exists(s.content) && !s.oldStartDir.empty()) WriteOld(s);

    const std::string oldText = s.oldStartDir.empty() ? "" : FormatSettings(Parameters{}, s.oldStartDir);
    const std::string newText = FormatSettings(kNewParams, s.newStartDir);
    const bool hadFile = !oldText.empty();
    struct stat before {};
    if (hadFile) before = Stat(s.content);
    const auto folderEntries = [&] {
        std::vector<std::string> names;
        // The two folders are often the same one, which lists each entry twice; sorting first lets
        // unique remove the repeats and makes the lists comparable whatever order the directory is
        // read in.
        for (const fs::path& folder : {s.settings.parent_path(), s.content.parent_path()})
            for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    };
    const std::vector<std::string> entriesBefore = folderEntries();

    std::string reason;
    {
        // The limit holds for the whole process, so its block covers the save alone; the old file
        // is written before it and the results are read after it.
        FileSizeLimit limit(s.sizeLimit);
        reason = SaveSettings(s.settings, kNewParams, s.newStartDir, kDefaultTiles, s.writable);
    }

    if (s.succeeds) {
        EXPECT_EQ(reason, "");
        EXPECT_EQ(ReadFile(s.content), newText);
    } else {
        EXPECT_NE(reason, "");
        if (hadFile) {
            EXPECT_EQ(ReadFile(s.content), oldText) << "a failed write must leave the old text whole";
        } else {
            // Looks at the name without following links, so even a dangling link left there would
            // count as existing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(s.content)));
        }
    }
    if (hadFile && fs::exists(s.content)) {
        const struct stat after = Stat(s.content);
        // The mask keeps the permission bits with setuid, setgid and sticky, and leaves out the
        // file type.
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(after.st_uid, before.st_uid);
        // Checked in one direction only: the other cases may replace the file or not, as long as
        // its text, mode and owner are right.
        if (s.inPlace) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
        }
    }
    for (const auto& [link, target] : s.links) {
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::read_symlink(link), target) << link;
    }
    for (const auto& [path, bytes] : s.untouched) EXPECT_EQ(ReadFile(path), bytes) << path;
    // No temporary file is left beside either name.
    std::vector<std::string> entriesAfter = folderEntries();
    // A first save adds the settings file itself, such as not-yet.cfg for the dangling link; that
    // one expected entry is taken out before the lists are compared.
    if (s.succeeds && !hadFile) std::erase(entriesAfter, s.content.string());
    EXPECT_EQ(entriesAfter, entriesBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsWrite, testing::ValuesIn(WriteCases()),
                         test::CaseName<WriteCase>);

// The same read-only folder for real, where the file modes bind (not root).
TEST(SettingsWriteAsUser, ReadOnlyFolderWithAWritableFileIsRewrittenInPlace) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; the case above injects the refusal";
    QTemporaryDir dir;
    const fs::path file = MakeConfig(fs::path(dir.path().toStdString()));
    WriteFile(file, FormatSettings(Parameters{}, kLong));
    const ino_t inode = Stat(file).st_ino;
    // Without write permission no file can be created in the folder, while the execute bit still
    // lets the existing file be opened.
    fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(IsWritable(file.parent_path()));
    EXPECT_EQ(SaveSettings(file, kNewParams, kShort), "");
    // Write permission has to come back before the temporary folder is removed, or its contents
    // could not be deleted. The checks in between are EXPECTs, so a failure there still reaches
    // this line.
    fs::permissions(file.parent_path(), fs::perms::owner_all);
    EXPECT_EQ(ReadFile(file), FormatSettings(kNewParams, kShort));
    // The same inode shows that the existing file was rewritten, not swapped for a new one.
    EXPECT_EQ(Stat(file).st_ino, inode);
}

}  // namespace
}  // namespace kelvane
