// Where the settings live: beside the program when the user can write there
// (a portable copy), else in the user's own folder, with the file beside a
// system install read first as its defaults.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <ostream>
#include <string>

#include "tests/support/CaseName.h"
#include "core/Settings.h"
#include "tests/support/Files.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;


// Writability as a system install shows it to an ordinary user: nothing
// below the program folder can be written, except where a name says so.
bool NothingUnderProgram(const fs::path& p) { return p.generic_string().find("/program") == std::string::npos; }
bool OnlyTheFileUnderProgram(const fs::path& p) {
    return NothingUnderProgram(p) || p.filename() == "kelvane.cfg";
}
bool Everything(const fs::path&) { return true; }

struct PlaceCase {
    const char* name;
    std::function<void(const fs::path& program)> build;  // inside the program folder
    WritableCheck writable;
    bool beside;  // the settings stay in program/config
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

const PlaceCase kPlaces[] = {
    {"PortableWithConfigFolder", [](const fs::path& p) { fs::create_directory(p / "config"); }, Everything, true},
    {"PortableWithoutConfigFolder", [](const fs::path&) {}, Everything, true},
    {"ReadOnlyProgramFolder", [](const fs::path&) {}, NothingUnderProgram, false},
    {"ReadOnlyConfigFolder", [](const fs::path& p) { fs::create_directory(p / "config"); }, NothingUnderProgram,
     false},
    {"ReadOnlyFolderWithWritableFile",
     [](const fs::path& p) {
         fs::create_directory(p / "config");
         WriteFile(SettingsPath(p), "Reach=3\r\n");
     },
     OnlyTheFileUnderProgram, true},
    {"ReadOnlyFolderWithReadOnlyFile",
     [](const fs::path& p) {
         fs::create_directory(p / "config");
         WriteFile(SettingsPath(p), "Reach=3\r\n");
     },
     NothingUnderProgram, false},
    // Decided by the system's own answer, which binds root as well: no folder
    // can be made below a plain file.
    {"ConfigIsAFile", [](const fs::path& p) { WriteFile(p / "config", "x"); }, IsWritable, false},
};

class SettingsPlaceChoice : public testing::TestWithParam<PlaceCase> {};

TEST_P(SettingsPlaceChoice, BesideTheProgramOnlyWhereItCanBeWritten) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path program = root / "program", user = root / "home" / ".config" / "kelvane";
    fs::create_directory(program);
    GetParam().build(program);
    const SettingsPlace place = ChooseSettingsPlace(program, user, GetParam().writable);
    if (GetParam().beside) {
        EXPECT_EQ(place, (SettingsPlace{SettingsPath(program), {}, true}));
    } else {
        EXPECT_EQ(place, (SettingsPlace{user / "kelvane.cfg", SettingsPath(program), false}));
    }
}

INSTANTIATE_TEST_SUITE_P(Places, SettingsPlaceChoice, testing::ValuesIn(kPlaces),
                         test::CaseName<PlaceCase>);

// An installed copy (its prefix holds the desktop entry the install put
// there) writes only the user's file, even where it could write beside
// itself: root in /usr/bin, or a prefix of the user's own.
TEST(SettingsPlace, AnInstalledCopyKeepsThemInTheUserFolderOnly) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path prefix = root / "prefix", program = prefix / "bin", user = root / "home" / ".config" / "kelvane";
    fs::create_directories(program);
    EXPECT_FALSE(IsInstalledCopy(program));
    EXPECT_EQ(ChooseSettingsPlace(program, user, Everything), (SettingsPlace{SettingsPath(program), {}, true}))
        << "a portable copy in a bin folder";

    fs::create_directories(prefix / "share" / "applications");
    WriteFile(prefix / "share" / "applications" / "org.kelvane.Kelvane.desktop", "[Desktop Entry]\n");
    EXPECT_TRUE(IsInstalledCopy(program));
    const SettingsPlace place = ChooseSettingsPlace(program, user, Everything);
    EXPECT_EQ(place, (SettingsPlace{user / "kelvane.cfg", SettingsPath(program), false}));
    ASSERT_EQ(SaveSettings(place, Parameters{}, "/t/"), "");
    EXPECT_TRUE(fs::is_regular_file(user / "kelvane.cfg"));
    EXPECT_FALSE(fs::exists(program / "config")) << "nothing is made beside the installed program";
}

TEST(SettingsPlace, ProgramFolderBelowAFileUsesTheUserFolder) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    WriteFile(root / "usr", "a plain file where a folder should be");
    const fs::path program = root / "usr" / "bin", user = root / "user";
    EXPECT_FALSE(IsWritable(program));
    EXPECT_EQ(ChooseSettingsPlace(program, user), (SettingsPlace{user / "kelvane.cfg", SettingsPath(program), false}));
}

TEST(SettingsPlace, NoUserFolderKeepsTheSettingsBesideTheProgram) {
    EXPECT_EQ(ChooseSettingsPlace("/nonexistent/program", {}, NothingUnderProgram),
              (SettingsPlace{SettingsPath("/nonexistent/program"), {}, true}));
}

// A system install: the file beside the program gives the defaults, the
// user's file goes over it, and Exit writes only the user's, creating its
// folders; the next start reads the user's values back.
TEST(SettingsPlace, UserFileOverTheSystemDefaultsAcrossARestart) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path program = root / "program", user = root / "home" / ".config" / "kelvane";
    fs::create_directories(program / "config");
    const std::string systemFile = "Reach=20\r\nFlux=2\r\nStartDir=/srv/textures/\r\n";
    WriteFile(SettingsPath(program), systemFile);

    const SettingsPlace place = ChooseSettingsPlace(program, user, NothingUnderProgram);
    ASSERT_FALSE(place.portable);
    StartupSettings first = LoadStartupSettings(place);
    EXPECT_EQ(first.Params.Reach, 20);
    EXPECT_EQ(first.Fields.Flux, "2");
    EXPECT_EQ(first.StartDir, "/srv/textures/");

    first.Params.Flux = 6;
    ASSERT_EQ(SaveSettings(place, first.Params, "/home/me/tex/"), "");
    EXPECT_TRUE(fs::is_regular_file(user / "kelvane.cfg"));

    const StartupSettings second = LoadStartupSettings(ChooseSettingsPlace(program, user, NothingUnderProgram));
    EXPECT_EQ(second.Params.Reach, 20);
    EXPECT_EQ(second.Params.Flux, 6);
    EXPECT_EQ(second.StartDir, "/home/me/tex/");
    std::ifstream in(SettingsPath(program), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), systemFile)
        << "the system's file is never written";
}

// Keys the user's file lacks come from the system's file, key by key.
TEST(SettingsPlace, SystemDefaultsFillWhatTheUserFileLeavesOut) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    WriteFile(root / "system.cfg", "Divisor=0.5\r\nMaxTry=50\r\n");
    WriteFile(root / "user.cfg", "MaxTry=70\r\n");
    const StartupSettings s = LoadStartupSettings(SettingsPlace{root / "user.cfg", root / "system.cfg", false});
    EXPECT_EQ(s.Params.Divisor, 0.5f);
    EXPECT_EQ(s.Fields.Divisor, "5");
    EXPECT_EQ(s.Params.MaxTry, 70);
    EXPECT_EQ(s.Params.Reach, 32);
}

}  // namespace
}  // namespace kelvane
