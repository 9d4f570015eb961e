// The window's commands: loading, layout after a load, saving, the edit
// history, the three buttons, the captions they show and the shortcuts.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>
#include <QMenuBar>
#include <QTest>

#include "tests/support/CaseName.h"
#include "core/Colour.h"
#include "core/Layout.h"
#include "io/Formats.h"
#include "ops/OffsetSeam.h"
#include "ops/Periodize.h"
#include "tests/ui/WindowHarness.h"
#include "ui/PictureArea.h"

namespace kelvane::test {
using namespace kelvane::ops;
namespace {

// The channels of a buffer, for comparing textures.
std::vector<std::array<int, 3>> Channels(const PixelBuffer& buffer) {
    // A record also carries X and Y, which are left out here, so equality is about colours in row
    // order alone. A 3 by 2 and a 2 by 3 texture with the same sequence would compare equal, so
    // tests that care about shape check the width and height separately.
    std::vector<std::array<int, 3>> out;
    out.reserve(buffer.size());
    for (const PixelRec& p : buffer) out.push_back({p.R, p.G, p.B});
    return out;
}
// The state and the fixtures hold pictures as Image, so this overload turns one into records first
// and lets both kinds be compared as the same plain vectors.
std::vector<std::array<int, 3>> Channels(const Image& picture) { return Channels(Records(picture)); }

// Every display pixel shows the record of Pixels at (x mod W, y mod H).
void ExpectDisplayShowsPixels(const ui::MainWindow& w) {
    const EditorState& s = w.state();
    const int width = static_cast<int>(s.TexWidth), height = static_cast<int>(s.TexHeight);
    const Surface display = test::Shown(w);
    // The pixel loop below relies on these two sizes to stay inside the surface. A failed ASSERT
    // leaves this helper but not the test that called it, so the caller's later checks still run.
    ASSERT_EQ(display.Width(), 2 * width);
    ASSERT_EQ(display.Height(), 2 * height);
    const PixelBuffer pixels = Records(s.Pixels);
    // Mismatches are counted and reported once, so that a wrongly drawn texture gives one failure
    // with a number and not one for each of its thousands of pixels.
    int wrong = 0;
    for (int y = 0; y < 2 * height; ++y)
        for (int x = 0; x < 2 * width; ++x) {
            // For a 3 by 2 texture, display pixel (4, 3) wraps to column 1 of row 1 and so must
            // show record 1 * 3 + 1 = 4, the fifth in the buffer.
            const PixelRec& p = pixels[static_cast<std::size_t>((y % height) * width + x % width)];
            if (PixelAt(display, x, y) != PackColour(p)) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "display pixels not showing Pixels";
}

// Base of the command fixtures. Each test gets a new window with its own temporary folders and no
// settings file, so nothing carries over from one test to the next except what is global, such as
// the clipboard. The window is created but not started; tests that need focus, position or
// activation call Start themselves.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override { h.Create(); }
    // This is a reference to the window's live state. To compare a value across a command, a test
    // has to copy it first, as the calls to Channels and the std::string copies do.
    const EditorState& State() const { return h.window->state(); }
    WindowHarness h;
};

// --- Enabled states -------------------------------------------------------

struct Enables {
    bool saveAs, undo, redo, operations;  // Save is always off; Revert, Set Revert, Copy follow Save As
};                                        // operations: every operation's button or menu item

// The flag saveAs speaks for four actions at once, because they depend on the same thing: a
// texture being loaded. Non-fatal checks are used so that one call reports all the items that are
// wrong, with their names.
void ExpectEnables(const WindowHarness& h, const Enables& want) {
    EXPECT_FALSE(h.Action("cmdSave")->isEnabled());
    for (const char* name : {"cmdSaveAs", "cmdRevert", "cmdSetRevert", "cmdCopy"})
        EXPECT_EQ(h.Action(name)->isEnabled(), want.saveAs) << name;
    EXPECT_EQ(h.Action("cmdUndo")->isEnabled(), want.undo);
    EXPECT_EQ(h.Action("cmdRedo")->isEnabled(), want.redo);
    for (const char* name : {"cmdWeightSeem", "cmdOffSeem", "cmdSpeckel"})
        EXPECT_EQ(h.Button(name)->isEnabled(), want.operations) << name;
    EXPECT_EQ(h.Action("cmdPeriodize")->isEnabled(), want.operations);
    // Walking the operations table covers an operation added later without a change here. Its
    // entry tells whether the window shows it as a button or as a menu item, and looking for the
    // wrong kind would find nothing.
    for (const ops::Operation& op : ops::Operations()) {
        const std::string name(op.window.object);
        const bool on = op.window.button ? h.Button(name.c_str())->isEnabled() : h.Action(name.c_str())->isEnabled();
        EXPECT_EQ(on, want.operations) << name;
    }
    // These stay usable with or without a texture, and so they take no flag.
    for (const char* name : {"cmdOpen", "cmdExit", "cmdPaste", "cmdAbout", "cmdWidth", "cmdHeight", "cmdBoth"})
        EXPECT_TRUE(h.Action(name)->isEnabled()) << name;
}

// The steps share one window and each starts from the state the one before it left, so they cannot
// be reordered or run alone. The texture is 8 by 6 because the offset operation refuses odd sides.
TEST_F(CommandsTest, EnabledStatesFollowEveryEvent) {
    struct Step {
        const char* event;
        std::function<void()> run;
        Enables after;
    };
    const std::vector<Step> steps = {
        {"start", [] {}, {false, false, false, false}},
        {"load", [&] { h.LoadTexture(8, 6); }, {true, false, false, true}},
        {"operation", [&] { h.Run("offset"); }, {true, true, false, true}},
        {"undo", [&] { h.Action("cmdUndo")->trigger(); }, {true, false, true, true}},
        {"redo", [&] { h.Action("cmdRedo")->trigger(); }, {true, true, false, true}},
        {"undo again", [&] { h.Action("cmdUndo")->trigger(); }, {true, false, true, true}},
        {"revert", [&] { h.Action("cmdRevert")->trigger(); }, {true, true, false, true}},
        {"set revert", [&] { h.Action("cmdSetRevert")->trigger(); }, {true, true, false, true}},
        {"save as", [&] {
             // The answer has to be queued before the command is triggered. With an empty queue
             // the fake dialog returns an empty name, which counts as a cancel, and nothing would
             // be saved.
             h.dialogs->saveAnswers.push_back(QDir::toNativeSeparators(h.textures.filePath("out.bmp")));
             h.Action("cmdSaveAs")->trigger();
         }, {true, true, false, true}},
        {"operation keeps redo", [&] {
             // Undoing puts the result in the redo buffer, and the operation that follows refills
             // undo without clearing redo. This is how both can be enabled at once.
             h.Action("cmdUndo")->trigger();
             h.Run("offset");
         }, {true, true, true, true}},
        {"load again", [&] { h.LoadTexture(4, 4, "second.bmp"); }, {true, false, false, true}},
    };
    for (const Step& step : steps) {
        // The trace adds the step's name to failures reported inside ExpectEnables, whose own line
        // numbers are the same for every step.
        SCOPED_TRACE(step.event);
        step.run();
        ExpectEnables(h, step.after);
    }
}

// --- Open and LoadPic -------------------------------------------------------

struct OpenCase {
    const char* name;
    const char* file;    // created in the textures folder when `exists`
    bool exists;
    bool loads;
    const char* message;  // what the refusal says, "" for no message
};

// Each case runs on a fresh window, which is why the test can expect exactly one dialog call, an
// empty start folder and, on refusal, no file name at all.
class OpenTest : public CommandsTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenTest, AcceptsOnlyExistingPictureNames) {
    const OpenCase& c = GetParam();
    QString answer;
    if (std::string(c.file).empty()) {
        answer = "";  // cancelled
    } else if (c.exists) {
        // WriteTexture stores bitmap bytes whatever the name says, so the cases differ in their
        // names and not in their content. The 3 by 2 size gives the count of 6 expected after a
        // load.
        answer = h.WriteTexture(c.file, DistinctPicture(3, 2));
    } else {
        answer = QDir::toNativeSeparators(h.textures.filePath(c.file));
    }
    // Confirms that a file with another extension really is on disk, so that a refusal of wall or
    // wall.bmp.txt comes from the name and not from a missing file. The wall.jpg case passes
    // through here too and is then loaded.
    if (c.exists && !QString(c.file).endsWith(".bmp", Qt::CaseInsensitive)) {
        // A real bitmap under a name the command refuses.
        ASSERT_TRUE(QFile::exists(answer));
    }
    h.OpenFile(answer);

    // The checks that follow index the first call, so the test has to stop here if the dialog was
    // not asked.
    ASSERT_EQ(h.dialogs->openCalls.size(), 1u);
    EXPECT_EQ(h.dialogs->openCalls[0].title, "Open File.");
    EXPECT_EQ(h.dialogs->openCalls[0].filter, ui::OpenFilter());
    EXPECT_EQ(h.dialogs->openCalls[0].folder, QDir::rootPath()) << "no start folder yet";
    if (c.loads) {
        EXPECT_EQ(State().TexCount, 6);
        EXPECT_EQ(QString::fromStdString(State().CurFile), answer);
        EXPECT_EQ(QString::fromStdString(State().StartDir),
                  QDir::toNativeSeparators(h.textures.path() + "/"));
    } else {
        EXPECT_EQ(State().TexCount, 0);
        EXPECT_EQ(State().CurFile, "");
        EXPECT_EQ(State().StartDir, "") << "nothing changes, not even the start folder";
        EXPECT_TRUE(h.captions.isEmpty());
    }
    // Tests the first character, so an empty string means that no message is expected. A refusal
    // has to name the full path as well as the reason, so that the user can tell which file was
    // meant.
    if (*c.message) {
        ASSERT_EQ(h.messages->calls.size(), 1u);
        EXPECT_EQ(h.messages->calls[0].title, "Kelvane");
        EXPECT_TRUE(h.messages->calls[0].text.contains(answer)) << h.messages->calls[0].text.toStdString();
        EXPECT_TRUE(h.messages->calls[0].text.contains(c.message)) << h.messages->calls[0].text.toStdString();
    } else {
        EXPECT_TRUE(h.messages->calls.empty());
    }
}

// A picture under any readable extension loads whatever its content's format
// (a bitmap named .jpg too); other names, and names of no file, are refused
// with a message and change nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, OpenTest,
    ::testing::Values(OpenCase{"cancel", "", false, false, ""}, OpenCase{"upper_case", "WALL.BMP", true, true, ""},
                      OpenCase{"mixed_case", "wall.Bmp", true, true, ""},
                      OpenCase{"double_extension", "wall.bmp.txt", true, false, "must end in one of .bmp"},
                      OpenCase{"jpg", "wall.jpg", true, true, ""},
                      OpenCase{"no_extension", "wall", true, false, "must end in one of .bmp"},
                      OpenCase{"missing", "missing.bmp", false, false, "There is no file"},
                      OpenCase{"hidden", ".hidden.bmp", true, false, "is a hidden file"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CommandsTest, NextOpenStartsInTheFolderOfTheLastFile) {
    h.LoadTexture(3, 2);
    // Nothing is queued, so the fake answers with an empty name. The call is still recorded with
    // the folder it was given, which is what this test is about.
    h.window->Open();  // cancelled
    ASSERT_EQ(h.dialogs->openCalls.size(), 2u);
    EXPECT_EQ(h.dialogs->openCalls[1].folder, QDir::toNativeSeparators(h.textures.path() + "/"));
    EXPECT_EQ(State().TexCount, 6) << "cancelling keeps the texture";
}

TEST_F(CommandsTest, UnreadableFileChangesOnlyTheFileNames) {
    h.LoadTexture(3, 2);
    // Taken before the second open, because State() follows the window and would otherwise be
    // compared with itself.
    const std::vector<std::array<int, 3>> before = Channels(State().Pixels);
    // A second folder is needed to see the start folder change. In the textures folder, the old
    // and the new value would be the same.
    QTemporaryDir other;
    const QString broken = QDir::toNativeSeparators(other.filePath("broken.bmp"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
    file.close();
    h.captions.clear();

    h.OpenFile(broken);
    // The name passes the checks, since it exists and ends in .bmp, so the current file and the
    // start folder move on before the content turns out to be unreadable. A name that is refused,
    // or a picture that is too large, leaves both as they were.
    EXPECT_EQ(QString::fromStdString(State().CurFile), broken);
    EXPECT_EQ(QString::fromStdString(State().StartDir), QDir::toNativeSeparators(other.path() + "/"));
    EXPECT_EQ(State().TexCount, 6);
    EXPECT_EQ(Channels(State().Pixels), before);
    EXPECT_EQ(h.window->picTex()->toolTip(), "3 by 2");
    EXPECT_TRUE(h.captions.isEmpty());
    // The failure is said, naming the file.
    ASSERT_EQ(h.messages->calls.size(), 1u);
    EXPECT_EQ(h.messages->calls[0].title, "Kelvane");
    EXPECT_TRUE(h.messages->calls[0].text.contains(broken)) << h.messages->calls[0].text.toStdString();
    // The earlier texture is still loaded, so its commands remain available, and a failed load
    // leaves nothing to undo.
    ExpectEnables(h, {true, false, false, true});
}

// A bitmap header claiming 16385 x 16385 pixels (past 2^28), with no pixel data.
QByteArray HugeBitmapHeader() {
    // The 54 bytes are the 14-byte file header and the 40-byte information header of a bitmap.
    // Filling with zeros first leaves the fields not set below, such as the compression, at zero.
    QByteArray b(54, '\0');
    // Bitmap fields are stored with the lowest byte first, whatever the machine's own order. 16385
    // is 0x4001 and is written as 01 40 00 00.
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    // 16384 squared is exactly 2^28, so 16385 is the smallest square side past it: 268,468,225
    // pixels against 268,435,456.
    put32(18, 16385);
    put32(22, 16385);
    b[26] = 1;   // planes
    b[28] = 24;  // bits per pixel
    return b;
}

TEST_F(CommandsTest, TooLargeTextureIsRefusedWithAMessage) {
    h.LoadTexture(3, 2, "small.bmp");
    const std::string curFile = State().CurFile, startDir = State().StartDir;
    QTemporaryDir other;
    const QString huge = QDir::toNativeSeparators(other.filePath("huge.bmp"));
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file holds no pixels, so a message about size can come only from the dimensions claimed
    // in the header. It also keeps the test from having to write hundreds of megabytes.
    file.write(HugeBitmapHeader());
    file.close();

    h.OpenFile(huge);
    ASSERT_EQ(h.messages->calls.size(), 1u);
    EXPECT_EQ(h.messages->calls[0].title, "Kelvane");
    EXPECT_TRUE(h.messages->calls[0].text.contains("too large")) << h.messages->calls[0].text.toStdString();
    // Unlike an unreadable file, a texture that is too large leaves even the file name and the
    // start folder alone, and the earlier texture stays loaded.
    EXPECT_EQ(State().CurFile, curFile);
    EXPECT_EQ(State().StartDir, startDir);
    EXPECT_EQ(State().TexCount, 6);
}

// --- Layout after a load ------------------------------------------------------

struct LayoutCase {
    int width, height;
    const char* tooltip;
};

class LayoutTest : public CommandsTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, WindowGrowsAroundTheTiledDisplay) {
    const auto [width, height, tooltip] = GetParam();
    h.Start();
    // Read after Start and before the load, so that a difference later can come only from the
    // layout done by the load.
    const QPoint picPos = h.window->picTex()->pos();
    h.LoadTexture(width, height);
    ui::MainWindow& w = *h.window;
    const double tx = w.twipsPerPixelX(), ty = w.twipsPerPixelY();

    EXPECT_EQ(State().TexWidth, width);
    EXPECT_EQ(State().TexHeight, height);
    EXPECT_EQ(State().TexCount, width * height);
    EXPECT_EQ(Records(State().Pixels).size(), static_cast<std::size_t>(width * height));
    // The display shows two tiles each way inside a frame of 2 pixels on each side, hence the 4. A
    // 3 by 2 texture gives a 10 by 8 widget around 6 by 4 pixels of picture.
    EXPECT_EQ(w.picTex()->size(), QSize(2 * width + 4, 2 * height + 4));
    EXPECT_EQ(w.picTex()->contentsRect().size(), QSize(2 * width, 2 * height));
    EXPECT_EQ(w.picTex()->pos(), picPos) << "the display stays where it is";
    // At least as wide as the whole menu bar.
    const QSize window(std::max(TwipsToPixels(std::max((2 * width + 4) * tx + 1860, 2310.0), tx),
                                w.menuBar()->sizeHint().width()),
                       TwipsToPixels(std::max((2 * height + 4) * ty + 870, 6165.0), ty));
    // At 15 twips to the pixel, a 256 by 128 texture needs 516 * 15 + 1860 = 9600 twips, or 640
    // pixels, in width. In height it needs 260 * 15 + 870 = 4770 twips, which is below the minimum
    // of 6165 and so becomes 411 pixels.
    EXPECT_EQ(w.size(), window);
    EXPECT_FALSE(w.picTex()->scaledView());
    // Equal limits fix the window's size, so the user cannot resize it. The load has to move both
    // limits together with the size, or the new size would be held back by the old ones.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(h.Find<QWidget>("lnDark")->width(), w.width());
    EXPECT_EQ(h.Find<QWidget>("lnLight")->width(), w.width());
    EXPECT_EQ(w.picTex()->toolTip(), tooltip);
    ExpectDisplayShowsPixels(w);
    // A load also sets the revert point, so Revert works straight away without Set Revert.
    EXPECT_EQ(Channels(State().RevertBuf), Channels(State().Pixels));

    // The widget paints the tiles inside its 2-pixel frame, unscaled.
    const Surface tiled = test::TiledTexture(w);
    // This grabs the whole widget with its frame, unlike Shown, which grabs the drawing area
    // alone. That is why the loop reads at x + 2 and y + 2. The pixels are also converted, because
    // Qt keeps red in the high colour byte and a ColourRef keeps it in the low one.
    const QImage shown = w.picTex()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Guards the pixel reads below, which would go outside the image if the widget were smaller
    // than expected.
    ASSERT_EQ(shown.size(), w.picTex()->size());
    int wrong = 0;
    for (int y = 0; y < 2 * height; ++y)
        for (int x = 0; x < 2 * width; ++x)
            if (Rgb32ToColourRef(shown.pixel(x + 2, y + 2)) != PixelAt(tiled, x, y)) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// At 96 dpi, the 3 by 2 case falls under both minimums, since its width needs 10 * 15 + 1860 =
// 2010 twips against 2310. The 16 by 16 case passes the width minimum with 2400 twips, and all
// three stay under the minimum height.
INSTANTIATE_TEST_SUITE_P(Sizes, LayoutTest,
                         ::testing::Values(LayoutCase{3, 2, "3 by 2"}, LayoutCase{16, 16, "16 by 16"},
                                           LayoutCase{256, 128, "256 by 128"}),
                         [](const auto& testCase) {
                             return std::to_string(testCase.param.width) + "x" + std::to_string(testCase.param.height);
                         });

TEST_F(CommandsTest, SixteenSquareAtNinetySixDpiMeetsTheMinimumHeight) {
    // The expected sizes below are plain pixel numbers that hold at 15 twips to the pixel: 2400 /
    // 15 = 160 and 6165 / 15 = 411. On other screens LayoutTest checks the same rule with the
    // window's own factors.
    if (h.window->twipsPerPixelX() != 15 || h.window->twipsPerPixelY() != 15) GTEST_SKIP() << "screen not at 96 dpi";
    h.LoadTexture(16, 16);
    EXPECT_EQ(h.window->picTex()->size(), QSize(36, 36));
    // 2400 x 6165 twips, or the whole menu bar's width when that is wider.
    EXPECT_EQ(h.window->size(), QSize(std::max(160, h.window->menuBar()->sizeHint().width()), 411));
}

TEST_F(CommandsTest, PixelsAreReadRowByRow) {
    h.LoadTexture(256, 128);
    const QImage picture = DistinctPicture(256, 128);
    // The elements are numbered from 1. With rows of 256, number 257 is the first pixel of the
    // second row, and 256 * 128 = 32768 is the last one. Reading by columns would put number 2 and
    // onwards elsewhere and fail the second entry.
    const std::pair<std::size_t, QPoint> elements[] = {{1, {0, 0}}, {257, {0, 1}}, {32768, {255, 127}}};
    for (const auto& [index, at] : elements) {
        const PixelRec p = Records(State().Pixels)[index - 1];
        EXPECT_EQ(p.X, at.x()) << index;
        EXPECT_EQ(p.Y, at.y()) << index;
        EXPECT_EQ(PackColour(p), Rgb32ToColourRef(picture.pixel(at))) << index;
    }
}

TEST_F(CommandsTest, LoadingAnotherSizeReplacesEveryBuffer) {
    h.LoadTexture(16, 16);
    // Gives the undo buffer real colours at the old size. Without this, the check for zeros below
    // could pass on a buffer that had never been used.
    h.Run("offset");
    h.LoadTexture(64, 32, "wide.bmp");
    EXPECT_EQ(Records(State().Pixels).size(), 2048u);
    EXPECT_EQ(Channels(State().RevertBuf), Channels(State().Pixels));
    // 64 * 32 = 2048 records. Comparing whole vectors checks the new length and the cleared
    // content together.
    const std::vector<std::array<int, 3>> zeros(2048, {0, 0, 0});
    EXPECT_EQ(Channels(State().UndoBuf), zeros);
    EXPECT_EQ(Channels(State().RedoBuf), zeros);
    EXPECT_EQ(h.window->picTex()->toolTip(), "64 by 32");
}

TEST_F(CommandsTest, PasteLoadsTheClipboardPicture) {
    h.LoadTexture(3, 2);
    const std::string startDir = State().StartDir;
    QGuiApplication::clipboard()->setImage(DistinctPicture(5, 4));
    h.Action("cmdPaste")->trigger();
    EXPECT_EQ(State().TexCount, 20);
    // A pasted picture has no file, so the current name is emptied, but the start folder is kept
    // for the next Open dialog.
    EXPECT_EQ(State().CurFile, "");
    EXPECT_EQ(State().StartDir, startDir);
    ExpectEnables(h, {true, false, false, true});

    // Text only: nothing happens.
    QGuiApplication::clipboard()->setText("no picture");
    h.captions.clear();
    h.Action("cmdPaste")->trigger();
    EXPECT_EQ(State().TexCount, 20);
    EXPECT_TRUE(h.captions.isEmpty());
}

TEST_F(CommandsTest, CopyPutsOneTileOnTheClipboard) {
    h.LoadTexture(6, 4);
    // Changes the texture first, so that a copy made from the loaded file or from the revert
    // buffer would show up as wrong colours.
    h.Run("offset");
    // The clipboard is shared by the whole process. Clearing it makes sure that the picture read
    // back was put there by this command and not by an earlier test.
    QGuiApplication::clipboard()->clear();
    h.Action("cmdCopy")->trigger();
    const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    // One tile is 6 by 4. A copy of what the display shows would be 12 by 8 and would stop the
    // test here.
    ASSERT_EQ(copied.size(), QSize(6, 4));
    const PixelBuffer pixels = Records(State().Pixels);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(Rgb32ToColourRef(copied.pixel(x, y)), PackColour(pixels[static_cast<std::size_t>(y * 6 + x)]));
}

// --- Save As ----------------------------------------------------------------

struct SaveCase {
    const char* name;
    const char* file;    // "" cancels
    const char* format;  // what the file holds ("" when nothing is written); BMP and PNG keep every pixel
    bool message;        // the refusal is said
    const char* filter = "";   // the filter chosen ("": the one the dialog starts on, Pictures)
    const char* written = "";  // the name written, when not the one typed
};

class SaveAsTest : public CommandsTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveAsTest, WritesOneTileInTheFormatItsNameAsks) {
    h.LoadTexture(6, 4);
    h.Run("offset");
    // These are copies, kept because a successful save replaces both values in the live state,
    // while a cancelled or refused one must leave them as they are.
    const std::string curFile = State().CurFile, startDir = State().StartDir;
    QTemporaryDir target;
    const QString typed = std::string(GetParam().file).empty()
                              ? QString()
                              : QDir::toNativeSeparators(target.filePath(GetParam().file));
    // The dialog returns what was typed, but the command may complete the name. Typing tex under
    // the Pictures filter writes tex.bmp, so the file is looked for under the completed name.
    const QString path = *GetParam().written ? QDir::toNativeSeparators(target.filePath(GetParam().written)) : typed;
    h.dialogs->saveAnswers.push_back(typed);
    // The filter decides what happens to a name without an extension: under Pictures or BitMap
    // Files it gets .bmp, while under All Files it is refused. An empty choice leaves the filter
    // the dialog started on.
    h.dialogs->chooseFilter = GetParam().filter;
    h.captions.clear();
    h.Action("cmdSaveAs")->trigger();

    ASSERT_EQ(h.dialogs->saveCalls.size(), 1u);
    EXPECT_EQ(h.dialogs->saveCalls[0].title, "Save File.");
    EXPECT_EQ(h.dialogs->saveCalls[0].filter, ui::SaveFilter());
    EXPECT_EQ(h.dialogs->saveCalls[0].folder, QString::fromStdString(startDir) + "texture.bmp")
        << "the current file's name is offered";
    EXPECT_TRUE(h.dialogs->saveCalls[0].selected.startsWith("Pictures (")) << "Pictures first";
    // Saving does not touch the picture, so there is no redraw and no progress caption.
    EXPECT_TRUE(h.captions.isEmpty());
    EXPECT_FALSE(h.Action("cmdSave")->isEnabled());
    if (GetParam().message) {
        ASSERT_EQ(h.messages->calls.size(), 1u);
        EXPECT_EQ(h.messages->calls[0].title, "Kelvane");
        EXPECT_TRUE(h.messages->calls[0].text.contains(path)) << h.messages->calls[0].text.toStdString();
        EXPECT_TRUE(h.messages->calls[0].text.contains(".bmp, ")) << "names the extensions that work";
        EXPECT_TRUE(h.messages->calls[0].text.contains(".png")) << "names the extensions that work";
    } else {
        EXPECT_TRUE(h.messages->calls.empty());
    }
    const QByteArray format = GetParam().format;
    // An empty format covers both a cancel and a refusal. The target folder must then be empty,
    // which also rules out a file created and left behind before the name was refused.
    if (format.isEmpty()) {
        EXPECT_EQ(State().CurFile, curFile);
        EXPECT_EQ(State().StartDir, startDir);
        EXPECT_TRUE(QDir(target.path()).isEmpty());
        return;
    }
    EXPECT_EQ(QString::fromStdString(State().CurFile), path);
    EXPECT_EQ(QString::fromStdString(State().StartDir), QDir::toNativeSeparators(target.path() + "/"));
    QImageReader reader(path);
    // By default the reader tries the file's extension first. Going by the content is what makes
    // the next check able to catch a bitmap written under the name tex.png.
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), format.toLower()) << "the file holds what its name asks for";
    const QImage saved = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), QSize(6, 4));
    // The GIF case can stay in the exact comparison below, because 24 pixels need at most 24
    // colours and so fit a palette of 256.
    if (format == "JPEG") return;  // lossy
    const PixelBuffer pixels = Records(State().Pixels);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(Rgb32ToColourRef(saved.pixel(x, y)), PackColour(pixels[static_cast<std::size_t>(y * 6 + x)]));
}

// A name without an extension, or with one no writer takes, names no format.
INSTANTIATE_TEST_SUITE_P(Names, SaveAsTest,
                         ::testing::Values(SaveCase{"cancel", "", "", false}, SaveCase{"bmp", "tex.bmp", "BMP", false},
                                           SaveCase{"upper_bmp", "TEX.BMP", "BMP", false},
                                           SaveCase{"png", "tex.png", "PNG", false},
                                           SaveCase{"upper_png", "TEX.PNG", "PNG", false},
                                           SaveCase{"jpg", "tex.jpg", "JPEG", false},
                                           SaveCase{"gif", "tex.Gif", "GIF", false},
                                           SaveCase{"no_extension", "tex", "", true, "All Files"},
                                           SaveCase{"no_extension_pictures", "tex", "BMP", false, "", "tex.bmp"},
                                           SaveCase{"no_extension_bitmaps", "tex", "BMP", false, "BitMap Files",
                                                    "tex.bmp"},
                                           SaveCase{"unknown", "x.xyz", "", true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CommandsTest, SaveAsAfterPasteStartsInTheProgramFolder) {
    QGuiApplication::clipboard()->setImage(DistinctPicture(2, 2));
    h.Action("cmdPaste")->trigger();
    ASSERT_EQ(State().TexCount, 4);
    // With neither a current file nor a start folder after a paste, the dialog falls back to the
    // program folder and is offered no file name. Nothing is queued, so it counts as cancelled.
    h.Action("cmdSaveAs")->trigger();  // cancelled
    ASSERT_EQ(h.dialogs->saveCalls.size(), 1u);
    EXPECT_EQ(h.dialogs->saveCalls[0].folder, QDir::toNativeSeparators(h.programDir.path()));
}

TEST_F(CommandsTest, FailedSaveSaysSo) {
    h.LoadTexture(4, 4);
    // The name itself is acceptable, but its folder does not exist. The failure therefore comes
    // from writing the file and not from the check of the extension.
    const QString path = QDir::toNativeSeparators(h.textures.filePath("no/such/folder/tex.bmp"));
    h.dialogs->saveAnswers.push_back(path);
    h.Action("cmdSaveAs")->trigger();
    ASSERT_EQ(h.messages->calls.size(), 1u);
    EXPECT_EQ(h.messages->calls[0].title, "Kelvane");
    EXPECT_TRUE(h.messages->calls[0].text.contains(path)) << h.messages->calls[0].text.toStdString();
    // The current file has already moved to the new name when the write fails. This differs from a
    // name refused for its extension, which changes nothing.
    EXPECT_EQ(QString::fromStdString(State().CurFile), path);
}

// --- History through the commands ---------------------------------------------

class HistoryTest : public CommandsTest {
protected:
    void SetUp() override {
        // The base creates the window and has to run first, as loading a texture needs it. The
        // colours are then copied as the starting point that the history tests return to.
        CommandsTest::SetUp();
        h.LoadTexture(8, 6);
        loaded = Channels(State().Pixels);
    }
    std::vector<std::array<int, 3>> Now() const { return Channels(State().Pixels); }
    // Checks the display after each history command, so that a command that swaps the buffers but
    // forgets to redraw fails here and not just in a test of its own.
    void Trigger(const char* action) {
        h.Action(action)->trigger();
        ExpectDisplayShowsPixels(*h.window);
    }
    std::vector<std::array<int, 3>> loaded;
};

TEST_F(HistoryTest, UndoThenRedoBringsTheResultBack) {
    h.Run("offset");
    const auto a = Now();
    // If the operation changed nothing, undo and redo could do nothing either and the rest would
    // still pass, so the test stops here in that case.
    ASSERT_NE(a, loaded);
    Trigger("cmdUndo");
    EXPECT_EQ(Now(), loaded);
    Trigger("cmdRedo");
    EXPECT_EQ(Now(), a);
}

TEST_F(HistoryTest, OperationAfterUndoKeepsRedo) {
    h.Run("offset");
    const auto a = Now();
    Trigger("cmdUndo");
    h.Field("txtPasses")->setText("1");
    h.Run("weighted");
    const auto b = Now();
    ASSERT_NE(b, loaded);
    // At this point the texture is b, undo holds the loaded picture and redo still holds a. Redo
    // then brings back a and puts b in undo, so the last undo gives b and not the loaded picture.
    ExpectEnables(h, {true, true, true, true});
    Trigger("cmdRedo");
    EXPECT_EQ(Now(), a);
    Trigger("cmdUndo");
    EXPECT_EQ(Now(), b);
}

TEST_F(HistoryTest, SetRevertMovesTheRevertPointWithoutRedrawing) {
    h.Run("offset");
    const auto first = Now();
    h.captions.clear();
    const Surface before = test::Shown(*h.window);
    // The display has four tiles of 8 by 6 pixels, so 4 * 8 * 6 = 192 values are copied for
    // comparison with the same range taken after the command.
    const std::vector<std::uint32_t> display(before.Bits(), before.Bits() + 4 * 8 * 6);
    Trigger("cmdSetRevert");
    EXPECT_TRUE(h.captions.isEmpty()) << "no redraw";
    const Surface after = test::Shown(*h.window);
    EXPECT_EQ(std::vector<std::uint32_t>(after.Bits(), after.Bits() + 4 * 8 * 6), display);
    h.Run("offset");
    const auto second = Now();
    // Revert returns to first, the point set above, and not to the loaded file. It also takes a
    // snapshot like an operation, so the undo that follows brings back second.
    Trigger("cmdRevert");
    EXPECT_EQ(Now(), first);
    Trigger("cmdUndo");
    EXPECT_EQ(Now(), second);
}

TEST_F(HistoryTest, RevertRightAfterLoadKeepsTheTexture) {
    Trigger("cmdRevert");
    EXPECT_EQ(Now(), loaded);
    // Revert takes its snapshot even when the picture is already the same, so Undo becomes
    // available and steps through two equal pictures.
    ExpectEnables(h, {true, true, false, true});
    Trigger("cmdUndo");
    EXPECT_EQ(Now(), loaded);
    Trigger("cmdRedo");
    EXPECT_EQ(Now(), loaded);
}

// --- The three buttons and their captions -------------------------------------------

struct ButtonCase {
    const char* button;
    QStringList captions;  // with Passes "2"
};

class ButtonTest : public CommandsTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTest, RunsTakesTheSnapshotAndRedraws) {
    h.LoadTexture(8, 6);
    const auto loaded = Channels(State().Pixels);
    // The weighted operation shows one caption for each pass, so 2 is the smallest number that
    // shows the counting. The other two buttons show a single caption whatever is typed here.
    h.Field("txtPasses")->setText("2");
    h.captions.clear();
    QTest::mouseClick(h.Button(GetParam().button), Qt::LeftButton);
    // The whole list is compared in order: the operation's own captions, the plain title when it
    // ends, then the redraw's caption and the plain title again. A redraw begun before the
    // operation had finished would change this order.
    EXPECT_EQ(h.captions, GetParam().captions);
    EXPECT_EQ(h.window->windowTitle(), "Kelvane");
    EXPECT_EQ(Channels(State().UndoBuf), loaded);
    ExpectEnables(h, {true, true, false, true});
    ExpectDisplayShowsPixels(*h.window);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ButtonTest,
    ::testing::Values(ButtonCase{"cmdWeightSeem",
                                 {"Kelvane - Seeming Pass 1 of 2", "Kelvane - Seeming Pass 2 of 2", "Kelvane",
                                  "Kelvane - UpDateing", "Kelvane"}},
                      ButtonCase{"cmdOffSeem", {"Kelvane - Offset Seeming", "Kelvane", "Kelvane - UpDateing", "Kelvane"}},
                      ButtonCase{"cmdSpeckel", {"Kelvane - Speckeling", "Kelvane", "Kelvane - UpDateing", "Kelvane"}}),
    [](const auto& testCase) { return std::string(testCase.param.button); });

// --- Periodize, from the Seem menu -----------------------------------------------

// A ramp across both seams under a little grain: jumps of about 150 at the wrap.
QImage RampPicture(int width, int height) {
    // The channels are packed with red lowest and must stay below 256, or they would spill into
    // the next one. At 17 by 12 the largest values are 188, 121 and 168. Red would reach 256 at x
    // = 24, so a wider picture needs smaller steps.
    return MakePicture(width, height, [](int x, int y) {
        const auto r = static_cast<ColourRef>(40 + 9 * x + (x * 7 + y * 3) % 5);
        const auto g = static_cast<ColourRef>(30 + 8 * y + (x + y * 5) % 4);
        const auto b = static_cast<ColourRef>(60 + 4 * x + 4 * y);
        return r | g << 8 | b << 16;
    });
}

class PeriodizeTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        // The width of 17 is odd, which this operation has to accept, although the offset
        // operation refuses it.
        h.OpenFile(h.WriteTexture("ramp.bmp", RampPicture(17, 12)));
        loaded = State().Pixels;
        h.captions.clear();
    }
    // ops::Periodize over the loaded picture.
    PixelBuffer Expected(SeamDirection direction) const {
        // Works on a copy, because Periodize changes the picture it is given and loaded is still
        // needed for comparison. Since the expected result comes from the same function, these
        // tests check that the window passes the right picture and direction, not the arithmetic.
        Image picture = loaded;
        ops::Periodize(picture, direction, 0, {});
        return Records(picture);
    }
    Image loaded;
};

TEST_F(CommandsTest, PeriodizeWaitsForATexture) {
    QAction* periodize = h.Action("cmdPeriodize");
    EXPECT_FALSE(periodize->isEnabled());
    // Qt ignores a trigger on a disabled action, so this checks the action alone. The direct run
    // below goes round it and reaches the window's own check for a texture.
    periodize->trigger();
    h.Run("periodize");  // running it directly does nothing either
    EXPECT_TRUE(h.captions.isEmpty());
    ExpectEnables(h, {false, false, false, false});
    h.LoadTexture(6, 5);
    EXPECT_TRUE(periodize->isEnabled());
}

TEST_F(PeriodizeTest, TakesTheSnapshotShowsItsCaptionAndRedraws) {
    QStringList titles;  // the window's title as each caption is shown
    // This replaces the observer that the harness installed, so it has to fill the caption list
    // itself. Reading the title inside the callback proves that the title has already changed when
    // the observer is told.
    h.window->setCaptionObserver([&](const QString& c) {
        h.captions << c;
        titles << h.window->windowTitle();
    });
    h.Action("cmdPeriodize")->trigger();
    const QStringList expected = {"Kelvane - Periodizing", "Kelvane", "Kelvane - UpDateing", "Kelvane"};
    EXPECT_EQ(h.captions, expected);
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(h.window->windowTitle(), "Kelvane");
    EXPECT_EQ(Channels(State().Pixels), Channels(Expected(SeamDirection::Both)));
    EXPECT_NE(Channels(State().Pixels), Channels(loaded));
    EXPECT_EQ(Channels(State().UndoBuf), Channels(loaded));
    ExpectEnables(h, {true, true, false, true});
    ExpectDisplayShowsPixels(*h.window);
}

TEST_F(PeriodizeTest, UndoAndRedoSwapTheTextureBack) {
    h.Action("cmdPeriodize")->trigger();
    const auto result = Channels(State().Pixels);
    h.Action("cmdUndo")->trigger();
    EXPECT_EQ(Channels(State().Pixels), Channels(loaded));
    ExpectDisplayShowsPixels(*h.window);
    ExpectEnables(h, {true, false, true, true});
    h.Action("cmdRedo")->trigger();
    EXPECT_EQ(Channels(State().Pixels), result);
    ExpectDisplayShowsPixels(*h.window);
}

TEST_F(PeriodizeTest, FollowsTheSeemMenusDirection) {
    struct Case {
        const char* item;
        SeamDirection direction;
    };
    std::vector<std::vector<std::array<int, 3>>> results;
    for (const Case& c : {Case{"cmdWidth", SeamDirection::Vertical}, Case{"cmdHeight", SeamDirection::Horizontal},
                          Case{"cmdBoth", SeamDirection::Both}}) {
        SCOPED_TRACE(c.item);
        // The menu item sets the direction, which Periodize reads when it runs. Undoing at the end
        // of each round puts the loaded picture back, so that all three results start from the
        // same input.
        h.Action(c.item)->trigger();
        h.Action("cmdPeriodize")->trigger();
        results.push_back(Channels(State().Pixels));
        EXPECT_EQ(results.back(), Channels(Expected(c.direction)));
        h.Action("cmdUndo")->trigger();
    }
    // The three directions have to give different pictures. Otherwise a window that ignored the
    // menu could pass on a picture for which the direction made no difference.
    EXPECT_NE(results[0], results[1]);
    EXPECT_NE(results[0], results[2]);
    EXPECT_NE(results[1], results[2]);
}

TEST_F(CommandsTest, LoadAndRefreshCaptions) {
    h.LoadTexture(4, 4);
    // Taking the captions also clears the list. Loading shows its own caption and no separate one
    // for the redraw.
    EXPECT_EQ(h.TakeCaptions(), QStringList({"Kelvane - Getting Data", "Kelvane"}));
    h.Run("offset");
    h.captions.clear();
    // The order matters: undo has something to take back from the operation above, and that in
    // turn makes redo available. A disabled action would show no captions.
    for (const char* action : {"cmdUndo", "cmdRedo", "cmdRevert"}) {
        h.Action(action)->trigger();
        EXPECT_EQ(h.TakeCaptions(), QStringList({"Kelvane - UpDateing", "Kelvane"})) << action;
    }
}

TEST_F(CommandsTest, PassesZeroStillTakesTheSnapshot) {
    h.LoadTexture(8, 6);
    const auto loaded = Channels(State().Pixels);
    h.Field("txtPasses")->setText("0");
    h.captions.clear();
    h.Run("weighted");
    EXPECT_EQ(Channels(State().Pixels), loaded);
    // With no passes to run, the operation still counts as one: it takes the snapshot and redraws,
    // so Undo is enabled although the picture is the same.
    EXPECT_TRUE(h.Action("cmdUndo")->isEnabled());
    EXPECT_EQ(h.captions.last(), "Kelvane");
    EXPECT_TRUE(h.captions.contains("Kelvane - UpDateing"));
}

TEST_F(CommandsTest, OffsetSeamOnAnOddTextureOnlyShowsTheMessage) {
    h.LoadTexture(5, 4);
    const auto loaded = Channels(State().Pixels);
    h.captions.clear();
    h.Run("offset");
    ASSERT_EQ(h.messages->calls.size(), 1u);
    EXPECT_EQ(h.messages->calls[0].text, "Textures dimentions must be of even lengths.");
    EXPECT_EQ(h.messages->calls[0].title, "Kelvane");
    EXPECT_EQ(Channels(State().Pixels), loaded);
    EXPECT_TRUE(h.captions.isEmpty());
    // The refusal comes before the snapshot, so Undo stays disabled and an earlier undo step would
    // not be lost to an operation that did nothing.
    ExpectEnables(h, {true, false, false, true});
}

TEST_F(CommandsTest, OperationsStoreTheBoundedParametersForExit) {
    h.LoadTexture(64, 32);
    h.Field("txtReach")->setText("40");
    h.Run("weighted");
    // The limit is half the shorter side: min(64, 32) / 2 = 16, so the 40 typed is cut down. The
    // state keeps the value used, while the field keeps the text.
    EXPECT_EQ(State().Params.Reach, 16) << "half the height";
    EXPECT_EQ(h.Field("txtReach")->text(), "40") << "the field keeps the text typed";
    EXPECT_TRUE(h.Field("txtReach")->toolTip().endsWith("\nUsed 16: the texture is 32 pixels high"));
    // Exit writes the settings from the state, so the file gets 16 and not the 40 still in the
    // field. The harness turns off quitting the application, which lets the test go on and read
    // the file.
    h.Action("cmdExit")->trigger();
    QFile file(h.programDir.filePath("config/kelvane.cfg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without text translation, so the line ends are seen as stored. Including
    // them on both sides makes this match a whole line and not the end of a longer key or number.
    EXPECT_TRUE(file.readAll().contains("\r\nReach=16\r\n"));
}

// --- Shortcuts --------------------------------------------------------------------

class ShortcutTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        h.Start();
        // Shortcuts and keyboard focus depend on the window being active, which the window system
        // may grant a little later. A fatal failure in SetUp keeps the test body from running and
        // failing for that reason.
        ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    }
    // Presses Ctrl+key with the focus in txtReach, its text selected.
    void PressInField(Qt::Key key) {
        QLineEdit* field = h.Field("txtReach");
        field->setFocus();
        // With all the text selected, a cut, a copy over or a typed letter taken by the field
        // would change its content, so an unchanged text shows that the key went to the window.
        field->selectAll();
        QTest::keyClick(field, key, Qt::ControlModifier);
    }
};

TEST_F(ShortcutTest, CtrlXRedoesEvenInATextField) {
    h.Run("offset");
    const auto a = Now();
    h.Action("cmdUndo")->trigger();
    PressInField(Qt::Key_X);
    EXPECT_EQ(Now(), a);
    // Ctrl+X is normally Cut in a text field and would have left it empty. 32 is the text that the
    // field starts with when there is no settings file.
    EXPECT_EQ(h.Field("txtReach")->text(), "32") << "the field's text was not cut";
    EXPECT_FALSE(h.Action("cmdRedo")->isEnabled());
}

TEST_F(ShortcutTest, CtrlZUndoesInATextField) {
    h.Run("offset");
    PressInField(Qt::Key_Z);
    EXPECT_EQ(Now(), loaded);
    EXPECT_TRUE(h.Action("cmdRedo")->isEnabled());
}

TEST_F(ShortcutTest, CtrlYDoesNothing) {
    h.Run("offset");
    h.Action("cmdUndo")->trigger();
    // The key is tried with the picture and then with the field as its target. A redo is waiting
    // both times, so a key that was bound to Redo would show in the colours and in the enabled
    // state.
    for (bool inField : {false, true}) {
        if (inField)
            PressInField(Qt::Key_Y);
        else
            QTest::keyClick(h.window->picTex(), Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(Now(), loaded);
        EXPECT_TRUE(h.Action("cmdRedo")->isEnabled());
    }
}

TEST_F(ShortcutTest, CtrlSNeverSaves) {
    QTest::keyClick(h.window->picTex(), Qt::Key_S, Qt::ControlModifier);
    PressInField(Qt::Key_S);
    EXPECT_TRUE(h.dialogs->saveCalls.empty());
    EXPECT_FALSE(h.Action("cmdSave")->isEnabled());
}

TEST_F(ShortcutTest, CtrlPPeriodizesEvenInATextField) {
    PressInField(Qt::Key_P);
    EXPECT_NE(Now(), loaded);
    EXPECT_TRUE(h.Action("cmdUndo")->isEnabled());
    EXPECT_EQ(h.Field("txtReach")->text(), "32");
}

TEST_F(ShortcutTest, CtrlAOpensSaveAsEvenInATextField) {
    PressInField(Qt::Key_A);
    // In a text field Ctrl+A normally selects all. No answer is queued, so the dialog is opened,
    // recorded and cancelled without writing a file.
    EXPECT_EQ(h.dialogs->saveCalls.size(), 1u);
}

TEST_F(ShortcutTest, DisabledItemLeavesTheKeyToTheField) {
    // Undo is disabled right after a load: Ctrl+Z undoes the typing instead.
    QLineEdit* field = h.Field("txtReach");
    field->setFocus();
    // Moves the cursor to the end without selecting, so the 5 is added to 32. With a selection it
    // would replace the text.
    field->end(false);
    QTest::keyClicks(field, "5");
    ASSERT_EQ(field->text(), "325");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "32");
    EXPECT_FALSE(h.Action("cmdUndo")->isEnabled());
}

TEST_F(ShortcutTest, ShortcutsDoNothingWhileTheAboutBoxIsOpen) {
    const std::size_t opened = h.dialogs->openCalls.size();
    h.Action("cmdAbout")->trigger();
    // The key is sent to a child and to the window itself, so that neither route reaches Open
    // while the box is showing.
    QTest::keyClick(h.window->picTex(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(h.window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(h.dialogs->openCalls.size(), opened);
    // The box is looked up while open, which works because triggering About returns without
    // waiting for it to close. Closing it enables the main window again.
    QWidget* about = h.window->findChild<QWidget*>("frmAbout");
    ASSERT_NE(about, nullptr);
    about->close();
    // Enabled again, the shortcuts work again.
    QTest::keyClick(h.window->picTex(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(h.dialogs->openCalls.size(), opened + 1);
    EXPECT_TRUE(h.window->isEnabled());
}

}  // namespace
}  // namespace kelvane::test

// --- Fields keep their text; their tooltips say the values used --------------------

namespace kelvane::test {
namespace {

struct BoundCase {
    const char* name;
    const char* button;
    const char* field;
    const char* typed;
    const char* used;  // the tooltip's second line, "" when the value ran as typed
};

class BoundedFieldTest : public CommandsTest, public ::testing::WithParamInterface<BoundCase> {};

// After a button reads and bounds its fields, each keeps the text typed and
// its tooltip adds the value it ran with, in the field's own form (Divisor
// times 10, percentages times 100), and why.
TEST_P(BoundedFieldTest, FieldKeepsItsTextAndTellsTheBoundedValue) {
    // The sides are 256, so the reach is limited to 128 in the cases that type 500.
    const BoundCase& c = GetParam();
    h.LoadTexture(256, 256);
    h.Field("txtPasses")->setText("1");
    h.Field("txtMaxTry")->setText("20");
    // Read before the run, so that the check afterwards can require the original tooltip in full,
    // with at most one line added.
    const QString tip = h.Field(c.field)->toolTip();
    // Set after the passes and tries above, so that the cases typing abc or 1e1 into one of those
    // fields replace the small default.
    h.Field(c.field)->setText(c.typed);
    // A field the button does not read keeps what was typed.
    h.Field(std::string(c.button) == "cmdOffSeem" ? "txtReach" : "txtPer")->setText("7x");
    h.Button(c.button)->click();
    EXPECT_EQ(h.Field(c.field)->text(), c.typed);
    EXPECT_EQ(h.Field(c.field)->toolTip(), *c.used ? tip + "\n" + c.used : tip);
    EXPECT_EQ(h.Field(std::string(c.button) == "cmdOffSeem" ? "txtReach" : "txtPer")->text(), "7x");
}

// Bounds go by value, not by spelling: 040 is in range and adds no line, 7.5 runs as 7 and says
// so, and -3 runs as 0.01. Text that is not a plain number, such as abc or 2.5x, adds no line
// either.
INSTANTIATE_TEST_SUITE_P(
    Fields, BoundedFieldTest,
    ::testing::Values(
        BoundCase{"reach_past_half", "cmdWeightSeem", "txtReach", "500", "Used 128: the texture is 256 pixels wide"},
        BoundCase{"speckle_reach", "cmdSpeckel", "txtReach", "500", "Used 128: the texture is 256 pixels wide"},
        BoundCase{"reach_in_range", "cmdWeightSeem", "txtReach", "040", ""},
        BoundCase{"reach_part", "cmdWeightSeem", "txtReach", "7.5", "Used 7: the reach counts whole steps"},
        BoundCase{"reach_zero", "cmdSpeckel", "txtReach", "0", "Used 1: the reach is at least 1"},
        BoundCase{"negative_divisor", "cmdWeightSeem", "txtDiv", "-3", "Used 0.01: the divisor must be above 0"},
        BoundCase{"divisor_text", "cmdWeightSeem", "txtDiv", "2.5x", ""},
        BoundCase{"passes_text", "cmdWeightSeem", "txtPasses", "abc", ""},
        BoundCase{"dist_per_zero", "cmdOffSeem", "txtMaxDist", "0", "Used 0.1: the ring is at least 0.1 percent wide"},
        BoundCase{"max_per", "cmdOffSeem", "txtPer", "35", ""},
        BoundCase{"max_try_text", "cmdSpeckel", "txtMaxTry", "1e1", ""}),
    test::CaseName<BoundCase>);

// A picture file dropped on the window opens as from the Open dialog, with
// the same checks and messages.
TEST_F(CommandsTest, DroppedFileOpensLikeTheOpenDialog) {
    h.Start();
    const QString path = h.WriteTexture("dropped.bmp", DistinctPicture(6, 4));
    auto drop = [&](const QString& file) {
        QMimeData data;
        // The events keep a pointer to this data and do not own it. It stays valid because both
        // events are delivered, and the queue is emptied, before the function returns.
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.window.get(), &enter);
        // Dragging in is accepted for notes.txt as well as for the bitmap. The name is judged
        // after the drop, where a refusal can be explained with a message.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.window.get(), &dropped);
        // Lets any work that the drop put off until later finish before the checks that follow the
        // call.
        QCoreApplication::processEvents();
    };
    drop(path);
    EXPECT_EQ(State().TexCount, 24);
    EXPECT_EQ(QString::fromStdString(State().CurFile), path);
    EXPECT_EQ(h.window->picTex()->toolTip(), "6 by 4");
    EXPECT_TRUE(h.dialogs->openCalls.empty()) << "no dialog";

    // This file is never written, so the drop has to be refused. The message names it, and the 6
    // by 4 texture of 24 pixels stays.
    drop(h.textures.filePath("notes.txt"));
    ASSERT_EQ(h.messages->calls.size(), 1u);
    EXPECT_TRUE(h.messages->calls[0].text.contains("notes.txt"));
    EXPECT_EQ(State().TexCount, 24);
}

TEST(DialogFilters, BitmapsFirstThenEveryPictureFormatThenAllFiles) {
    EnsureApplication();
    // Each filter is paired with the list of extensions it has to offer, so the two dialogs are
    // checked by the same rules while reading and writing may support different formats.
    const std::pair<QString, QStringList> filters[] = {{ui::OpenFilter(), io::ReadableExtensions()},
                                                       {ui::SaveFilter(), io::WritableExtensions()}};
    for (const auto& [filter, extensions] : filters) {
        SCOPED_TRACE(filter.toStdString());
        const QStringList parts = filter.split(";;");
        // Two semicolons separate the filters in a Qt dialog. The parts are indexed below, so
        // there have to be exactly three.
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(parts[0], "BitMap Files (*.bmp)");
        EXPECT_EQ(parts[2], "All Files (*)");
        QStringList patterns;
        for (const QString& e : extensions) patterns << "*." + e;
        EXPECT_EQ(parts[1], "Pictures (" + patterns.join(' ') + ")");
        // The pattern list is built from the same extensions as the filter and would agree with it
        // even if a format were missing from both. Naming four formats outright catches that.
        for (const char* common : {"*.bmp", "*.png", "*.jpg", "*.tif"}) EXPECT_TRUE(patterns.contains(common)) << common;
    }
}

}  // namespace
}  // namespace kelvane::test
