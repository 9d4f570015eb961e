/*
 * Runs tables of plain path strings through IsReadableName and FolderOf and compares each answer
 * with the one listed; no test here creates a file, so the names need not exist. A table row
 * becomes one parameter of its suite. The PrintTo overloads stand in the namespace of the case
 * types because GoogleTest finds them by argument-dependent lookup, and a failing row is then
 * shown by its string.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/FileNames.h"
#include "io/Formats.h"

namespace kelvane::io {
namespace {

// The names Open takes: those ending in a readable extension, in any case.
struct NameCase {
    const char* name;
    bool readable;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class NameRules : public testing::TestWithParam<NameCase> {};

TEST_P(NameRules, OpenTakesReadableExtensions) {
    const NameCase& c = GetParam();
    EXPECT_EQ(IsReadableName(QString::fromUtf8(c.name)), c.readable) << '"' << c.name << '"';
}

// The false rows fix the edges: a bare "bmp" has no dot, ".bm" is cut short, a trailing space
// belongs to the extension, and the dot in "/work/odd.bmp/name" belongs to a folder.
INSTANTIATE_TEST_SUITE_P(Names, NameRules,
                         testing::Values(NameCase{"tex.bmp", true}, NameCase{"TEX.BMP", true},
                                         NameCase{"tex.Gif", true}, NameCase{"tex.jpg", true},
                                         NameCase{"/home/u/wall.gIF", true}, NameCase{"wall.Bmp", true},
                                         NameCase{"tex", false}, NameCase{"tex.png", true},
                                         NameCase{"tex.bmp.txt", false}, NameCase{"wall", false},
                                         NameCase{"", false}, NameCase{"bmp", false},
                                         NameCase{".bm", false}, NameCase{"tex.bmp ", false},
                                         NameCase{"/work/odd.bmp/name", false}));

struct FolderCase {
    const char* path;
    const char* folder;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class Folders : public testing::TestWithParam<FolderCase> {};

TEST_P(Folders, UpToAndIncludingTheLastSeparator) {
    EXPECT_EQ(FolderOf(GetParam().path), GetParam().folder) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Posix, Folders,
                         testing::Values(FolderCase{"/work/tex.bmp", "/work/"},
                                         FolderCase{"/home/u/textures/Brick.bmp", "/home/u/textures/"},
                                         FolderCase{"/tex.bmp", "/"}, FolderCase{"tex.bmp", ""}, FolderCase{"", ""},
                                         FolderCase{"a/b/", "a/b/"},
                                         // A backslash is an ordinary character of a file name here.
                                         FolderCase{"/work/odd\\name.bmp", "/work/"}));

// The separator stays in the result, so folder plus leaf gives the path again: "dir/" and
// "tex.bmp".
TEST(FolderOf, EndsWithTheSeparator) {
    constexpr char kSeparator = '/';
    const std::string path = std::string("dir") + kSeparator + "tex.bmp";
    EXPECT_EQ(FolderOf(path), std::string("dir") + kSeparator);
}

}  // namespace
}  // namespace kelvane::io
