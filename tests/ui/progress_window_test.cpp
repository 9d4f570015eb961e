// Loads and saves of textures past the window's progress size say how far
// they have come in the caption; smaller ones show the captions they always
// have. A save runs on the worker: Esc stops it, the file on disk as it was
// and no temporary file left; the close box or Exit let it finish and then
// end the program; a save that ends writes what the batch tool writes.
#include <functional>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include <random>
#include <string_view>

#include "io/Formats.h"
#include "io/Image.h"
#include "tests/ui/WindowHarness.h"

namespace kelvane::test {
namespace {

// A picture of 400 x 100 noise: more than fits in the decoder's reply, so its
// rows are told a hundredth at a time (one row each).
Image Noise(std::size_t width = 400, std::size_t height = 100) {
    Image image = Image::Make(width, height, 3, ChannelType::U8, false);
    std::mt19937 random(3);
    for (std::uint8_t& v : image.As<std::uint8_t>()) v = static_cast<std::uint8_t>(random());
    return image;
}

// "<text> 0%" up to "<text> <last>%", each once.
QStringList Percentages(const QString& text, int first, int last) {
    QStringList captions;
    for (int p = first; p <= last; ++p) captions << QStringLiteral("%1 %2%").arg(text).arg(p);
    return captions;
}

// The files beside the saved one whose names temporary files take.
QStringList Temporaries(const QString& folder) {
    return QDir(folder).entryList({".kelvane-*"}, QDir::Files | QDir::Hidden);
}

class ProgressWindow : public ::testing::Test {
protected:
    // A window whose captions show percentages past `pixels`, on a clock
    // that moves a second on at each reading (every new percentage shows),
    // or stands still.
    void Begin(std::uint64_t pixels, bool clockMoves = true, const QString& file = "in.png") {
        h.progressPixels = pixels;
        h.progressClock = [this, clockMoves] { return clockMoves ? ticks += 1000 : ticks; };
        h.Create();
        h.Start();
        ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
        in = h.textures.filePath(file);
        ASSERT_EQ(io::WriteImage(Noise(), io::PathOf(in)), "");
        h.OpenFile(in);
        ASSERT_TRUE(h.messages->calls.empty()) << h.messages->calls[0].text.toStdString();
        ASSERT_EQ(h.window->state().Pixels.width, 400u);
    }

    // Keeps the window's captions and, at the first one that reads `at`, does
    // `act` once (acted says it has).
    void ActAt(const QString& at, std::function<void()> act) {
        acted = false;
        h.window->setCaptionObserver([this, at, act = std::move(act)](const QString& caption) {
            h.captions << caption;
            if (acted || caption != at) return;
            acted = true;
            act();
        });
    }

    WindowHarness h;
    QString in;
    std::uint64_t ticks = 0;
    bool acted = false;
};

TEST_F(ProgressWindow, ALoadShowsItsPercentagesOnlyPastTheProgressSize) {
    for (const QString file : {"in.png", "in.bmp"}) {
        SCOPED_TRACE(file.toStdString());
        h.window.reset();
        h.captions.clear();
        Begin(40000, true, file);  // exactly the picture's pixels: the captions as always
        EXPECT_EQ(h.TakeCaptions(), QStringList({"Kelvane - Getting Data", "Kelvane"}));

        h.window.reset();
        h.captions.clear();
        Begin(39999, true, file);
        // The decode to 90% (the PNG's rows as its decoder tells them a
        // hundredth at a time, the bitmap's row by row); the buffers at 90%.
        EXPECT_EQ(h.TakeCaptions(), Percentages("Kelvane - Getting Data", 0, 90) << "Kelvane");
    }
}

TEST_F(ProgressWindow, ItsPercentagesComeAFewTimesASecondAtMost) {
    Begin(39999, false);  // the clock stands still: after the first, only the buffers' caption shows
    EXPECT_EQ(h.TakeCaptions(),
              QStringList({"Kelvane - Getting Data 0%", "Kelvane - Getting Data 90%", "Kelvane"}));
}

TEST_F(ProgressWindow, ASaveShowsItsPercentagesOnlyPastTheProgressSize) {
    const struct {
        const char* file;
        std::uint64_t pixels;
        QStringList captions;
    } cases[] = {
        {"small.bmp", 40000, {}},
        {"small.png", 40000, {}},
        // A bitmap row by row; a PNG's 100 rows are one stripe.
        {"large.bmp", 39999, Percentages("Kelvane - Saving", 0, 100) << "Kelvane"},
        {"large.png", 39999, QStringList({"Kelvane - Saving 0%", "Kelvane - Saving 100%", "Kelvane"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        h.window.reset();
        Begin(c.pixels);
        h.captions.clear();
        const QString out = h.textures.filePath(c.file);
        h.dialogs->saveAnswers.push_back(out);
        h.window->SaveAs();
        EXPECT_EQ(h.TakeCaptions(), c.captions);
        EXPECT_TRUE(h.messages->calls.empty());
        EXPECT_EQ(h.window->windowTitle(), "Kelvane");
        const io::ImageResult saved = io::ReadImage(io::PathOf(out));
        ASSERT_TRUE(saved.ok()) << saved.error;
        EXPECT_TRUE(saved.image.data == h.window->state().Pixels.data);
    }
}

// Esc at the first caption of a save stops it: the old file byte for byte,
// no temporary file, the caption "Kelvane", no message, and the file names
// as a failed save leaves them.
TEST_F(ProgressWindow, AStoppedSaveLeavesTheFileAsItWas) {
    for (const char* name : {"kept.png", "kept.tif", "kept.exr"}) {
        SCOPED_TRACE(name);
        h.window.reset();
        Begin(39999);
        const QString out = QDir::toNativeSeparators(h.textures.filePath(name));
        const QByteArray old = "the bytes of the file as it was";
        {
            QFile file(out);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        ActAt("Kelvane - Saving 0%", [&] { QTest::keyClick(h.window.get(), Qt::Key_Escape); });
        h.captions.clear();
        h.dialogs->saveAnswers.push_back(out);
        h.window->SaveAs();
        EXPECT_TRUE(acted);
        EXPECT_EQ(h.TakeCaptions(), QStringList({"Kelvane - Saving 0%", "Kelvane"}));
        EXPECT_EQ(FileBytes(out), old);
        EXPECT_EQ(Temporaries(h.textures.path()), QStringList());
        EXPECT_TRUE(h.messages->calls.empty()) << h.messages->calls[0].text.toStdString();
        EXPECT_EQ(h.window->state().CurFile, out.toStdString());
        EXPECT_EQ(h.window->windowTitle(), "Kelvane");
        EXPECT_EQ(h.exits, 0);
    }
}

// The close box or Exit during a save: the save was asked for first, so it
// is written whole, and then the program ends (no message, no temporary).
TEST_F(ProgressWindow, ClosingDuringASaveEndsOnceItIsWritten) {
    for (const auto& [how, name] : {std::pair{"close box", "closed.png"}, std::pair{"Exit", "exited.tif"}}) {
        SCOPED_TRACE(how);
        h.window.reset();
        h.exits = 0;
        Begin(39999);
        const QString out = QDir::toNativeSeparators(h.textures.filePath(name));
        ActAt("Kelvane - Saving 0%", [&] {
            if (std::string_view(how) == "Exit") h.window->Exit();
            else h.window->close();
        });
        h.dialogs->saveAnswers.push_back(out);
        h.window->SaveAs();
        EXPECT_TRUE(acted);
        const io::ImageResult saved = io::ReadImage(io::PathOf(out));
        ASSERT_TRUE(saved.ok()) << saved.error;
        EXPECT_TRUE(saved.image.data == h.window->state().Pixels.data);
        EXPECT_EQ(Temporaries(h.textures.path()), QStringList());
        EXPECT_TRUE(h.messages->calls.empty());
        EXPECT_EQ(h.exits, 1);
    }
}

// Esc while a large file decodes ends its decoder: the texture as it was.
TEST_F(ProgressWindow, EscDuringALargeLoadLeavesThePreviousTexture) {
    Begin(39999);
    Image before;
    CopyPicture(h.window->state().Pixels, before);
    const QString other = h.textures.filePath("other.png");
    ASSERT_EQ(io::WriteImage(Noise(400, 101), io::PathOf(other)), "");
    ActAt("Kelvane - Getting Data 0%", [&] { QTest::keyClick(h.window.get(), Qt::Key_Escape); });
    h.captions.clear();
    h.OpenFile(other);
    EXPECT_TRUE(acted);
    EXPECT_EQ(h.TakeCaptions(), QStringList({"Kelvane - Getting Data 0%", "Kelvane"}));
    EXPECT_EQ(h.window->state().Pixels.width, 400u);
    EXPECT_TRUE(h.window->state().Pixels.data == before.data);
    EXPECT_TRUE(h.messages->calls.empty());
}

// Past the progress size, a save that ends writes the file the batch tool
// writes of the same texture.
TEST_F(ProgressWindow, ASaveThatEndsWritesWhatTheBatchToolWrites) {
    Begin(39999);
    h.Run("periodize");
    const QString out = h.textures.filePath("out.png");
    h.captions.clear();
    h.dialogs->saveAnswers.push_back(out);
    h.window->SaveAs();
    EXPECT_EQ(h.TakeCaptions(), QStringList({"Kelvane - Saving 0%", "Kelvane - Saving 100%", "Kelvane"}));
    const QString cliOut = h.textures.filePath("cli.png");
    QProcess cli;
    cli.start(BinaryDir() + "/kelvane-cli", {"periodize", "-o", cliOut, in});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_EQ(FileBytes(cliOut), FileBytes(out)) << "the window's file and the batch tool's";
}

// The percentages of the captions "<text> N%", in order.
std::vector<int> PercentagesIn(const QStringList& captions, const QString& text) {
    std::vector<int> percentages;
    for (const QString& caption : captions)
        if (caption.startsWith(text + " ") && caption.endsWith('%'))
            percentages.push_back(caption.mid(text.size() + 1).chopped(1).toInt());
    return percentages;
}

// Captions that go from "<text> 0%" up to "<text> <last>%" and then
// "Kelvane", each percentage above the one before, at least one between.
void ExpectRising(const QStringList& captions, const QString& text, int last) {
    SCOPED_TRACE(captions.join(", ").toStdString());
    const std::vector<int> percentages = PercentagesIn(captions, text);
    ASSERT_GE(percentages.size(), 3u);
    EXPECT_EQ(captions.size(), static_cast<qsizetype>(percentages.size()) + 1);
    EXPECT_EQ(captions.back(), "Kelvane");
    EXPECT_EQ(percentages.front(), 0);
    EXPECT_EQ(percentages.back(), last);
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end(), std::less_equal<>()));
}

// A pasted picture's decode shows the same captions as a file's: past the
// progress size its percentages, within it those it always had.
TEST_F(ProgressWindow, APasteShowsItsPercentagesOnlyPastTheProgressSize) {
    for (const std::uint64_t pixels : {std::uint64_t{40000}, std::uint64_t{39999}}) {
        SCOPED_TRACE(pixels);
        h.window.reset();
        Begin(pixels);
        auto* mime = new QMimeData;
        mime->setData("image/png", FileBytes(in));
        QGuiApplication::clipboard()->setMimeData(mime);
        h.captions.clear();
        h.window->Paste();
        EXPECT_TRUE(h.messages->calls.empty());
        EXPECT_EQ(h.window->state().CurFile, "");
        const QStringList captions = h.TakeCaptions();
        if (pixels == 40000) EXPECT_EQ(captions, QStringList({"Kelvane - Getting Data", "Kelvane"}));
        else EXPECT_EQ(captions, Percentages("Kelvane - Getting Data", 0, 90) << "Kelvane");
    }
}

// A large paste decodes on the worker: Esc at its first percentage leaves
// the texture, its history, the file name and the caption as they were, with
// no message; a paste left to end takes the clipboard's picture as ever.
TEST_F(ProgressWindow, EscDuringALargePasteLeavesTheTextureAndItsHistory) {
    Begin(39999);
    h.Run("offset");
    const EditorState& s = h.window->state();
    Image pixels, undo, revert;
    CopyPicture(s.Pixels, pixels);
    CopyPicture(s.UndoBuf, undo);
    CopyPicture(s.RevertBuf, revert);
    const CommandStates enabled = s.Enabled;
    const std::string curFile = s.CurFile;
    const Image pasted = Noise(400, 101);
    const QString other = h.textures.filePath("other.png");
    ASSERT_EQ(io::WriteImage(pasted, io::PathOf(other)), "");
    auto* mime = new QMimeData;
    mime->setData("image/png", FileBytes(other));
    QGuiApplication::clipboard()->setMimeData(mime);
    ActAt("Kelvane - Getting Data 0%", [&] { QTest::keyClick(h.window.get(), Qt::Key_Escape); });
    h.captions.clear();
    h.window->Paste();
    EXPECT_TRUE(acted);
    EXPECT_EQ(h.TakeCaptions(), QStringList({"Kelvane - Getting Data 0%", "Kelvane"}));
    EXPECT_EQ(h.window->windowTitle(), "Kelvane");
    EXPECT_TRUE(h.messages->calls.empty());
    EXPECT_TRUE(s.Pixels.data == pixels.data) << "Pixels";
    EXPECT_TRUE(s.UndoBuf.data == undo.data) << "UndoBuf";
    EXPECT_TRUE(s.RevertBuf.data == revert.data) << "RevertBuf";
    EXPECT_EQ(s.Enabled, enabled);
    EXPECT_TRUE(h.Action("cmdUndo")->isEnabled());
    EXPECT_EQ(s.CurFile, curFile);

    h.window->setCaptionObserver([&](const QString& caption) { h.captions << caption; });
    h.window->Paste();
    EXPECT_EQ(h.TakeCaptions(), Percentages("Kelvane - Getting Data", 0, 90) << "Kelvane");
    EXPECT_TRUE(h.messages->calls.empty());
    EXPECT_EQ(s.Pixels.width, 400u);
    EXPECT_EQ(s.Pixels.height, 101u);
    EXPECT_TRUE(s.Pixels.data == pasted.data) << "the clipboard's picture";
    EXPECT_EQ(s.CurFile, "");
    EXPECT_FALSE(h.Action("cmdUndo")->isEnabled());
}

// A TIFF (its strips) and an EXR (its blocks) tell their rows as they are
// read and written, not only once each is done.
TEST_F(ProgressWindow, TiffAndExrFilesRiseThroughTheirPercentages) {
    for (const char* file : {"in.tif", "in.exr"}) {
        SCOPED_TRACE(file);
        h.window.reset();
        h.captions.clear();
        Begin(39999, true, file);
        ExpectRising(h.TakeCaptions(), "Kelvane - Getting Data", 90);
    }
    // The EXR's blocks of 16 rows as they are written: the same file as
    // one written without being told.
    const QString out = h.textures.filePath("out.exr"), untold = h.textures.filePath("untold.exr");
    h.dialogs->saveAnswers.push_back(out);
    h.window->SaveAs();
    ExpectRising(h.TakeCaptions(), "Kelvane - Saving", 100);
    ASSERT_EQ(io::WriteImage(h.window->state().Pixels, io::PathOf(untold)), "");
    EXPECT_EQ(FileBytes(out), FileBytes(untold));
}

// A TIFF of more than the picture library's strip of 64 MB is written in
// two, each told: 4096 x 20000 grey.
TEST_F(ProgressWindow, ALargeTiffSaveRisesThroughItsPercentages) {
    h.progressPixels = 39999;
    h.progressClock = [this] { return ticks += 1000; };
    h.Create();
    h.Start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    Image grey = Image::Make(4096, 20000, 1, ChannelType::U8, false);
    std::uint8_t value = 0;
    for (std::uint8_t& v : grey.As<std::uint8_t>()) v = value = static_cast<std::uint8_t>(value * 5 + 3);
    in = h.textures.filePath("large.tif");
    ASSERT_EQ(io::WriteImage(grey, io::PathOf(in)), "");
    h.OpenFile(in);
    ASSERT_TRUE(h.messages->calls.empty()) << h.messages->calls[0].text.toStdString();
    ExpectRising(h.TakeCaptions(), "Kelvane - Getting Data", 90);
    const QString out = h.textures.filePath("out.tif");
    h.dialogs->saveAnswers.push_back(out);
    h.window->SaveAs();
    ExpectRising(h.TakeCaptions(), "Kelvane - Saving", 100);
    // The picture as written without being told (the files differ in the time they name).
    const io::ImageResult saved = io::ReadImage(io::PathOf(out));
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_TRUE(saved.image.data == grey.data);
}

}  // namespace
}  // namespace kelvane::test
