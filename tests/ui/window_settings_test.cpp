// The window's settings on a system install: a program folder the user cannot
// write keeps the settings in the user's folder across a restart, over the
// defaults beside the program; a portable copy keeps them beside itself.
#include <QFile>
#include <QLineEdit>

#include <filesystem>
#include <string>

#include "tests/ui/WindowHarness.h"

namespace kelvane::test {
namespace {

// The program folder of the running test, as an ordinary user sees a system
// install: nothing below it can be written. (Root could write it anyway.)
std::string gProgramFolder;
bool ProgramFolderReadOnly(const std::filesystem::path& path) {
    return path.string().rfind(gProgramFolder, 0) != 0;
}

TEST(WindowSettings, ReadOnlyProgramFolderKeepsThemInTheUserFolderAcrossARestart) {
    WindowHarness h;
    gProgramFolder = h.programDir.path().toStdString();
    h.writable = ProgramFolderReadOnly;
    const QByteArray system = "Reach=20\r\nMaxTry=50\r\n";
    h.Create(system);
    EXPECT_EQ(h.Field("txtReach")->text(), "20") << "the file beside the program gives the defaults";
    EXPECT_FALSE(h.window->settingsPlace().portable);

    const QString texture = h.WriteTexture("brick.bmp", DistinctPicture(4, 4));
    h.OpenFile(texture);
    const QString startDir = QString::fromStdString(h.window->state().StartDir);
    ASSERT_FALSE(startDir.isEmpty());
    h.Action("cmdExit")->trigger();
    EXPECT_EQ(h.exits, 1);
    EXPECT_TRUE(h.messages->calls.empty());

    const QString userFile = h.userConfig.filePath("kelvane.cfg");
    EXPECT_TRUE(FileBytes(userFile).contains("\r\nReach=20\r\n"));
    EXPECT_TRUE(FileBytes(userFile).contains("\r\nStartDir=" + startDir.toLocal8Bit() + "\r\n"));
    EXPECT_EQ(FileBytes(h.programDir.filePath("config/kelvane.cfg")), system) << "the system's file is left alone";

    // The restart reads the user's file over the system's.
    h.window.reset();
    h.Create();
    EXPECT_EQ(h.window->state().StartDir, startDir.toStdString());
    EXPECT_EQ(h.Field("txtReach")->text(), "20");
    EXPECT_EQ(h.Field("txtMaxTry")->text(), "50");
}

TEST(WindowSettings, PortableCopyKeepsThemBesideTheProgram) {
    WindowHarness h;
    h.Create();
    EXPECT_TRUE(h.window->settingsPlace().portable);
    h.OpenFile(h.WriteTexture("brick.bmp", DistinctPicture(4, 4)));
    h.Action("cmdExit")->trigger();
    EXPECT_TRUE(FileBytes(h.programDir.filePath("config/kelvane.cfg")).contains("StartDir=/"));
    EXPECT_EQ(FileBytes(h.userConfig.filePath("kelvane.cfg")), QByteArray());
}

TEST(WindowSettings, AStartFolderThatIsNotUtf8IsKeptByteForByte) {
    WindowHarness h;
    const QByteArray startDir("/tmp/caf\xE9/\xFF\xFE/");
    h.Create("[Misc]\r\nStartDir=" + startDir + "\r\n");
    EXPECT_EQ(h.window->state().StartDir, startDir.toStdString());
    h.Action("cmdExit")->trigger();
    EXPECT_TRUE(FileBytes(h.programDir.filePath("config/kelvane.cfg")).contains("\r\nStartDir=" + startDir + "\r\n"))
        << FileBytes(h.programDir.filePath("config/kelvane.cfg")).toStdString();
}

}  // namespace
}  // namespace kelvane::test
