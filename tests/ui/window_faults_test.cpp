// The window under faults and odd timing: an operation that throws, fields
// whose values an operation bounds, a file dropped while an operation runs.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <atomic>
#include <cstring>
#include <new>

#include "core/Colour.h"
#include "tests/support/CaseName.h"
#include "tests/ui/WindowHarness.h"

namespace kelvane::test {
namespace {

bool SameRecords(const PixelBuffer& a, const PixelBuffer& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PixelRec)) == 0;
}
bool SameRecords(const Image& a, const Image& b) { return SameRecords(Records(a), Records(b)); }

// An operation that ran out of memory: the texture, its undo copy and the
// commands as they were before it, the rest caption, and one message.
void ExpectRolledBackForMemory(const WindowHarness& h, const EditorState& before) {
    const EditorState& after = h.window->state();
    EXPECT_TRUE(SameRecords(after.Pixels, before.Pixels));
    EXPECT_TRUE(SameRecords(after.UndoBuf, before.UndoBuf));
    EXPECT_EQ(after.Enabled, before.Enabled);
    EXPECT_EQ(h.window->windowTitle(), "Kelvane");
    ASSERT_EQ(h.messages->calls.size(), 1u);
    EXPECT_EQ(h.messages->calls[0].text,
              "There is not enough memory for this operation on this texture.\n"
              "The texture is as it was before the operation.");
    EXPECT_EQ(h.messages->calls[0].title, "Kelvane");
}

// --- An operation that throws ------------------------------------------------

// The clock the window's generator reads before every line: armed, it throws
// on the worker as an allocation that fails part-way through a run would.
struct FailingClock {
    std::atomic<bool> armed = false;
    TimeSeededRandom::Clock Make() {
        return [this]() -> std::uint64_t {
            if (armed) throw std::bad_alloc();
            return 12345;
        };
    }
};

struct ThrowCase {
    const char* name;
    const char* button;
};

class ThrowTest : public ::testing::TestWithParam<ThrowCase> {};

// The run is rolled back as a cancel is, a message says what ran out, and
// the window goes on working: the next run is taken and undoable.
TEST_P(ThrowTest, RollsBackSaysWhyAndKeepsRunning) {
    FailingClock failing;
    WindowHarness h;
    h.clock = failing.Make();
    h.Create();
    h.LoadTexture(12, 10);
    h.Run("offset");  // Undo on, so a roll-back must keep UndoBuf too
    const EditorState before = h.window->state();
    h.messages->calls.clear();

    failing.armed = true;
    h.Button(GetParam().button)->click();
    failing.armed = false;

    ExpectRolledBackForMemory(h, before);

    h.Field("txtPasses")->setText("1");
    h.Button(GetParam().button)->click();
    EXPECT_FALSE(SameRecords(h.window->state().UndoBuf, before.UndoBuf)) << "the next run was not taken";
    EXPECT_EQ(h.messages->calls.size(), 1u);
    h.window->Exit();
    EXPECT_EQ(h.exits, 1);
}

INSTANTIATE_TEST_SUITE_P(Operations, ThrowTest,
                         ::testing::Values(ThrowCase{"weighted", "cmdWeightSeem"}, ThrowCase{"speckle", "cmdSpeckel"}),
                         test::CaseName<ThrowCase>);

// --- Memory that runs out -------------------------------------------------------

// A bound on the texture's blocks, lifted when the test ends however it ends.
struct BlockLimit {
    explicit BlockLimit(std::size_t bytes) { zeroedBlockLimit = bytes; }
    ~BlockLimit() { zeroedBlockLimit = ~std::size_t{0}; }
};

// A load that finds no memory for the new texture keeps the old
// texture, its history, its display and its commands, says so, and the window
// goes on: the same picture opens once there is memory.
TEST(OutOfMemory, ALoadKeepsTheTextureAndItsHistory) {
    WindowHarness h;
    h.Create();
    h.LoadTexture(16, 12);  // copies of 576 bytes
    h.Run("offset");
    const EditorState before = h.window->state();
    const Surface display = Shown(*h.window);
    const std::vector<std::uint32_t> shown(display.Bits(), display.Bits() + 32 * 24);
    h.messages->calls.clear();
    const QString larger = h.WriteTexture("larger.bmp", DistinctPicture(64, 48));  // 9 KiB of samples
    {
        const BlockLimit limit(8 << 10);
        h.OpenFile(larger);
    }
    const EditorState& after = h.window->state();
    EXPECT_EQ(after.TexWidth, 16);
    EXPECT_EQ(after.TexHeight, 12);
    EXPECT_TRUE(SameRecords(after.Pixels, before.Pixels));
    EXPECT_TRUE(SameRecords(after.UndoBuf, before.UndoBuf));
    EXPECT_TRUE(SameRecords(after.RedoBuf, before.RedoBuf));
    EXPECT_TRUE(SameRecords(after.RevertBuf, before.RevertBuf));
    EXPECT_EQ(after.Enabled, before.Enabled);
    const Surface displayAfter = Shown(*h.window);
    ASSERT_EQ(displayAfter.Width(), 32);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), displayAfter.Bits())) << "the display";
    EXPECT_EQ(h.window->windowTitle(), "Kelvane");
    // The reader, the batch tool's, finds no memory for the picture's pixels and says so.
    ASSERT_EQ(h.messages->calls.size(), 1u);
    EXPECT_EQ(h.messages->calls[0].text,
              "The picture could not be opened.\n" + QDir::toNativeSeparators(larger) + ": out of memory for its pixels");

    h.OpenFile(larger);
    EXPECT_EQ(h.window->state().TexWidth, 64);
    EXPECT_EQ(h.messages->calls.size(), 1u);
}

// A texture of the size already open is read into the old records' memory:
// under a bound that leaves room for packed copies (576 bytes) but not for a
// second set of records (3 KiB) it opens all the same, every record right.
TEST(OutOfMemory, ATextureOfTheSameSizeNeedsNoSecondRecords) {
    WindowHarness h;
    h.Create();
    h.LoadTexture(16, 12);
    const QImage other = DistinctPicture(16, 12).mirrored(true, false);
    const QString path = h.WriteTexture("other.bmp", other);
    {
        const BlockLimit limit(2 << 10);
        h.OpenFile(path);
    }
    EXPECT_TRUE(h.messages->calls.empty());
    const EditorState& s = h.window->state();
    const PixelBuffer pixels = Records(s.Pixels);
    ASSERT_EQ(pixels.size(), 192u);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const PixelRec& p = pixels[static_cast<std::size_t>(y * 16 + x)];
            ASSERT_EQ(PackColour(p), Rgb32ToColourRef(other.pixel(x, y))) << x << "," << y;
            ASSERT_EQ(p.X, x);
            ASSERT_EQ(p.Y, y);
        }
    EXPECT_EQ(Records(s.RevertBuf)[191].R, pixels[191].R);
}

// An operation whose undo snapshot finds no memory runs not at all: the
// texture and the history stay, a message says why, and the next run works.
TEST(OutOfMemory, AnOperationKeepsTheTextureAndItsHistory) {
    WindowHarness h;
    h.Create();
    h.LoadTexture(64, 48);  // a packed copy of 9 KiB
    h.Run("weighted");
    const EditorState before = h.window->state();
    h.messages->calls.clear();
    {
        const BlockLimit limit(4 << 10);
        h.Run("offset");
    }
    ExpectRolledBackForMemory(h, before);

    h.Run("offset");
    EXPECT_FALSE(SameRecords(h.window->state().UndoBuf, before.UndoBuf)) << "the next run was not taken";
    EXPECT_EQ(h.messages->calls.size(), 1u);
}

// --- Fields keep what was typed ------------------------------------------------

class FieldTest : public ::testing::Test {
protected:
    WindowHarness h;
};

// A Reach bounded on a small texture stays what was typed for the next one.
TEST_F(FieldTest, ABoundedReachIsNotTheNextInput) {
    h.Create();
    h.Field("txtPasses")->setText("1");
    h.LoadTexture(16, 16);
    h.Run("weighted");
    EXPECT_EQ(h.window->state().Params.Reach, 8);
    EXPECT_EQ(h.Field("txtReach")->text(), "32");
    EXPECT_EQ(h.Field("txtReach")->toolTip(),
              "How far in from the seem to average color values.\nUsed 8: the texture is 16 pixels wide");

    h.LoadTexture(256, 256, "large.bmp");
    h.Run("weighted");
    EXPECT_EQ(h.window->state().Params.Reach, 32);
    EXPECT_EQ(h.Field("txtReach")->toolTip(), "How far in from the seem to average color values.")
        << "a value used as typed needs no word";
}

// A Divisor of 0 from the settings file makes the speckle run with a Reach of
// 0.01; the Reach field keeps "32".
TEST_F(FieldTest, ASpeckleWithNoDivisorLeavesTheReachField) {
    h.Create("[Settings]\r\nDivisor=0\r\n");
    h.LoadTexture(12, 10);
    h.Run("speckle");
    EXPECT_EQ(h.window->state().Params.Reach, 0.01f);
    EXPECT_EQ(h.Field("txtReach")->text(), "32");
    EXPECT_TRUE(h.Field("txtReach")->toolTip().endsWith("\nUsed 0.01: the divisor is 0 or below"));
    EXPECT_EQ(h.Field("txtDiv")->text(), "0") << "the speckle does not read the divisor's field";
}

// Numbers the window would write in exponent form stay as typed.
TEST_F(FieldTest, ExponentsStayAsTyped) {
    h.Create();
    h.LoadTexture(12, 10);
    h.Field("txtPasses")->setText("2e0");
    h.Field("txtMaxTry")->setText("1e3");
    h.Run("weighted");
    h.Run("speckle");
    EXPECT_EQ(h.Field("txtPasses")->text(), "2e0");
    EXPECT_EQ(h.Field("txtMaxTry")->text(), "1e3");
    EXPECT_EQ(h.window->state().Params.Passes, 2);
}

// --- A file dropped while an operation runs --------------------------------------

void Drop(QWidget* on, const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on, &enter);
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on, &dropped);
}

// Opened once the run has ended, after the run's own redraw.
TEST(DropTest, AFileDroppedDuringAnOperationOpensWhenItEnds) {
    WindowHarness h;
    h.Create();
    h.Start();
    h.LoadTexture(12, 10);
    const QString path = h.WriteTexture("dropped.bmp", DistinctPicture(6, 4));
    h.Field("txtPasses")->setText("3");
    bool dropped = false;
    h.window->setCaptionObserver([&](const QString& c) {
        h.captions << c;
        if (!dropped && c == "Kelvane - Seeming Pass 1 of 3") {
            dropped = true;
            Drop(h.window.get(), path);
            // The drop's own opening is queued: it comes while the run goes on.
            QCoreApplication::processEvents();
        }
    });
    h.Run("weighted");
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(h.captions.contains("Kelvane - Seeming Pass 3 of 3")) << "the run was not cut short";
    QCoreApplication::processEvents();
    EXPECT_EQ(h.window->state().TexCount, 24) << "the dropped file was not opened";
    EXPECT_EQ(QString::fromStdString(h.window->state().CurFile), path);
    EXPECT_TRUE(h.messages->calls.empty());
}

// Exit during the run wins over a dropped file: the program ends.
TEST(DropTest, ExitDuringTheRunComesFirst) {
    WindowHarness h;
    h.Create();
    h.Start();
    h.LoadTexture(12, 10);
    const QString path = h.WriteTexture("dropped.bmp", DistinctPicture(6, 4));
    h.Field("txtPasses")->setText("3");
    bool acted = false;
    h.window->setCaptionObserver([&](const QString& c) {
        if (!acted && c == "Kelvane - Seeming Pass 1 of 3") {
            acted = true;
            Drop(h.window.get(), path);
            QCoreApplication::processEvents();
            h.window->Exit();
        }
    });
    h.Run("weighted");
    QCoreApplication::processEvents();
    EXPECT_EQ(h.exits, 1);
    EXPECT_EQ(h.window->state().TexCount, 120);
}

// --- The file dialogs ------------------------------------------------------------

// Each dialog starts on the filter last chosen in either, Pictures at first.
TEST(FileDialogTest, StartsOnTheFilterLastChosen) {
    WindowHarness h;
    h.Create();
    h.window->Open();  // cancelled
    ASSERT_EQ(h.dialogs->openCalls.size(), 1u);
    EXPECT_EQ(h.dialogs->openCalls[0].selected, ui::OpenFilter().section(";;", 1, 1));
    h.dialogs->chooseFilter = "BitMap Files";
    h.LoadTexture(4, 4);
    h.dialogs->chooseFilter.clear();
    h.window->SaveAs();  // cancelled
    ASSERT_EQ(h.dialogs->saveCalls.size(), 1u);
    EXPECT_EQ(h.dialogs->saveCalls[0].selected, "BitMap Files (*.bmp)");
    h.window->Open();
    EXPECT_EQ(h.dialogs->openCalls.back().selected, "BitMap Files (*.bmp)");
    h.window->Open();  // a cancel chooses nothing
    EXPECT_EQ(h.dialogs->openCalls.back().selected, "BitMap Files (*.bmp)");
}

// A name typed without an extension under Pictures takes the current
// file's format, or PNG for a pasted texture.
TEST(FileDialogTest, PicturesGiveANameWithoutExtensionAFormat) {
    WindowHarness h;
    h.Create();
    const QString png = h.textures.filePath("brick.png");
    ASSERT_TRUE(DistinctPicture(4, 2).save(png));
    h.OpenFile(png);
    ASSERT_EQ(h.window->state().TexCount, 8);
    EXPECT_TRUE(h.dialogs->saveCalls.empty());
    h.dialogs->saveAnswers.push_back(h.textures.filePath("tiled"));
    h.window->SaveAs();
    EXPECT_EQ(h.dialogs->saveCalls[0].folder, QDir::toNativeSeparators(h.textures.path() + "/brick.png"));
    EXPECT_TRUE(QFile::exists(h.textures.filePath("tiled.png")));
    EXPECT_FALSE(QFile::exists(h.textures.filePath("tiled")));
    EXPECT_EQ(QString::fromStdString(h.window->state().CurFile), h.textures.filePath("tiled.png"));
    EXPECT_TRUE(h.messages->calls.empty());
}

// The Pictures filter's label names the usual formats and stops; the filter
// keeps every extension.
TEST(FileDialogTest, ThePicturesLabelIsShort) {
    EnsureApplication();
    for (const QString& filters : {ui::OpenFilter(), ui::SaveFilter()}) {
        const QString pictures = filters.section(";;", 1, 1);
        const QString label = ui::ShortFilterLabel(pictures);
        EXPECT_TRUE(label.startsWith("Pictures (*.bmp *.png *.jpg *.tga *.tif")) << label.toStdString();
        EXPECT_TRUE(label.endsWith(" ...)")) << label.toStdString();
        EXPECT_LE(label.size(), 70) << label.toStdString();
        for (const char* kept : {"*.exr", "*.webp", "*.gif", "*.hdr"})
            EXPECT_TRUE(pictures.contains(kept)) << "the filter keeps every extension: " << kept;
        EXPECT_EQ(ui::ShortFilterLabel("BitMap Files (*.bmp)"), "BitMap Files (*.bmp)");
        EXPECT_EQ(ui::ShortFilterLabel("All Files (*)"), "All Files (*)");
    }
}

// --- The command line ----------------------------------------------------------

// --help and --version print their text and end, as any program does, with
// no display to open a window on; a file named after "--" may start with "-".
TEST(CommandLine, HelpAndVersionPrintAndExit) {
    const std::pair<QStringList, QString> cases[] = {
        {{"--help"}, "Usage: kelvane [FILE]\n"},
        {{"-h"}, "Usage: kelvane [FILE]\n"},
        {{"--version"}, "kelvane 1.0.1\n"},
        {{"--version", "brick.bmp"}, "kelvane 1.0.1\n"},
    };
    for (const auto& [arguments, start] : cases) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(name));
        process.setProcessEnvironment(env);
        process.start(BinaryDir() + "/kelvane", arguments);
        ASSERT_TRUE(process.waitForFinished(30000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString();
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(start)) << out.toStdString();
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), "");
    }
}

}  // namespace
}  // namespace kelvane::test
