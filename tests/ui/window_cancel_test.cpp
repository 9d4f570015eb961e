// Operations run while the window goes on taking input: Esc, Exit and the
// close box stop them, a stopped run leaves the texture and the history as
// before it, the commands that touch them are ignored meanwhile, and a run
// that is not stopped gives the same pixels and captions as ever.
#include <QFile>
#include <QTest>
#include <cstring>

#include "core/Random.h"
#include "ops/OffsetSeam.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"
#include "tests/ui/WindowHarness.h"
#include "ui/PictureArea.h"

namespace kelvane::test {
using namespace kelvane::ops;
namespace {

// The weighted seam's Passes from the settings file: far more than ever ends.
const QByteArray kHugePasses =
    "[Settings]\r\nReach=32\r\nFlux=8\r\nDivisor=0.4\r\nPasses=1e9\r\nMaxPer=0.2\r\nDistPer=0.75\r\n"
    "MaxOff=8\r\nMaxTry=1000\r\nEqualizeRadius=10\r\nEqualizeStrength=100\r\nHealBand=16\r\nHealPatch=48\r\n\r\n[Misc]\r\nStartDir=\r\n";

// Everything a cancelled run must leave as it was.
struct Snapshot {
    PixelBuffer pixels, undo, redo, revert;
    CommandStates enabled;
    bool undoShown = false, redoShown = false;
    std::vector<std::uint32_t> display;
    QString title;

    static Snapshot Of(const WindowHarness& h) {
        const EditorState& s = h.window->state();
        Snapshot t{Records(s.Pixels), Records(s.UndoBuf), Records(s.RedoBuf), Records(s.RevertBuf), s.Enabled,
                   h.Action("cmdUndo")->isEnabled(), h.Action("cmdRedo")->isEnabled(), {}, h.window->windowTitle()};
        const Surface d = test::Shown(*h.window);
        for (int y = 0; y < d.Height(); ++y)
            for (int x = 0; x < d.Width(); ++x) t.display.push_back(PixelAt(d, x, y));
        return t;
    }
};

bool SameRecords(const PixelBuffer& a, const PixelBuffer& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(PixelRec)) == 0;
}
bool SameRecords(const Image& a, const PixelBuffer& b) { return SameRecords(Records(a), b); }
bool SameRecords(const Image& a, const Image& b) { return SameRecords(Records(a), Records(b)); }

void ExpectUnchanged(const Snapshot& before, const Snapshot& after) {
    EXPECT_TRUE(SameRecords(after.pixels, before.pixels)) << "Pixels";
    EXPECT_TRUE(SameRecords(after.undo, before.undo)) << "UndoBuf";
    EXPECT_TRUE(SameRecords(after.redo, before.redo)) << "RedoBuf";
    EXPECT_TRUE(SameRecords(after.revert, before.revert)) << "RevertBuf";
    EXPECT_EQ(after.enabled, before.enabled);
    EXPECT_EQ(after.undoShown, before.undoShown) << "Undo's menu item";
    EXPECT_EQ(after.redoShown, before.redoShown) << "Redo's menu item";
    EXPECT_EQ(after.display, before.display) << "the display";
    EXPECT_EQ(after.title, before.title);
}

class CancelTest : public ::testing::Test {
protected:
    void Begin(const QByteArray& settings = {}) {
        h.Create(settings);
        h.Start();
        ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
        h.LoadTexture(12, 10);
    }

    // Runs `command`; when the caption `at` shows, calls `act` once. If the
    // run then goes on for `grace` more captions, it is stopped through the
    // window (so the test never hangs) and the failure recorded.
    void RunAndActAt(const std::function<void()>& command, const QString& at, const std::function<void()>& act,
                     int grace = 3) {
        acted = false;
        after = 0;
        h.captions.clear();
        h.window->setCaptionObserver([&, at](const QString& c) {
            h.captions << c;
            if (acted && ++after == grace) {
                ADD_FAILURE() << "the run went on after " << at.toStdString();
                h.window->Exit();  // cancels, then signals the exit
            }
            if (!acted && c == at) {
                acted = true;
                act();
            }
        });
        command();
        h.window->setCaptionObserver([&](const QString& c) { h.captions << c; });
        EXPECT_TRUE(acted) << "no caption " << at.toStdString();
    }

    void PressEscape(QWidget* on) { QTest::keyClick(on, Qt::Key_Escape); }

    WindowHarness h;
    bool acted = false;
    int after = 0;
};

// --- Esc -------------------------------------------------------------------

struct EscapeCase {
    const char* name;
    const char* before;  // "load", "operation" (Undo on), "undone" (Redo on)
    const char* button;
    const char* at;      // the caption at which Esc is pressed
    const char* focus;   // the widget with the focus
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeTest : public CancelTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, LeavesTheTextureAndTheHistoryAsBefore) {
    const EscapeCase& c = GetParam();
    Begin(kHugePasses);
    if (std::strcmp(c.before, "load") != 0) h.Run("offset");
    if (std::strcmp(c.before, "undone") == 0) h.window->Undo();
    QWidget* focus = std::strcmp(c.focus, "picTex") == 0 ? static_cast<QWidget*>(h.window->picTex())
                                                         : h.Find<QWidget>(c.focus);
    focus->setFocus();
    const Snapshot before = Snapshot::Of(h);

    RunAndActAt([&] { QTest::mouseClick(h.Button(c.button), Qt::LeftButton); }, c.at, [&] { PressEscape(focus); });

    ExpectUnchanged(before, Snapshot::Of(h));
    EXPECT_EQ(h.captions.last(), "Kelvane");
    EXPECT_FALSE(h.captions.contains("Kelvane - UpDateing")) << "nothing to redraw";
    EXPECT_EQ(h.exits, 0) << "Esc only cancels";

    // Esc at rest does nothing, and the window works on as before.
    PressEscape(focus);
    h.Field("txtPasses")->setText("1");
    h.Run("weighted");
    EXPECT_TRUE(h.Action("cmdUndo")->isEnabled());
    EXPECT_TRUE(SameRecords(h.window->state().UndoBuf, before.pixels));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTest,
    ::testing::Values(
        EscapeCase{"WeightedAfterLoad", "load", "cmdWeightSeem", "Kelvane - Seeming Pass 3 of 1E+09", "picTex"},
        EscapeCase{"WeightedUndoOn", "operation", "cmdWeightSeem", "Kelvane - Seeming Pass 2 of 1E+09", "picTex"},
        EscapeCase{"WeightedRedoOnFromAField", "undone", "cmdWeightSeem", "Kelvane - Seeming Pass 1 of 1E+09",
                   "txtReach"},
        EscapeCase{"OffsetUndoOn", "operation", "cmdOffSeem", "Kelvane - Offset Seeming", "picTex"},
        EscapeCase{"SpeckleRedoOn", "undone", "cmdSpeckel", "Kelvane - Speckeling", "txtMaxTry"}),
    [](const auto& which) { return std::string(which.param.name); });

// Periodize, from the Seem menu or Ctrl+P, stops on Esc like the buttons.
TEST_F(CancelTest, EscapeStopsPeriodize) {
    Begin();
    h.Run("offset");
    h.window->picTex()->setFocus();
    const Snapshot before = Snapshot::Of(h);
    for (bool shortcut : {false, true}) {
        SCOPED_TRACE(shortcut ? "Ctrl+P" : "menu");
        RunAndActAt(
            [&] {
                if (shortcut)
                    QTest::keyClick(h.window->picTex(), Qt::Key_P, Qt::ControlModifier);
                else
                    h.Action("cmdPeriodize")->trigger();
            },
            "Kelvane - Periodizing", [&] { PressEscape(h.window->picTex()); });
        ExpectUnchanged(before, Snapshot::Of(h));
        EXPECT_EQ(h.captions, QStringList({"Kelvane - Periodizing", "Kelvane"}));
    }
    EXPECT_EQ(h.exits, 0);
}

// A load stops on Esc too: the texture, its history, the display and the
// file names stay as they were, and the same file opens afterwards.
TEST_F(CancelTest, EscapeStopsALoad) {
    Begin();
    h.Run("offset");
    h.window->picTex()->setFocus();
    const Snapshot before = Snapshot::Of(h);
    const std::string curFile = h.window->state().CurFile;
    const QString other = h.WriteTexture("other.bmp", DistinctPicture(6, 4));
    RunAndActAt([&] { h.OpenFile(other); }, "Kelvane - Getting Data", [&] { PressEscape(h.window->picTex()); });
    ExpectUnchanged(before, Snapshot::Of(h));
    EXPECT_EQ(h.window->state().CurFile, curFile);
    EXPECT_EQ(h.captions, QStringList({"Kelvane - Getting Data", "Kelvane"}));
    EXPECT_EQ(h.exits, 0);

    h.OpenFile(other);
    EXPECT_EQ(h.window->state().TexWidth, 6);
    EXPECT_FALSE(h.Action("cmdUndo")->isEnabled());
}

// --- Exit and the close box ---------------------------------------------------

struct ExitCase {
    const char* name;
    bool closeBox;  // else File > Exit
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitDuringRunTest : public CancelTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitDuringRunTest, CancelsThenExitsWritingTheSettings) {
    Begin(kHugePasses);
    h.Run("offset");
    const Snapshot before = Snapshot::Of(h);
    const QString settings = h.programDir.filePath("config/kelvane.cfg");
    QFile::remove(settings);

    int exitsAtClose = -1;
    RunAndActAt([&] { h.Run("weighted"); }, "Kelvane - Seeming Pass 2 of 1E+09", [&] {
        if (GetParam().closeBox) {
            EXPECT_FALSE(h.window->close()) << "the close itself is cancelled";
        } else {
            h.Action("cmdExit")->trigger();
        }
        exitsAtClose = h.exits;
    });

    EXPECT_EQ(exitsAtClose, 0) << "the exit waits for the run to stop";
    EXPECT_EQ(h.exits, 1);
    EXPECT_EQ(h.captions.filter("Seeming Pass").size(), 2) << "no pass starts after the close";
    ExpectUnchanged(before, Snapshot::Of(h));
    // Reach as the run bounded it (half the height), Passes as read.
    EXPECT_EQ(FileBytes(settings),
              "[Settings]\r\nReach=5\r\nFlux=8\r\nDivisor=0.4\r\nPasses=1E+09\r\nMaxPer=0.2\r\nDistPer=0.75\r\n"
              "MaxOff=8\r\nMaxTry=1000\r\nEqualizeRadius=10\r\nEqualizeStrength=100\r\nHealBand=16\r\nHealPatch=48\r\n\r\n[Misc]\r\nStartDir=" +
                  QByteArray::fromStdString(h.window->state().StartDir) + "\r\nTiles=2\r\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitDuringRunTest,
                         ::testing::Values(ExitCase{"CloseBox", true}, ExitCase{"FileExit", false}),
                         [](const auto& which) { return std::string(which.param.name); });

// A run that does not stop soon after the exit (here its worker waits for
// the caption the exit came from) does not keep the process alive: once the
// settings are written the process ends without it.
TEST_P(ExitDuringRunTest, EndsTheProcessWhenTheRunDoesNotStopInTime) {
    QByteArray settingsAtEnd;
    int ends = 0, exitsAtEnd = -1;
    const QString settings = h.programDir.filePath("config/kelvane.cfg");
    h.endProcess = [&] {
        ++ends;
        exitsAtEnd = h.exits;
        settingsAtEnd = FileBytes(settings);
    };
    Begin(kHugePasses);
    QFile::remove(settings);

    RunAndActAt([&] { h.Run("weighted"); }, "Kelvane - Seeming Pass 2 of 1E+09", [&] {
        if (GetParam().closeBox) {
            EXPECT_FALSE(h.window->close());
        } else {
            h.Action("cmdExit")->trigger();
        }
        EXPECT_EQ(ends, 0) << "a run gets its time to stop";
        QTest::qWait(4 * ui::kStopWaitMs);
        EXPECT_EQ(ends, 1) << "the process ends while the run is still under way";
    });

    EXPECT_EQ(exitsAtEnd, 1);
    EXPECT_TRUE(settingsAtEnd.contains("\r\nPasses=1E+09\r\n")) << settingsAtEnd.toStdString();
    EXPECT_TRUE(settingsAtEnd.endsWith("StartDir=" + QByteArray::fromStdString(h.window->state().StartDir) +
                                       "\r\nTiles=2\r\n"));
    EXPECT_EQ(ends, 1) << "one end, however the run then stops";
}

// A run that stops in time ends as before, by its own exit.
TEST_P(ExitDuringRunTest, WaitsForARunThatStopsInTime) {
    int ends = 0;
    h.endProcess = [&] { ++ends; };
    Begin(kHugePasses);
    RunAndActAt([&] { h.Run("weighted"); }, "Kelvane - Seeming Pass 2 of 1E+09", [&] {
        if (GetParam().closeBox) {
            EXPECT_FALSE(h.window->close());
        } else {
            h.Action("cmdExit")->trigger();
        }
    });
    EXPECT_EQ(h.exits, 1);
    QTest::qWait(4 * ui::kStopWaitMs);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(h.exits, 1);
}

// --- Commands while a run is under way ---------------------------------------------

TEST_F(CancelTest, CommandsThatTouchTheTextureAreIgnoredWhileTheWindowStaysLive) {
    Begin(kHugePasses);
    h.Run("offset");
    h.window->Undo();  // Undo and Redo both have something to do
    const Snapshot before = Snapshot::Of(h);
    const std::size_t opens = h.dialogs->openCalls.size(), saves = h.dialogs->saveCalls.size();
    h.dialogs->openAnswers.push_back(h.WriteTexture("other.bmp", DistinctPicture(6, 4)));

    QLineEdit* flux = h.Field("txtFlux");
    RunAndActAt([&] { h.Run("weighted"); }, "Kelvane - Seeming Pass 2 of 1E+09", [&] {
        for (const char* name : {"cmdUndo", "cmdRedo", "cmdRevert", "cmdSetRevert", "cmdCopy", "cmdPaste", "cmdOpen",
                                 "cmdSaveAs", "cmdPeriodize"})
            h.Action(name)->trigger();
        QTest::keyClick(h.window->picTex(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(h.window->picTex(), Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(h.window->picTex(), Qt::Key_P, Qt::ControlModifier);
        for (const char* name : {"cmdWeightSeem", "cmdOffSeem", "cmdSpeckel"}) h.Button(name)->click();
        h.window->LoadPic(QString());
        // Typing still reaches the fields.
        flux->setFocus();
        flux->selectAll();
        QTest::keyClicks(flux, "5");
        PressEscape(flux);
    });

    ExpectUnchanged(before, Snapshot::Of(h));
    EXPECT_EQ(h.dialogs->openCalls.size(), opens);
    EXPECT_EQ(h.dialogs->saveCalls.size(), saves);
    EXPECT_EQ(flux->text(), "5");
    EXPECT_EQ(h.captions.filter("Offset Seeming").size() + h.captions.filter("Speckeling").size() +
                  h.captions.filter("Periodizing").size(),
              0);
}

// --- Runs that are not stopped ---------------------------------------------------

struct NormalCase {
    const char* button;
    QStringList captions;
};

void PrintTo(const NormalCase& c, std::ostream* os) { *os << c.button; }

class NormalRunTest : public CancelTest, public ::testing::WithParamInterface<NormalCase> {};

// The same pixels as the operation run directly with the window's generator
// (the harness's clock), and the same captions, in order.
TEST_P(NormalRunTest, SamePixelsAndCaptionsAsTheOperationItself) {
    Begin();
    h.Field("txtPasses")->setText("3");
    h.Field("txtMaxTry")->setText("50");
    const EditorState& s = h.window->state();
    PixelBuffer expected = Records(s.Pixels);
    h.captions.clear();
    QTest::mouseClick(h.Button(GetParam().button), Qt::LeftButton);
    EXPECT_EQ(h.captions, GetParam().captions);

    TimeSeededRandom random([] { return std::uint64_t{12345}; });
    const std::string button = GetParam().button;
    if (button == "cmdWeightSeem")
        WeightSeam(expected, s.TexWidth, s.TexHeight, s.Params, SeamDirection::Both, random, {});
    else if (button == "cmdOffSeem")
        OffsetSeam(expected, s.TexWidth, s.TexHeight, s.Params, {});
    else
        Speckle(expected, s.TexWidth, s.TexHeight, s.Params, SeamDirection::Both, random, {});
    EXPECT_TRUE(SameRecords(s.Pixels, expected));
    EXPECT_FALSE(SameRecords(s.Pixels, s.UndoBuf)) << "the run changed nothing to compare";
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, NormalRunTest,
    ::testing::Values(NormalCase{"cmdWeightSeem",
                                 {"Kelvane - Seeming Pass 1 of 3", "Kelvane - Seeming Pass 2 of 3",
                                  "Kelvane - Seeming Pass 3 of 3", "Kelvane", "Kelvane - UpDateing", "Kelvane"}},
                      NormalCase{"cmdOffSeem", {"Kelvane - Offset Seeming", "Kelvane", "Kelvane - UpDateing", "Kelvane"}},
                      NormalCase{"cmdSpeckel", {"Kelvane - Speckeling", "Kelvane", "Kelvane - UpDateing", "Kelvane"}}),
    [](const auto& which) { return std::string(which.param.button); });

}  // namespace
}  // namespace kelvane::test
