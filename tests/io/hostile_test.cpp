// Hostile picture files read the way the window reads them: from a file and
// from bytes in memory (a pasted picture). Each ends in a refusal that names
// the file or in the right picture, within a bounded time and memory, and
// never in a signal. Every case runs in a child process, so a crash, a hang
// or a runaway allocation shows as that case's failure.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/CaseName.h"
#include "io/Picture.h"
#include "tests/io/Fixtures.h"
#include "tests/support/HostileFiles.h"

namespace kelvane::io {
namespace {

using test::Expected;
using test::HostileFile;

// A read that takes longer than this is taken as a hang (an empty-scan JPEG
// used to take minutes); one that needs more memory than this is a bomb that
// went off (a 2 GB chunk, a 100000 x 100000 buffer).
constexpr unsigned kSecondsAllowed = 60;
constexpr long kMemoryAllowedKb = 512L * 1024;

struct Outcome {
    std::string how;  // "loaded", "refused", or what stopped the reader
    std::string error;
    int width = 0, height = 0;
    int largest = -1;     // the largest channel difference from the small test picture
    int mean = -1;        // the mean one, rounded up
    long growthKb = 0;    // growth of the peak resident memory during the read
    std::string printed = {};  // what the read wrote to stderr
};

void Compare(const QImage& got, const QImage& want, Outcome& o) {
    if (got.size() != want.size()) return;
    long total = 0;
    o.largest = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
            for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                o.largest = std::max(o.largest, std::abs(d));
                total += std::abs(d);
            }
        }
    const long channels = 3L * want.width() * want.height();
    o.mean = int((total + channels - 1) / channels);
}

Outcome Describe(const PictureResult& r, long growthKb) {
    Outcome o;
    o.how = r.ok() ? "loaded" : "refused";
    o.error = r.error.toStdString();
    o.width = r.image.width();
    o.height = r.image.height();
    if (r.ok()) Compare(r.image, test::SmallPicture(), o);
    o.growthKb = growthKb;
    return o;
}

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `read` in a child process and reports what happened to it.
Outcome InChild(const std::function<PictureResult()>& read) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {"no pipe", {}};
    const pid_t child = fork();
    if (child < 0) return {"no fork", {}};
    if (child == 0) {
        close(pipeEnds[0]);
        alarm(kSecondsAllowed);
        // Whatever the decoders print goes to a file of its own, to be told apart.
        std::FILE* printed = std::tmpfile();
        if (printed) dup2(fileno(printed), STDERR_FILENO);
        const long before = PeakKb();
        const PictureResult r = read();
        const Outcome o = Describe(r, PeakKb() - before);
        std::ostringstream out;
        out << o.how << '\n' << o.width << ' ' << o.height << ' ' << o.largest << ' ' << o.mean << ' ' << o.growthKb << '\n'
            << o.error << '\0';
        if (printed) {
            std::fflush(stderr);
            std::rewind(printed);
            char chunk[4096];
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, printed)) > 0;) out.write(chunk, std::streamsize(n));
        }
        const std::string text = out.str();
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(pipeEnds[1], text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += std::size_t(n);
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, std::size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        return {sig == SIGALRM ? "still reading after the time allowed" : "killed by signal " + std::to_string(sig),
                {}};
    }
    Outcome o;
    std::istringstream in(text);
    std::getline(in, o.how);
    in >> o.width >> o.height >> o.largest >> o.mean >> o.growthKb;
    in.get();
    std::getline(in, o.error, '\0');
    o.printed.assign(std::istreambuf_iterator<char>(in), {});
    return o;
}

void ExpectSound(const HostileFile& file, const Outcome& o, const QString& name) {
    EXPECT_LT(o.growthKb, kMemoryAllowedKb) << o.how << ": " << o.error;
    EXPECT_EQ(o.printed, "") << "a decoder's own line on stderr";
    if (file.expected == Expected::Survives && o.how == "loaded") {
        EXPECT_GT(o.width, 0);
        EXPECT_GT(o.height, 0);
    } else if (file.expected != Expected::Loads) {
        ASSERT_EQ(o.how, "refused") << o.error;
        const std::string prefix = QDir::toNativeSeparators(name).toStdString() + ": ";
        EXPECT_EQ(o.error.rfind(prefix, 0), 0u) << o.error;
        EXPECT_GT(o.error.size(), prefix.size());
        EXPECT_EQ(o.error.find('\n'), std::string::npos) << o.error;
        EXPECT_EQ(o.width, 0);  // no picture with a refusal
    } else {
        ASSERT_EQ(o.how, "loaded") << o.error;
        EXPECT_EQ(o.width, 40);
        EXPECT_EQ(o.height, 30);
        // PNG and GIF are exact; JPEG at quality 95 stays close on the whole.
        if (std::string(file.suffix) == ".jpg") {
            EXPECT_LE(o.mean, 6);
        } else {
            EXPECT_EQ(o.largest, 0);
        }
    }
}

class Hostile : public testing::TestWithParam<HostileFile> {};

}  // namespace
}  // namespace kelvane::io

namespace kelvane::test {
void PrintTo(const HostileFile& file, std::ostream* out) { *out << file.name << file.suffix; }
}  // namespace kelvane::test

namespace kelvane::io {
namespace {

TEST_P(Hostile, ThroughAFile) {
    const HostileFile& file = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(file.name) + file.suffix);
    ASSERT_TRUE(fixtures::WriteAll(path, file.bytes));
    ExpectSound(file, InChild([&] { return ReadPicture(path); }), path);
}

TEST_P(Hostile, ThroughMemory) {
    const HostileFile& file = GetParam();
    const QString name = QStringLiteral("the pasted picture");
    ExpectSound(file, InChild([&] { return PictureFromData(file.bytes, name); }), name);
}

INSTANTIATE_TEST_SUITE_P(Files, Hostile, testing::ValuesIn(test::HostileFiles()),
                         test::CaseName<HostileFile>);

// ---- every cut of a real file ----

struct CutCase {
    const char* name;
    std::function<QByteArray()> make;
};

class EveryCut : public testing::TestWithParam<CutCase> {};

TEST_P(EveryCut, IsRefused) {
    const QByteArray whole = GetParam().make();
    ASSERT_TRUE(PictureFromData(whole, "whole").ok());
    const QString name = QStringLiteral("the pasted picture");
    int accepted = 0;
    for (qsizetype length = 1; length < whole.size(); ++length) {
        const PictureResult r = PictureFromData(whole.left(length), name);
        if (r.ok()) {
            ++accepted;
            ADD_FAILURE() << "accepted when cut to " << length << " of " << whole.size() << " bytes";
        } else if (!r.error.startsWith(name + ": ")) {
            ADD_FAILURE() << "cut to " << length << ": " << r.error.toStdString();
        }
        if (accepted > 5) break;  // enough to see the fault
    }
    // The file read path takes the same check: a cut every few dozen bytes.
    QTemporaryDir dir;
    const QString path = dir.filePath("cut");
    for (qsizetype length = 1; length < whole.size(); length += 37) {
        ASSERT_TRUE(fixtures::WriteAll(path, whole.left(length)));
        EXPECT_FALSE(ReadPicture(path).ok()) << "cut to " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, EveryCut,
    testing::Values(CutCase{"Jpeg", [] { return test::Jpeg(test::SmallPicture(), false); }},
                    CutCase{"ProgressiveJpeg", [] { return test::Jpeg(test::SmallPicture(), true); }},
                    CutCase{"Gif", [] { return test::Gif(test::SmallPicture()); }},
                    CutCase{"Png", [] { return test::Png(test::SmallPicture()); }}),
    test::CaseName<CutCase>);

TEST(HostileFiles, TheProgressiveJpegHasSeveralScansAndTheBombsItsSize) {
    const auto scans = [](const QByteArray& jpeg) { return jpeg.count(QByteArray("\xFF\xDA", 2)); };
    EXPECT_GE(scans(test::Jpeg(test::SmallPicture(), true)), 6);
    EXPECT_EQ(scans(test::Jpeg(test::SmallPicture(), false)), 1);
    const QByteArray bomb = test::JpegWithEmptyScans(100000);
    EXPECT_GE(scans(bomb), 100000);
    EXPECT_LT(bomb.size(), 1500 * 1024);
    EXPECT_EQ(test::PngWithHugeChunk().size(), 8600);
}

}  // namespace
}  // namespace kelvane::io
