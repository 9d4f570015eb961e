// The settings file when things go wrong: damaged content, paths of the wrong
// kind, folders that cannot be written. Start-up must still give usable
// settings, and Exit must report the reason and leave a good file as it was.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/support/FileSizeLimit.h"

#include "core/Settings.h"
#include "tests/support/Files.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;
using test::ReadFile;
using namespace std::string_literals;

void ExpectSame(const StartupSettings& got, const StartupSettings& want) {
    const Parameters& g = got.Params;
    const Parameters& w = want.Params;
    EXPECT_EQ(g.Reach, w.Reach);
    EXPECT_EQ(g.Flux, w.Flux);
    EXPECT_EQ(g.Divisor, w.Divisor);
    EXPECT_EQ(g.Passes, w.Passes);
    EXPECT_EQ(g.MaxPer, w.MaxPer);
    EXPECT_EQ(g.DistPer, w.DistPer);
    EXPECT_EQ(g.MaxOff, w.MaxOff);
    EXPECT_EQ(g.MaxTry, w.MaxTry);
    EXPECT_EQ(got.Fields, want.Fields);
    EXPECT_EQ(got.StartDir, want.StartDir);
}

// ---- Damaged content: the start-up read of whatever the file holds ----

struct DamagedFile {
    const char* name;
    std::string bytes;
    std::function<void(StartupSettings&)> expect;  // applied to the defaults
};

const std::string kTenMegabytes(10u << 20, 'x');

std::vector<DamagedFile> DamagedFiles() {
    auto none = [](StartupSettings&) {};
    return {
        {"BinaryJunk", "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe\x01\x80\x7f"s, none},
        {"OnlyNulBytes", std::string(4096, '\0'), none},
        {"JunkWithoutKeys", "\xef\xbb\xbf;;;\r\n[[[\r\n=\r\n==\r\n\x01\x02=\x03\r\n"s, none},
        {"TenMegabyteLineThenARecord", kTenMegabytes + "\r\nFlux=4\r\n",
         [](StartupSettings& s) { s.Params.Flux = 4, s.Fields.Flux = "4"; }},
        {"TenMegabyteValueThenARecord", "StartDir=" + kTenMegabytes + "\r\nMaxOff=3\r\n",
         [](StartupSettings& s) { s.StartDir = kTenMegabytes, s.Params.MaxOff = 3, s.Fields.MaxOff = "3"; }},
        // An unbalanced quote runs to the end of the file: one record.
        {"UnbalancedQuote", "\"Reach=16\r\nFlux=4\r\n",
         [](StartupSettings& s) { s.Params.Reach = 16, s.Fields.Reach = "16"; }},
        {"UnbalancedQuoteAfterRecords", "Passes=3\r\n\"StartDir=C:\\a, b\r\nReach=1",
         [](StartupSettings& s) {
             s.Params.Passes = 3, s.Fields.Passes = "3";
             s.StartDir = "C:\\a, b\r\nReach=1";
         }},
        {"QuoteInsideAValue", "StartDir=C:\\\"odd\"\\\r\n",
         [](StartupSettings& s) { s.StartDir = "C:\\\"odd\"\\"; }},
        // A NUL ends a number like any other character that cannot continue it,
        // spoils a key, and stays in StartDir as it is.
        {"NulBytes", "Reach=1\0" "6\r\nFlux\0=4\r\nStartDir=C:\\a\0b\r\n"s,
         [](StartupSettings& s) { s.Params.Reach = 1, s.Fields.Reach = "1", s.StartDir = "C:\\a\0b"s; }},
        {"CarriageReturnsOnly", "Reach=5\rFlux=6\r\r\r",
         [](StartupSettings& s) { s.Params.Reach = 5, s.Fields.Reach = "5", s.Params.Flux = 6, s.Fields.Flux = "6"; }},
        {"TruncatedMidRecord", "[Settings]\r\nReach=32\r\nDivisor=0.",
         [](StartupSettings& s) { s.Params.Divisor = 0, s.Fields.Divisor = "0"; }},
    };
}

class DamagedSettingsFile : public testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedSettingsFile, StartUpTakesWhatIsValidAndDefaultsTheRest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path file = SettingsPath(dir.path().toStdString());
    fs::create_directory(file.parent_path());
    WriteFile(file, GetParam().bytes);

    StartupSettings want;
    GetParam().expect(want);
    ExpectSame(LoadStartupSettings(file), want);
}

INSTANTIATE_TEST_SUITE_P(Content, DamagedSettingsFile, testing::ValuesIn(DamagedFiles()),
                         [](const testing::TestParamInfo<DamagedFile>& testCase) { return testCase.param.name; });

TEST(SettingsNumbers, HugeValuesStayFinite) {
    QTemporaryDir dir;
    const fs::path file = SettingsPath(dir.path().toStdString());
    fs::create_directory(file.parent_path());
    WriteFile(file, "Reach=" + std::string(10u << 20, '9') + "\r\nFlux=-1e999999\r\nPasses=1e-999999\r\n");
    const StartupSettings s = LoadStartupSettings(file);
    EXPECT_TRUE(std::isfinite(s.Params.Reach));
    EXPECT_GT(s.Params.Reach, 3e38f);
    EXPECT_TRUE(std::isfinite(s.Params.Flux));
    EXPECT_LT(s.Params.Flux, -3e38f);
    EXPECT_EQ(s.Params.Passes, 0.0f);
    EXPECT_FALSE(s.Fields.Reach.empty());
    // And Exit writes them as numbers that read back.
    const std::string written = FormatSettings(s.Params, s.StartDir);
    StartupSettings back;
    ApplySettings(written, back);
    EXPECT_FLOAT_EQ(back.Params.Reach, s.Params.Reach);
    EXPECT_FLOAT_EQ(back.Params.Flux, s.Params.Flux);
}

// ---- The settings path and its folders of the wrong kind ----

struct BrokenPlace {
    const char* name;
    // Builds the fault inside `root` and returns the settings path; files it
    // puts in `keep` must come out of a failed Exit unchanged.
    std::function<fs::path(const fs::path& root, std::map<fs::path, std::string>& keep)> build;
};

const Parameters kChanged = [] {
    Parameters p;
    p.Reach = 12;
    p.Passes = 2.5f;
    return p;
}();

std::vector<BrokenPlace> BrokenPlaces() {
    return {
        {"SettingsPathIsAFolder",
         [](const fs::path& root, std::map<fs::path, std::string>& keep) {
             const fs::path file = SettingsPath(root);
             fs::create_directories(file);
             keep[file / "inside.txt"] = "a file inside the folder";
             return file;
         }},
        {"ConfigIsAFile",
         [](const fs::path& root, std::map<fs::path, std::string>& keep) {
             keep[root / "config"] = "Reach=5\r\n";
             return SettingsPath(root);
         }},
        {"ProgramFolderBelowAFile",
         [](const fs::path& root, std::map<fs::path, std::string>& keep) {
             keep[root / "program"] = "an ordinary file";
             return SettingsPath(root / "program" / "bin");
         }},
    };
}

class BrokenSettingsPlace : public testing::TestWithParam<BrokenPlace> {};

TEST_P(BrokenSettingsPlace, StartUpGivesDefaultsAndExitGivesAReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    std::map<fs::path, std::string> keep;
    const fs::path file = GetParam().build(root, keep);
    for (const auto& [path, content] : keep) WriteFile(path, content);

    ExpectSame(LoadStartupSettings(file), StartupSettings{});

    std::string reason;
    EXPECT_NO_THROW(reason = SaveSettings(file, kChanged, "C:\\Textures\\"));
    EXPECT_NE(reason, "");
    for (const auto& [path, content] : keep) EXPECT_EQ(ReadFile(path), content) << path;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::path(file).concat(".tmp"), ec));
}

INSTANTIATE_TEST_SUITE_P(Paths, BrokenSettingsPlace, testing::ValuesIn(BrokenPlaces()),
                         [](const testing::TestParamInfo<BrokenPlace>& testCase) { return testCase.param.name; });

// A write that fails part way (the disk full: a file size limit, which binds
// root too, stops the new text a third of the way in) leaves the earlier good
// file whole and no temporary behind.
TEST(SettingsWriteFailure, AGoodFileIsNeverReplacedByAPartialOne) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path file = SettingsPath(root);
    ASSERT_EQ(SaveSettings(file, Parameters{}, "C:\\Good\\"), "");
    const std::string good = ReadFile(file);

    std::string reason;
    {
        test::FileSizeLimit full(40);
        EXPECT_NO_THROW(reason = SaveSettings(file, kChanged, "C:\\Changed\\"));
    }
    EXPECT_NE(reason, "");
    EXPECT_EQ(ReadFile(file), good);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    EXPECT_EQ(LoadStartupSettings(file).StartDir, "C:\\Good\\");

    // With the fault gone the next Exit writes normally.
    EXPECT_EQ(SaveSettings(file, kChanged, "C:\\Changed\\"), "");
    EXPECT_EQ(LoadStartupSettings(file).Params.Reach, 12);
}

// Paths that exist but are no ordinary file read as no file, without
// blocking on them (a FIFO would wait for a writer forever).
TEST(SettingsReadFailure, OtherKindsOfFileReadAsNoFile) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path fifo = root / "fifo.cfg", dangling = root / "dangling.cfg", toFolder = root / "folder.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(root / "missing", dangling);
    fs::create_directory_symlink(root, toFolder);
    for (const fs::path& path : {fifo, dangling, toFolder, fs::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        ExpectSame(LoadStartupSettings(path), StartupSettings{});
    }
}

}  // namespace
}  // namespace kelvane
