// The hostile files of the window's decoding, through kelvane-cli score: a
// refusal is one stderr line naming the file and exit 1, a good file scores;
// never a signal, and each in bounded time (the runner's time-out).

#include <QElapsedTimer>
#include <QFile>

#include "tests/cli/CliTestSupport.h"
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
    EXPECT_LT(clock.elapsed(), 30000) << "seconds, not minutes";
    if (f.expected == Expected::Refused) {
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

}  // namespace
}  // namespace kelvane::test
