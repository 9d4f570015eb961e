// kelvane-cli failures: a bad file is one line on stderr and exit 1 with no
// output left for it; a bad command line is exit 2 before any work.

#include <QDataStream>
#include <QFileInfo>
#include <QMap>
#include <functional>

#include "io/Image.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/io/Fixtures.h"

namespace kelvane::test {
namespace {

// A BMP header claiming 100000 x 100000 pixels of 24 bits, followed by a few
// bytes: a reader that allocates before checking would need 30 GB.
QByteArray HugeBmpHeader() {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    out << quint32(54 + 64) << quint16(0) << quint16(0) << quint32(54);
    out << quint32(40) << qint32(100000) << qint32(100000) << quint16(1) << quint16(24) << quint32(0)
        << quint32(0) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    bytes.append(64, '\x7f');
    return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The files every case starts from.
class CliErrors : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(DistinctPicture(8, 6).save(Path("good.bmp")));
        ASSERT_TRUE(DistinctPicture(6, 4).save(Path("good2.png")));
        ASSERT_TRUE(DistinctPicture(5, 4).save(Path("odd.bmp")));
        ASSERT_TRUE(WriteFile(Path("huge.bmp"), HugeBmpHeader()));
        ASSERT_TRUE(WriteFile(Path("past.png"), io::fixtures::PngHeader(16384, 16385)));
        ASSERT_TRUE(WriteFile(Path("garbage.bmp"), "this is not a picture"));
        ASSERT_TRUE(WriteFile(Path("plain.txt"), "a file, not a folder"));
        ASSERT_TRUE(QFile::link(Path("good.bmp"), Path("link.bmp")));
        ASSERT_TRUE(QDir(dir_.path()).mkpath("outdir"));
        ASSERT_TRUE(QDir(dir_.path()).mkpath("sub"));
        ASSERT_TRUE(DistinctPicture(4, 4).save(Path("sub/good.bmp")));
        before_ = Snapshot();
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Every file below the folder with its bytes.
    std::map<QString, QByteArray> Snapshot() const {
        std::map<QString, QByteArray> files;
        for (const QString& folder : {QString(), QStringLiteral("outdir/"), QStringLiteral("sub/")})
            for (const QString& name : FolderEntries(Path(folder)))
                if (!QFileInfo(Path(folder + name)).isDir()) files[folder + name] = FileBytes(Path(folder + name));
        return files;
    }

    QTemporaryDir dir_;
    std::map<QString, QByteArray> before_;
};

struct ErrorCase {
    const char* name;
    QStringList arguments;  // "@" stands for the test folder
    int exitCode;
    QStringList inMessage;  // texts stderr must hold
};

class CliErrorTable : public CliErrors, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CliErrorTable, ReportsAndLeavesNoFile) {
    const ErrorCase& c = GetParam();
    QStringList args;
    for (const QString& a : c.arguments) args << QString(a).replace(QLatin1Char('@'), dir_.path());
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    for (const QString& text : c.inMessage)
        EXPECT_TRUE(run.err.contains(QString(text).replace(QLatin1Char('@'), dir_.path()))) << run.err.toStdString();
    ASSERT_TRUE(run.err.startsWith("kelvane-cli: ")) << run.err.toStdString();
    if (c.exitCode == 2) {
        // The reason and where to look, not the whole help.
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << run.err.toStdString();
        EXPECT_EQ(lines[1], "Try 'kelvane-cli --help'.");
    } else {
        EXPECT_EQ(run.err.count('\n'), 1) << "one line per failed file: " << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("Usage:"));
    }
    // No output, no temporary file, no input touched.
    EXPECT_EQ(Snapshot(), before_);
}

const char* const kOdd = "Textures dimentions must be of even lengths.";

INSTANTIATE_TEST_SUITE_P(
    Table, CliErrorTable,
    ::testing::Values(
        // A file that fails: exit 1, named on stderr, nothing written for it.
        ErrorCase{"MissingInput", {"weighted", "-o", "@/outdir/out.bmp", "@/missing.bmp"}, 1, {"@/missing.bmp: "}},
        ErrorCase{"NotAPicture", {"tile", "-o", "@/outdir/out.png", "@/garbage.bmp"}, 1, {"@/garbage.bmp: "}},
        ErrorCase{"OddSizeOffset", {"offset", "-o", "@/outdir/out.bmp", "@/odd.bmp"}, 1, {QString("@/odd.bmp: ") + kOdd}},
        ErrorCase{"TooLarge", {"weighted", "-o", "@/outdir/out.bmp", "@/huge.bmp"}, 1, {"@/huge.bmp: "}},
        ErrorCase{"OneRowPastTheBound", {"periodize", "-o", "@/outdir/out.png", "@/past.png"}, 1,
                  {"@/past.png: the texture is 16384 x 16385 pixels; at most 268,435,456 pixels are supported"}},
        ErrorCase{"ScoreOneRowPastTheBound", {"score", "@/past.png"}, 1,
                  {"@/past.png: the texture is 16384 x 16385 pixels; at most 268,435,456 pixels are supported"}},
        ErrorCase{"ScoreMissingInput", {"score", "@/missing.bmp"}, 1, {"@/missing.bmp: "}},
        ErrorCase{"UnwritableOutput", {"weighted", "-o", "@/plain.txt/out.bmp", "@/good.bmp"}, 1, {"@/plain.txt/out.bmp: "}},
        // A bad command line: exit 2 and the usage, before any file is read.
        ErrorCase{"UnknownExtension", {"weighted", "-o", "@/outdir/out.xyz", "@/good.bmp"}, 2, {"out.xyz", "png", "bmp"}},
        ErrorCase{"NoExtension", {"tile", "-o", "@/outdir/out", "@/good.bmp"}, 2, {"@/outdir/out"}},
        ErrorCase{"UnknownExtensionOfBatchInput", {"tile", "-o", "@/outdir", "@/good.bmp", "@/plain.txt"}, 2, {"plain.txt"}},
        ErrorCase{"OutputIsInput", {"weighted", "-o", "@/good.bmp", "@/good.bmp"}, 2, {"@/good.bmp"}},
        ErrorCase{"OutputIsInputThroughLink", {"weighted", "-o", "@/link.bmp", "@/good.bmp"}, 2, {"@/link.bmp"}},
        ErrorCase{"OutputFolderHoldsAnInput", {"tile", "-o", "@", "@/good.bmp", "@/missing.bmp"}, 2, {"@/good.bmp"}},
        ErrorCase{"TwoInputsOneOutput", {"tile", "-o", "@/outdir", "@/good.bmp", "@/sub/good.bmp"}, 2, {"@/outdir/good.bmp"}},
        ErrorCase{"MissingOutputFolder", {"tile", "-o", "@/nofolder/", "@/good.bmp"}, 2, {"@/nofolder/ does not exist"}},
        ErrorCase{"SeveralInputsIntoAFile", {"tile", "-o", "@/outdir/out.bmp", "@/good.bmp", "@/good2.png"}, 2, {"folder"}},
        ErrorCase{"MissingOutput", {"weighted", "@/good.bmp"}, 2, {"-o"}},
        ErrorCase{"ScoreTakesNoOutput", {"score", "-o", "@/outdir/x.bmp", "@/good.bmp"}, 2, {"-o"}},
        ErrorCase{"NoOperation", {}, 2, {"operation"}},
        ErrorCase{"UnknownOperation", {"blur", "-o", "@/outdir/out.bmp", "@/good.bmp"}, 2, {"blur"}},
        ErrorCase{"NoInput", {"weighted", "-o", "@/outdir/out.bmp"}, 2, {"input"}},
        ErrorCase{"UnknownOption", {"weighted", "--frobnicate", "-o", "@/outdir/out.bmp", "@/good.bmp"}, 2, {"frobnicate"}},
        ErrorCase{"OptionOfAnotherOperation", {"offset", "--passes", "3", "-o", "@/outdir/out.bmp", "@/good.bmp"}, 2,
                  {"--passes", "offset"}},
        ErrorCase{"PassesAboveTheBound", {"weighted", "--passes", "1e9", "-o", "@/outdir/out.bmp", "@/good.bmp"}, 2,
                  {"--passes", "10000", "1e9"}},
        ErrorCase{"FormatIntoAFile", {"tile", "--format", "png", "-o", "@/outdir/out.bmp", "@/good.bmp"}, 2, {"--format"}},
        ErrorCase{"UnknownFormat", {"tile", "--format", "xyz", "-o", "@/outdir", "@/good.bmp"}, 2, {"xyz", "png"}},
        ErrorCase{"FormatForScore", {"score", "--format", "png", "@/good.bmp"}, 2, {"--format"}},
        ErrorCase{"BadFailAbove", {"score", "--fail-above", "high", "@/good.bmp"}, 2, {"--fail-above"}},
        ErrorCase{"AgainstForAnOperation", {"tile", "--against", "@/good.bmp", "-o", "@/outdir", "@/good2.png"}, 2,
                  {"--against", "tile"}},
        ErrorCase{"BadJobs", {"tile", "-j", "0", "-o", "@/outdir/out.bmp", "@/good.bmp"}, 2, {"--jobs"}},
        ErrorCase{"BadCompression", {"tile", "--compression", "10", "-o", "@/outdir/out.png", "@/good.bmp"}, 2,
                  {"--compression", "0 to 9", "\"10\""}},
        ErrorCase{"UnknownCompression", {"tile", "--compression", "lzw", "-o", "@/outdir/out.png", "@/good.bmp"}, 2,
                  {"piz", "\"lzw\""}},
        ErrorCase{"CompressionForScore", {"score", "--compression", "6", "@/good.bmp"}, 2, {"--compression"}},
        ErrorCase{"BadSeed", {"speckle", "--seed", "x1", "-o", "@/outdir/out.bmp", "@/good.bmp"}, 2, {"--seed"}},
        ErrorCase{"BadSeams", {"speckle", "--seams", "diagonal", "-o", "@/outdir/out.bmp", "@/good.bmp"}, 2,
                  {"diagonal"}},
        ErrorCase{"MissingOptionValue", {"weighted", "-o", "@/outdir/out.bmp", "@/good.bmp", "--reach"}, 2, {"reach"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// One bad file does not stop the others; each failure is one line.
TEST_F(CliErrors, BatchGoesOnPastFailedFiles) {
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        QDir(Path("outdir")).removeRecursively();
        QDir(dir_.path()).mkdir("outdir");
        const CliRun run = RunCli({"offset", "-j", jobs, "-o", Path("outdir"), Path("good.bmp"), Path("odd.bmp"),
                                   Path("missing.bmp"), Path("good2.png"), Path("huge.bmp")});
        EXPECT_EQ(run.exitCode, 1);
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(Path("odd.bmp") + ": " + kOdd)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(Path("missing.bmp") + ": "));
        EXPECT_TRUE(run.err.contains(Path("huge.bmp") + ": "));
        EXPECT_EQ(FolderEntries(Path("outdir")), (QStringList{"good.bmp", "good2.png"}));
        EXPECT_EQ(ReadRgb32(Path("outdir/good2.png")).size(), QSize(6, 4));
    }
}

// With one input, -o may also name a folder: the output takes the input's name.
TEST_F(CliErrors, OneInputIntoAFolder) {
    const CliRun run = RunCli({"tile", "-o", Path("outdir"), Path("good2.png")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(FolderEntries(Path("outdir")), QStringList{"good2.png"});
    EXPECT_EQ(ReadRgb32(Path("outdir/good2.png")).size(), QSize(12, 8));
}

// A parameter text that is not a plain number runs as the window reads it,
// with one warning line naming the option, the text and the value used.
TEST_F(CliErrors, OddParameterTextsWarnOnce) {
    const CliRun run = RunCli({"weighted", "--passes", "abc", "--reach", "12abc", "--flux", "2.5", "--seed", "1", "-o",
                               Path("outdir/out.bmp"), Path("good.bmp")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList{"kelvane-cli: --reach: \"12abc\" is read as 12",
                                  "kelvane-cli: --passes: \"abc\" is read as 0",
                                  "kelvane-cli: --passes abc makes no pass: weighted leaves every texture as it is"}));
}

// --seed is taken by every operation, so one command line can loop over them.
TEST_F(CliErrors, EveryOperationTakesASeed) {
    for (const char* verb : {"weighted", "offset", "speckle", "tile"}) {
        const CliRun run = RunCli({verb, "--seed", "3", "-o", Path(QStringLiteral("outdir/%1.bmp").arg(verb)), Path("good.bmp")});
        EXPECT_EQ(run.exitCode, 0) << verb << ": " << run.err.toStdString();
    }
    EXPECT_EQ(RunCli({"score", "--seed", "3", Path("good.bmp")}).exitCode, 0);
}

// --compression trades a PNG's size for time: every level gives the same
// pixels, level 0 stores them, and the default is level 6 byte for byte.
TEST_F(CliErrors, CompressionLevelsKeepThePixels) {
    const QImage want = ReadRgb32(Path("good.bmp"));
    QList<qint64> sizes;
    for (const char* level : {"0", "1", "6", "9"}) {
        const QString out = Path(QStringLiteral("outdir/l%1.png").arg(level));
        const CliRun run = RunCli({"tile", "--compression", level, "-o", out, Path("good.bmp")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QImage got = ReadRgb32(out);
        EXPECT_EQ(got.size(), want.size() * 2) << level;
        EXPECT_EQ(got.copy(0, 0, want.width(), want.height()), want) << level;
        sizes << FileBytes(out).size();
    }
    const qint64 stored = 3LL * want.width() * 2 * want.height() * 2;
    EXPECT_GT(sizes[0], stored) << "level 0 stores every byte";
    EXPECT_LT(sizes[3], sizes[0]);
    ASSERT_EQ(RunCli({"tile", "-o", Path("outdir/default.png"), Path("good.bmp")}).exitCode, 0);
    EXPECT_EQ(FileBytes(Path("outdir/default.png")), FileBytes(Path("outdir/l6.png")));
}

// And an EXR's: none stores the halves, zip is the default, every kind gives
// the same samples (dwaa, lossy, is left out of the comparison).
TEST_F(CliErrors, ExrCompressionsKeepTheSamples) {
    QMap<QString, Image> read;
    for (const char* kind : {"none", "zip", "piz", "dwaa"}) {
        const QString out = Path(QStringLiteral("outdir/%1.exr").arg(kind));
        const CliRun run = RunCli({"tile", "--compression", kind, "-o", out, Path("good.bmp")});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        io::ImageResult r = io::ReadImage(out.toStdString());
        ASSERT_TRUE(r.ok()) << r.error;
        read[kind] = std::move(r.image);
    }
    EXPECT_GT(FileBytes(Path("outdir/none.exr")).size(), FileBytes(Path("outdir/zip.exr")).size());
    EXPECT_EQ(read["none"].data, read["zip"].data);
    EXPECT_EQ(read["none"].data, read["piz"].data);
    EXPECT_EQ(read["dwaa"].width, read["none"].width);
    // The files carry the time they were made: the default is zip by its size.
    ASSERT_EQ(RunCli({"tile", "-o", Path("outdir/default.exr"), Path("good.bmp")}).exitCode, 0);
    EXPECT_EQ(FileBytes(Path("outdir/default.exr")).size(), FileBytes(Path("outdir/zip.exr")).size());
}

// --format names the outputs' format when -o is a folder: bitmaps become PNGs.
TEST_F(CliErrors, FolderOfBitmapsBecomesPngs) {
    const CliRun run = RunCli({"tile", "--format", "PNG", "-o", Path("outdir"), Path("good.bmp"), Path("odd.bmp")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(FolderEntries(Path("outdir")), (QStringList{"good.png", "odd.png"}));
    EXPECT_TRUE(FileBytes(Path("outdir/good.png")).startsWith("\x89PNG"));
    EXPECT_EQ(ReadRgb32(Path("outdir/odd.png")).size(), QSize(10, 8));
    // Two inputs of one name would meet in one output.
    const CliRun clash = RunCli({"tile", "--format", "png", "-o", Path("outdir"), Path("good.bmp"), Path("sub/good.bmp")});
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_TRUE(clash.err.contains("good.png")) << clash.err.toStdString();
}

}  // namespace
}  // namespace kelvane::test
