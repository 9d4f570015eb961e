// The files kelvane-cli leaves: every output with the permissions the user's
// umask gives, however many are written at once, and outputs whose names
// fill the folder's limit.

#include <sys/stat.h>

#include "tests/cli/CliTestSupport.h"

namespace kelvane::test {
namespace {

// Sets the umask the tool inherits for one test, and puts the old one back.
struct Umask {
    mode_t old;
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
};

TEST(CliFiles, EveryOutputOfAParallelRunTakesTheUmask) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
    const QImage picture = DistinctPicture(4, 4);
    QStringList arguments{"tile", "-q", "-j", "8", "-o", dir.filePath("out")};
    // Many small files, so the writes of the eight at once overlap often.
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = dir.filePath(QStringLiteral("in%1.bmp").arg(i));
        ASSERT_TRUE(picture.save(name));
        arguments << name;
    }
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(mask);
        const Umask umask(mask);
        const CliRun run = RunCli(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QStringList outputs = FolderEntries(dir.filePath("out"));
        ASSERT_EQ(outputs.size(), kFiles);
        int wrong = 0;
        for (const QString& name : outputs) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("out/" + name)).constData(), &st), 0);
            if ((st.st_mode & 07777) != (0666 & ~mask)) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "outputs not at mode " << std::oct << (0666 & ~mask);
        for (const QString& name : outputs) QFile::remove(dir.filePath("out/" + name));
    }
}

TEST(CliFiles, OutputNamesOf248To255BytesAreWritten) {
    QTemporaryDir dir;
    const QString input = dir.filePath("in.bmp");
    ASSERT_TRUE(DistinctPicture(4, 4).save(input));
    for (int length = 248; length <= 255; ++length) {
        const QString name = QString(length - 4, QLatin1Char('t')) + ".bmp";
        const CliRun run = RunCli({"tile", "-q", "-o", dir.filePath(name), input});
        EXPECT_EQ(run.exitCode, 0) << length << ": " << run.err.toStdString();
        EXPECT_EQ(ReadRgb32(dir.filePath(name)).size(), QSize(8, 8)) << length;
    }
    EXPECT_EQ(FolderEntries(dir.path()).size(), 9);
}

TEST(CliFiles, AMaterialSetWhoseNamesFillTheLimitIsWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
    const QString guide = QString(251, QLatin1Char('g')) + ".png";
    const QString map = QString(251, QLatin1Char('r')) + ".png";
    ASSERT_TRUE(DistinctPicture(8, 8).save(dir.filePath(guide)));
    ASSERT_TRUE(DistinctPicture(8, 8).save(dir.filePath(map)));
    const CliRun run = RunCli({"weighted", "-q", "--seed", "1", "--with", dir.filePath(map), "-o",
                               dir.filePath("out"), dir.filePath(guide)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(FolderEntries(dir.filePath("out")), QStringList({guide, map}));
}

}  // namespace
}  // namespace kelvane::test
