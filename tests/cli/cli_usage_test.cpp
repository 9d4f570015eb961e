// kelvane-cli as a script and a person at a terminal meet it: mistyped
// names answered with the nearest one, an option that makes the run do
// nothing named, --format with its dot, the score's lines kept one line per
// file in both forms whatever the file names hold, and no control character
// of a file reaching the terminal.
#include <QImage>

#include <algorithm>
#include <cstdlib>

#include "tests/cli/CliTestSupport.h"
#include "tests/support/Files.h"

namespace kelvane::test {
namespace {

class CliUsage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(DistinctPicture(8, 6).save(Path("good.bmp")));
        ASSERT_TRUE(QDir(dir_.path()).mkpath("out"));
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    std::string Bytes(const QString& name) const { return QFile::encodeName(Path(name)).toStdString(); }
    std::string Dir() const { return QFile::encodeName(dir_.path()).toStdString() + "/"; }

    QTemporaryDir dir_;
};

// --- Usage messages ------------------------------------------------------------

struct UsageCase {
    const char* name;
    QStringList arguments;  // "@" stands for the test folder
    const char* message;    // the first line, after "kelvane-cli: "
};

class UsageTable : public CliUsage, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTable, OneStyleAndTheNearestName) {
    QStringList args;
    for (const QString& a : GetParam().arguments) args << QString(a).replace(QLatin1Char('@'), dir_.path());
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, QStringLiteral("kelvane-cli: %1\nTry 'kelvane-cli --help'.\n").arg(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageTable,
    ::testing::Values(
        UsageCase{"SwappedLetters", {"weigthed", "-o", "@/out/x.bmp", "@/good.bmp"},
                  "unknown operation 'weigthed'; did you mean 'weighted'?"},
        UsageCase{"OperationInCapitals", {"SPECKEL", "-o", "@/out/x.bmp", "@/good.bmp"},
                  "unknown operation 'SPECKEL'; did you mean 'speckle'?"},
        UsageCase{"NothingNear", {"blur", "-o", "@/out/x.bmp", "@/good.bmp"}, "unknown operation 'blur'"},
        UsageCase{"MissingLetter", {"weighted", "--pases", "3", "-o", "@/out/x.bmp", "@/good.bmp"},
                  "unknown option '--pases'; did you mean '--passes'?"},
        UsageCase{"Hyphenless", {"offset", "--maxper", "3", "-o", "@/out/x.bmp", "@/good.bmp"},
                  "unknown option '--maxper'; did you mean '--max-per'?"},
        UsageCase{"NoOptionNear", {"tile", "--frobnicate", "-o", "@/out/x.bmp", "@/good.bmp"},
                  "unknown option '--frobnicate'"},
        UsageCase{"MissingValue", {"weighted", "-o", "@/out/x.bmp", "@/good.bmp", "--reach"},
                  "missing value after '--reach'"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// --- A run that does nothing ---------------------------------------------------

struct NothingCase {
    const char* name;
    QStringList options;
    const char* warning;  // "" when the run changes the texture
};

class NothingTable : public CliUsage, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(NothingTable, SaysSoInOneLine) {
    const NothingCase& c = GetParam();
    const CliRun run = RunCli(QStringList(c.options) << "--seed" << "1" << "-o" << Path("out/x.bmp") << Path("good.bmp"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, *c.warning ? QStringLiteral("kelvane-cli: %1\n").arg(c.warning) : QString());
    EXPECT_TRUE(QFile::exists(Path("out/x.bmp")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NothingTable,
    ::testing::Values(
        NothingCase{"NegativePasses", {"weighted", "--passes", "-3"},
                    "--passes -3 makes no pass: weighted leaves every texture as it is"},
        NothingCase{"PartPass", {"weighted", "--passes", "0.5"},
                    "--passes 0.5 makes no pass: weighted leaves every texture as it is"},
        NothingCase{"OnePass", {"weighted", "--passes", "1"}, ""},
        NothingCase{"NoBrightnessDifference", {"speckle", "--max-off", "0"},
                    "--max-off 0 accepts no colour: speckle leaves every texture as it is"},
        NothingCase{"SpeckleDefaults", {"speckle"}, ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// --- --format ------------------------------------------------------------------

TEST_F(CliUsage, FormatTakesTheExtensionWithOrWithoutItsDot) {
    for (const char* format : {"tga", ".tga", ".TGA"}) {
        QFile::remove(Path("out/good.tga"));
        const CliRun run = RunCli({"tile", "--format", format, "-q", "-o", Path("out"), Path("good.bmp")});
        EXPECT_EQ(run.exitCode, 0) << format << ": " << run.err.toStdString();
        EXPECT_TRUE(QFile::exists(Path("out/good.tga"))) << format;
    }
    const CliRun bare = RunCli({"tile", "--format", ".", "-o", Path("out"), Path("good.bmp")});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_TRUE(bare.err.startsWith("kelvane-cli: --format takes an extension")) << bare.err.toStdString();
}

// --- score's lines -------------------------------------------------------------

// Names with a tab, a line break, a backslash, an escape sequence, and a
// byte that is not UTF-8: each file is still one line, and the name comes
// back exactly from the escapes.
TEST_F(CliUsage, ScoreLinesHoldAnyName) {
    const std::vector<std::pair<std::string, std::string>> names = {
        // the name, then how the tab-separated form writes it
        {"tab\there.bmp", "tab\\there.bmp"},
        {"two\nlines.bmp", "two\\nlines.bmp"},
        {"back\\slash.bmp", "back\\\\slash.bmp"},
        {"esc\x1b]0;title\x07.bmp", "esc\\x1B]0;title\\x07.bmp"},
        {"caf\xe9.bmp", "caf\xe9.bmp"},
    };
    const std::string picture = ReadFile(Dir() + "good.bmp");
    for (const auto& [name, plain] : names) WriteFile(Dir() + name, picture);
    for (const auto& [name, plain] : names) {
        const CliBytesRun run = RunCliArgv({"score", name}, Dir());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, plain + "\tvertical=" + run.out.substr(run.out.find("vertical=") + 9)) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\t'), 3) << run.out;  // before each figure, none from the name
    }
    const std::vector<std::pair<std::string, std::string>> json = {
        {"tab\there.bmp", R"("file":"tab\u0009here.bmp",)"},
        {"two\nlines.bmp", R"("file":"two\u000alines.bmp",)"},
        {"back\\slash.bmp", R"("file":"back\\slash.bmp",)"},
        {"esc\x1b]0;title\x07.bmp", R"("file":"esc\u001b]0;title\u0007.bmp",)"},
        {"caf\xe9.bmp", R"("file":"caf\ufffd.bmp","file_hex":"636166e92e626d70",)"},
        {"caf\xc3\xa9.bmp", "\"file\":\"caf\xc3\xa9.bmp\",\"vertical\""},
    };
    ASSERT_TRUE(QFile::copy(Path("good.bmp"), Path(QString::fromUtf8("caf\xc3\xa9.bmp"))));
    for (const auto& [name, field] : json) {
        const CliBytesRun run = RunCliArgv({"score", "--json", name}, Dir());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.rfind("{" + field, 0), 0u) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        for (const char c : run.out.substr(0, run.out.size() - 1)) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << run.out;
        EXPECT_EQ(QString::fromUtf8(run.out).toUtf8().toStdString(), run.out) << "not UTF-8: " << run.out;
    }
}

// Each file above the bound is named on stderr; the others are not.
TEST_F(CliUsage, FailAboveNamesEachFileAbove) {
    // Brightness falling to the middle and rising again: the far edges meet
    // as neighbours inside do, or better.
    const QImage smooth = MakePicture(8, 8, [](int x, int y) {
        const auto v = static_cast<ColourRef>(15 * (std::abs(2 * x - 7) + std::abs(2 * y - 7)));
        return v * 0x010101u;
    });
    ASSERT_TRUE(smooth.save(Path("smooth.bmp")));
    const CliRun run = RunCli({"score", "--fail-above", "0.5", Path("good.bmp"), Path("smooth.bmp")});
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("kelvane-cli: " + Path("good.bmp") + ": seam figure above 0.5 (")) << lines[0].toStdString();
    const CliRun below = RunCli({"score", "--fail-above", "0.5", Path("smooth.bmp")});
    EXPECT_EQ(below.exitCode, 0) << below.out.toStdString();
    EXPECT_EQ(below.err, "");
}

// A mean shift too small to show at four places is 0, never "-0.0000".
TEST_F(CliUsage, NoNegativeZero) {
    const QImage flat = MakePicture(300, 300, [](int, int) { return ColourRef(0x646464); });
    QImage darker = flat;
    darker.setPixel(0, 0, 0xFF636464);
    ASSERT_TRUE(flat.save(Path("flat.bmp")));
    ASSERT_TRUE(darker.save(Path("darker.bmp")));
    const CliRun run = RunCli({"score", "--against", Path("flat.bmp"), Path("darker.bmp")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("-0.00")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("\tmean_shift=+0.0000\t")) << run.out.toStdString();
}

// --- Control characters ----------------------------------------------------------

// What a file holds (here its name: ESC ] 0 ; ... BEL, ESC [ 2 J and the
// one-character CSI of UTF-8) reaches the terminal escaped, never raw.
TEST_F(CliUsage, NoControlCharacterReachesTheTerminal) {
    const std::string name = "gone\x1b]0;owned\x07\x1b[2J\xc2\x9b" "31m.bmp";
    const CliBytesRun run = RunCliArgv({"weighted", "-o", Bytes("out/x.bmp"), name}, Dir());
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.back(), '\n');
    for (const char byte : run.err.substr(0, run.err.size() - 1)) {
        const auto c = static_cast<unsigned char>(byte);
        EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "control byte " << int(c) << " in: " << run.err;
    }
    EXPECT_NE(run.err.find("gone\\x1B]0;owned\\x07\\x1B[2J\\x9B31m.bmp"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kelvane::test
