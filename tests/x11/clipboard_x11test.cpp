#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "io/Clipboard.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TestSupport.h"

// The clipboard shared with another program (xclip) on a real X server. Our
// process owns the selection after a copy and must answer xclip's requests,
// so every wait keeps the event loop running.

namespace kelvane::io {
namespace {

constexpr int kTimeoutMs = 10000;

// Without a display the tests skip themselves; there is no application to make.
class XEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) test::EnsureApplication();
    }
};

const auto* const kX = testing::AddGlobalTestEnvironment(new XEnvironment);

struct XclipRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
};

// Runs xclip to the end while our event loop keeps serving the selection.
XclipRun Xclip(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start("xclip", QStringList{"-selection", "clipboard"} + args);
    XclipRun run;
    if (!p.waitForStarted(kTimeoutMs)) return run;
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    run.finished = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, kTimeoutMs);
    if (!run.finished) {
        p.kill();
        p.waitForFinished(kTimeoutMs);
        return run;
    }
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    return run;
}

// An xclip that holds the clipboard in the foreground until it is killed.
class XclipOwner {
public:
    XclipOwner(const QString& type, const QString& file) {
        QStringList args{"-selection", "clipboard", "-quiet"};
        if (!type.isEmpty()) args << "-t" << type;
        args << "-i" << file;
        process_.start("xclip", args);
        process_.waitForStarted(kTimeoutMs);
    }
    ~XclipOwner() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kTimeoutMs);
        }
    }
    bool Running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

class X11Clipboard : public testing::Test {
protected:
    void SetUp() override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X server";
        if (QStandardPaths::findExecutable("xclip").isEmpty()) GTEST_SKIP() << "needs xclip";
    }
    void TearDown() override {
        // Hand the selection back so no xclip stays waiting for it.
        if (QGuiApplication::clipboard()) QGuiApplication::clipboard()->clear();
    }
};

Surface DistinctSurface(int width, int height) {
    const QImage picture = test::DistinctPicture(width, height);
    Surface s(width, height);
    s.Draw(ViewOf(picture), 0, 0);
    return s;
}

TEST_F(X11Clipboard, AnotherProgramReadsTheCopiedTileExactly) {
    Surface tile = DistinctSurface(9, 6);
    const QImage expected = ImageOf(tile).copy();
    CopyToClipboard(tile);
    tile.Clear();

    const XclipRun targets = Xclip({"-t", "TARGETS", "-o"});
    ASSERT_TRUE(targets.finished);
    ASSERT_EQ(targets.exitCode, 0);
    const QList<QByteArray> offered = targets.out.split('\n');
    RecordProperty("targets", targets.out.simplified().toStdString());
    EXPECT_TRUE(offered.contains("image/png")) << targets.out.toStdString();
    EXPECT_FALSE(offered.contains("UTF8_STRING")) << "only the picture is offered";

    for (const char* type : {"image/png", "image/bmp"}) {
        if (!offered.contains(type)) continue;
        const XclipRun data = Xclip({"-t", type, "-o"});
        ASSERT_TRUE(data.finished) << type;
        ASSERT_EQ(data.exitCode, 0) << type;
        const QImage got = QImage::fromData(data.out).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(got, expected) << type;
    }
}

TEST_F(X11Clipboard, APngOfferedByAnotherProgramIsPastedExactly) {
    const QImage picture = test::DistinctPicture(11, 7);
    QTemporaryDir dir;
    const QString file = dir.filePath("offer.png");
    ASSERT_TRUE(picture.save(file, "PNG"));
    XclipOwner owner("image/png", file);
    ASSERT_TRUE(owner.Running());

    ASSERT_TRUE(QTest::qWaitFor([] { return ClipboardHasBitmap(); }, kTimeoutMs));
    const PictureResult r = PictureFromClipboard();
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.image, picture);
}

TEST_F(X11Clipboard, TextFromAnotherProgramIsNoBitmap) {
    QTemporaryDir dir;
    const QString file = dir.filePath("hi.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hi\n");
    }
    CopyToClipboard(DistinctSurface(2, 2));  // a picture first, which the text must replace
    XclipOwner owner("", file);
    ASSERT_TRUE(owner.Running());

    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == "hi\n"; }, kTimeoutMs));
    EXPECT_FALSE(ClipboardHasBitmap());
    const PictureResult r = PictureFromClipboard();
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.tooLarge);
}

// Files that stopped or misled the picture library's readers, pasted as
// another program offers them: each is refused in one line naming the
// pasted picture, or read as some picture; this process goes on.
TEST_F(X11Clipboard, PicturesThatStopReadersArePastedSafely) {
    QTemporaryDir dir;
    for (const test::HostileFile& f : test::ReaderFaults()) {
        SCOPED_TRACE(f.name);
        const QString file = dir.filePath(QString::fromLatin1(f.name));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(f.bytes);
        }
        const QString type = QString::fromLatin1(f.suffix) == ".tif" ? "image/tiff" : "image/png";
        XclipOwner owner(type, file);
        ASSERT_TRUE(owner.Running());
        ASSERT_TRUE(QTest::qWaitFor([] { return ClipboardHasBitmap(); }, kTimeoutMs));
        const PictureResult r = PictureFromClipboard();
        if (!r.ok()) {
            EXPECT_EQ(r.error.count('\n'), 0) << r.error.toStdString();
            EXPECT_TRUE(r.image.isNull());
        } else {
            EXPECT_FALSE(r.image.isNull());
        }
    }
}

}  // namespace
}  // namespace kelvane::io
