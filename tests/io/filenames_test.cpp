#include <gtest/gtest.h>

#include <string>

#include "io/FileNames.h"

namespace kelvane::io {
namespace {

struct NameCase {
    const char* name;
    bool openable;
    bool savable;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class NameRules : public testing::TestWithParam<NameCase> {};

TEST_P(NameRules, OpenAndSaveAsTakeTheirExtensions) {
    const NameCase& c = GetParam();
    EXPECT_EQ(IsOpenableName(c.name), c.openable) << '"' << c.name << '"';
    EXPECT_EQ(IsSavableName(c.name), c.savable) << '"' << c.name << '"';
}

INSTANTIATE_TEST_SUITE_P(Names, NameRules,
                         testing::Values(NameCase{"tex.bmp", true, true}, NameCase{"TEX.BMP", true, true},
                                         NameCase{"tex.Gif", false, true}, NameCase{"tex.jpg", false, true},
                                         NameCase{"C:\\work\\tex.JPG", false, true},
                                         NameCase{"/home/u/wall.gIF", false, true},
                                         NameCase{"WALL.BMP", true, true}, NameCase{"wall.Bmp", true, true},
                                         NameCase{"tex", false, false}, NameCase{"tex.png", false, false},
                                         NameCase{"tex.bmp.txt", false, false}, NameCase{"wall.bmp.txt", false, false},
                                         NameCase{"wall.jpg", false, true}, NameCase{"wall", false, false},
                                         NameCase{"", false, false}, NameCase{"bmp", false, false},
                                         // Shorter than four characters: compared whole, never an extension.
                                         NameCase{".bm", false, false}, NameCase{".BMP", true, true},
                                         NameCase{"tex.jpeg", false, false}, NameCase{"tex.bmp ", false, false}));

struct FolderCase {
    const char* path;
    const char* folder;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class Folders : public testing::TestWithParam<FolderCase> {};

TEST_P(Folders, UpToAndIncludingTheLastSeparator) {
    EXPECT_EQ(FolderOf(GetParam().path), GetParam().folder) << GetParam().path;
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Windows, Folders,
                         testing::Values(FolderCase{"C:\\Textures\\Brick.bmp", "C:\\Textures\\"},
                                         FolderCase{"C:/work/tex.bmp", "C:/work/"},
                                         FolderCase{"C:\\a/b\\c.bmp", "C:\\a/b\\"},
                                         FolderCase{"tex.bmp", ""}, FolderCase{"", ""}, FolderCase{"C:\\", "C:\\"}));
#else
INSTANTIATE_TEST_SUITE_P(Posix, Folders,
                         testing::Values(FolderCase{"/work/tex.bmp", "/work/"},
                                         FolderCase{"/home/u/textures/Brick.bmp", "/home/u/textures/"},
                                         FolderCase{"/tex.bmp", "/"}, FolderCase{"tex.bmp", ""}, FolderCase{"", ""},
                                         FolderCase{"a/b/", "a/b/"},
                                         // A backslash is an ordinary character of a file name here.
                                         FolderCase{"/work/odd\\name.bmp", "/work/"}));
#endif

TEST(FolderOf, EndsWithThePlatformsSeparator) {
#ifdef _WIN32
    constexpr char kSeparator = '\\';
#else
    constexpr char kSeparator = '/';
#endif
    const std::string path = std::string("dir") + kSeparator + "tex.bmp";
    EXPECT_EQ(FolderOf(path), std::string("dir") + kSeparator);
}

}  // namespace
}  // namespace kelvane::io
