// The hostile files of the window's decoding, through kelvane-cli score: a
// refusal is one stderr line naming the file and exit 1, a good file scores;
// never a signal, and each in bounded time (the runner's time-out). Then
// hostile file names: bytes that are not UTF-8, blanks, a line break, a
// leading dash.

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/cli/CliTestSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/HostileFiles.h"

namespace kelvane::test {
namespace {

class CliHostile : public ::testing::TestWithParam<HostileFile> {};

TEST_P(CliHostile, ScoreRefusesOrReads) {
    const HostileFile& f = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(f.name) + QString::fromLatin1(f.suffix));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(f.bytes) == f.bytes.size());
    file.close();
    QElapsedTimer clock;
    clock.start();
    const CliRun run = RunCli({"score", path});
    EXPECT_LT(clock.elapsed(), 10000) << "seconds, not minutes";
    const bool refused = f.expected == Expected::Refused || (f.expected == Expected::Survives && run.exitCode != 0);
    if (refused) {
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("kelvane-cli: " + path + ": ")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(path + "\tvertical=")) << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CliHostile, ::testing::ValuesIn(HostileFiles()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

namespace fs = std::filesystem;

struct NameCase {
    const char* name;
    std::string input;   // bytes of the input's name
    std::string output;  // bytes of the output's name
};

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().native());
    return names;
}

// A name as a message line shows it: a line break as a blank.
std::string OnOneLine(std::string name) {
    for (char& c : name)
        if (c == '\n') c = ' ';
    return name;
}

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class CliNames : public ::testing::TestWithParam<NameCase> {};

// Every way a name reaches the tool: after --, as ./name, as -o's value,
// as the name an output takes in a folder, in score's line, in a failed
// file's line and in a usage error. Outputs appear under exactly the bytes
// given, and nothing else is written.
TEST_P(CliNames, ReadWrittenAndReportedUnderTheirBytes) {
    const NameCase& c = GetParam();
    QTemporaryDir dir;
    const fs::path root(QFile::encodeName(dir.path()).toStdString());
    // Qt's own removal cannot name files that are not UTF-8.
    struct Cleanup {
        fs::path root;
        ~Cleanup() {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
        }
    } cleanup{root};
    const QImage tile = DistinctPicture(4, 2);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && tile.save(&buffer, "BMP"));
    PutFile(root / c.input, bmp.toStdString());
    fs::create_directory(root / "sub");
    fs::create_directory(root / "broken");
    PutFile(root / "broken" / c.input, "not a picture");
    const std::string where = root.native();

    auto expectTiled = [&](const fs::path& file) {
        const std::string bytes = FileText(file);
        const QImage out = QImage::fromData(QByteArray::fromStdString(bytes)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(out.size(), QSize(8, 4)) << "no picture at " << file;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(out.pixel(x, y), tile.pixel(x % 4, y % 2)) << x << "," << y;
    };

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"tile", "-o", c.output, "--", c.input},
          std::vector<std::string>{"tile", "-o", "./" + c.output, "./" + c.input},
          std::vector<std::string>{"tile", "--output=" + c.output, "--", c.input}}) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        fs::remove(root / c.output);
        const CliBytesRun run = RunCliArgv(args, where);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        expectTiled(root / c.output);
    }
    {
        const CliBytesRun run = RunCliArgv({"tile", "-o", "sub", "--", c.input}, where);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Names(root / "sub"), std::set<std::string>{c.input});
        expectTiled(root / "sub" / c.input);
    }
    {
        const CliBytesRun run = RunCliArgv({"score", "--", c.input}, where);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // One line whatever the name holds: a line break in it is written \n.
        std::string escaped;
        for (const char ch : c.input) escaped += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        EXPECT_TRUE(run.out.starts_with(escaped + "\tvertical=3.00\thorizontal=")) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    }
    {
        // A file that fails: one line, naming it.
        const std::string broken = "broken/" + c.input;
        const CliBytesRun run = RunCliArgv({"weighted", "--seed", "1", "-o", "sub", "--", broken}, where);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(run.err.starts_with("kelvane-cli: " + OnOneLine(broken) + ": ")) << run.err;
    }
    {
        // A usage error names the file as given too.
        const CliBytesRun run = RunCliArgv({"tile", "-o", c.input, "--", c.input}, where);
        EXPECT_EQ(run.exitCode, 2);
        const std::string shown = OnOneLine(c.input);
        EXPECT_EQ(run.err, "kelvane-cli: the output " + shown + " would replace the input " + shown +
                               "\nTry 'kelvane-cli --help'.\n");
    }
    EXPECT_EQ(Names(root), (std::set<std::string>{c.input, c.output, "sub", "broken"}));
    EXPECT_EQ(Names(root / "sub"), std::set<std::string>{c.input});
    EXPECT_EQ(Names(root / "broken"), std::set<std::string>{c.input});
}

INSTANTIATE_TEST_SUITE_P(
    Names, CliNames,
    ::testing::Values(NameCase{"NotUtf8", "\xff\xfe.bmp", "o\xff.png"},
                      NameCase{"Latin1WithBlanks", "lat\xe9 tex.bmp", "r\xe9sultat  final .bmp"},
                      NameCase{"Blanks", " two words.bmp", "out put.tif"},
                      NameCase{"LineBreak", "new\nline.bmp", "out\n.png"},
                      NameCase{"LeadingDash", "-dash.bmp", "-o.png"},
                      NameCase{"DoubleDashNotUtf8LineBreak", "--\xe9\n.bmp", "--\xff.bmp"},
                      NameCase{"Utf8", "\xc3\xa9t\xc3\xa9 \xe2\x9c\x93.bmp", "\xc3\xa9.png"}),
    CaseName<NameCase>);

}  // namespace
}  // namespace kelvane::test
