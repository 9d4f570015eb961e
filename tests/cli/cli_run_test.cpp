// kelvane-cli run: a manifest's mistakes are usage errors naming the line
// (and the key), found before any job runs; the lines to run are chosen by
// --index and --shard. The runs themselves, on farms, are in tests/farm.

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/Image.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/CaseName.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::RunCli;

constexpr const char* kGood = R"({"operation": "offset", "input": "a.png", "output": "out/a"})";

struct BadLine {
    const char* name;
    const char* line;  // written as line 2, after a good one
    const char* message;
};

// Each entry should hold one mistake only, since the test expects the message for that mistake
// first. Misspellings such as "ouptut", "weigthed" and "reech" are the input under test and must
// not be corrected.
const BadLine kBadLines[] = {
    {"NotJson", R"({"operation": "offset", "input": "a.png")", "line 2: not JSON: "},
    {"NotAnObject", R"(["offset", "a.png"])", "line 2: not a JSON object"},
    {"UnknownKey", R"({"operation": "offset", "input": "a.png", "output": "o", "ouptut": "o"})", "line 2: unknown key \"ouptut\""},
    {"NoInput", R"({"operation": "offset", "output": "o"})", "line 2: no \"input\""},
    {"NoOutput", R"({"operation": "offset", "input": "a.png"})", "line 2: no \"output\""},
    {"WithNotAList", R"({"operation": "speckle", "input": "a.png", "with": "b.png", "output": "o"})",
     "line 2: \"with\" must be a list of paths, not \"b.png\""},
    {"UnknownOperation", R"({"operation": "weigthed", "input": "a.png", "output": "o"})", "line 2: unknown operation \"weigthed\""},
    {"Score", R"({"operation": "score", "input": "a.png", "output": "o"})", "line 2: score writes no files"},
    {"UnknownOption", R"({"operation": "speckle", "input": "a.png", "output": "o", "options": {"reech": "3"}})",
     "line 2: unknown option \"reech\""},
    {"OptionOfAnotherOperation", R"({"operation": "offset", "input": "a.png", "output": "o", "options": {"reach": "3"}})",
     "line 2: --reach does not apply to offset"},
    {"OptionOfTheRun", R"({"operation": "offset", "input": "a.png", "output": "o", "options": {"seed": "3"}})",
     "line 2: the option \"seed\" belongs to the whole run"},
    {"OptionNotText", R"({"operation": "weighted", "input": "a.png", "output": "o", "options": {"passes": [3]}})",
     "line 2: the option \"passes\" takes a text, as typed, not [3]"},
    {"PassesAboveTheBound", R"({"operation": "weighted", "input": "a.png", "output": "o", "options": {"passes": "20000"}})",
     "line 2: --passes takes at most 10000"},
    {"MissingInput", R"({"operation": "offset", "input": "gone.png", "output": "o"})",
     "line 2: gone.png: No such file or directory"},
    {"MapTwice", R"({"operation": "speckle", "input": "a.png", "with": ["b.png", "b.png"], "output": "o"})",
     "line 2: the map "},
    {"SameOutputAsLine1", R"({"operation": "weighted", "input": "a.png", "output": "out/a"})",
     "line 2: line 1 writes out/a/a.png too"},
    {"ReadsWhatLine1Writes", R"({"operation": "weighted", "input": "out/a/a.png", "output": "o"})",
     "line 2: out/a/a.png is written by line 1"},
};

class ManifestLine : public testing::TestWithParam<BadLine> {};

// Writes the two-line manifest, runs it, then checks the exit code, both ends of the error text,
// and that neither line left output behind.
TEST_P(ManifestLine, IsAUsageErrorNamingItBeforeAnyJobRuns) {
    QTemporaryDir dir;
    // Both pictures exist for every case, so a missing file is reported only for gone.png, which
    // is never created.
    for (const char* name : {"a.png", "b.png"}) {
        Image picture = Image::Make(4, 4, 3, ChannelType::U8, false);
        ASSERT_EQ(io::WriteImage(picture, dir.filePath(QString::fromLatin1(name)).toStdString()), "");
    }
    if (std::string(GetParam().line).find("out/a/a.png") != std::string::npos) {  // an output of line 1, there already
        fs::create_directories(dir.filePath("out/a").toStdString());
        std::ofstream(dir.filePath("out/a/a.png").toStdString()) << "old";
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // manifest before the program reads it.
    std::ofstream(dir.filePath("m.jsonl").toStdString()) << kGood << "\n" << GetParam().line << "\n";
    const CliRun run = RunCli({"run", "m.jsonl"}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("kelvane-cli: run: ") + QString::fromUtf8(GetParam().message)))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith("Try 'kelvane-cli run --help'.\n")) << run.err.toStdString();
    EXPECT_FALSE(fs::exists(dir.filePath("o").toStdString()));
    EXPECT_FALSE(fs::exists(dir.filePath("out/a/a.kelvane.json").toStdString()));
}

INSTANTIATE_TEST_SUITE_P(Cli, ManifestLine, testing::ValuesIn(kBadLines), test::CaseName<BadLine>);

struct Selection {
    const char* name;
    QStringList arguments;
    QStringList environment;  // NAME=value
    // Either line numbers in rising order joined by single spaces, such as "2 4", or the start of
    // an error message. The test tells them apart by the first characters, so an error has to
    // begin with "-" or "line".
    const char* done;         // the outputs written, or the usage error
};

// Four jobs on lines 1, 2, 4 and 5 (line 3 is blank).
const Selection kSelections[] = {
    {"Every", {}, {}, "1 2 4 5"},
    {"Index", {"--index", "4"}, {}, "4"},
    {"IndexFromSlurm", {"--index", "env"}, {"SLURM_ARRAY_TASK_ID=2"}, "2"},
    {"IndexFromKubernetesCountsFromZero", {"--index", "env"}, {"JOB_COMPLETION_INDEX=0"}, "1"},
    {"Shard", {"--shard", "1/2"}, {}, "1 5"},
    {"ShardZero", {"--shard", "0/2"}, {}, "2 4"},
    {"BlankLine", {"--index", "3"}, {}, "line 3 of the manifest holds no job"},
    {"PastTheEnd", {"--index", "9"}, {}, "line 9 of the manifest holds no job"},
    {"NoEnvironment", {"--index", "env"}, {}, "--index env: neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set"},
    {"BadShard", {"--shard", "2/2"}, {}, "--shard takes I/N with 0 <= I < N, not \"2/2\""},
    {"Both", {"--index", "1", "--shard", "0/2"}, {}, "--index and --shard do not go together"},
};

class RunSelection : public testing::TestWithParam<Selection> {};

TEST_P(RunSelection, RunsTheLinesItNames) {
    QTemporaryDir dir;
    std::ofstream manifest(dir.filePath("m.jsonl").toStdString());
    for (const char* n : {"1", "2", "", "4", "5"}) {
        if (!*n) {
            manifest << "\n";
            continue;
        }
        const std::string name = std::string("t") + n + ".png";
        Image picture = Image::Make(4, 4, 3, ChannelType::U8, false);
        ASSERT_EQ(io::WriteImage(picture, dir.filePath(QString::fromStdString(name)).toStdString()), "");
        manifest << R"({"operation": "tile", "input": ")" << name << R"(", "output": "out"})" << "\n";
    }
    // Unlike a temporary stream, this one lives until the test ends, so it is closed here to get
    // its buffered lines on disk before the program starts.
    manifest.close();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tests may themselves run inside a Slurm or Kubernetes job. An inherited variable would
    // make the NoEnvironment case find an index, or compete with the one a case sets.
    env.remove("SLURM_ARRAY_TASK_ID");
    env.remove("JOB_COMPLETION_INDEX");
    // Splits at the first "=" only, so a value may itself contain that character.
    for (const QString& pair : GetParam().environment) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.start(test::CliPath(), QStringList{"run", "-q"} + GetParam().arguments + QStringList{"m.jsonl"});
    // Waits up to 60 seconds; the exit code and the files are meaningful only once the process has
    // ended.
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    const QString expected = QString::fromUtf8(GetParam().done);
    if (expected.startsWith(QLatin1Char('-')) || expected.startsWith(QStringLiteral("line"))) {
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(err.startsWith(QStringLiteral("kelvane-cli: run: ") + expected)) << err.toStdString();
        return;
    }
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    QStringList written;
    // Looks for outputs in line order, so the joined text does not depend on the order in which
    // jobs finished. Comparing the whole text catches a line that ran unasked as well as one that
    // was skipped.
    for (const char* n : {"1", "2", "4", "5"})
        if (QFile::exists(dir.filePath(QStringLiteral("out/t%1.png").arg(n)))) written << QString::fromLatin1(n);
    EXPECT_EQ(written.join(' '), expected);
}

INSTANTIATE_TEST_SUITE_P(Cli, RunSelection, testing::ValuesIn(kSelections), test::CaseName<Selection>);

}  // namespace
}  // namespace kelvane
