// The main window as built: controls, menus, start-up, the seam-direction
// check marks, the pop-up menu, closing, and the about box.
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "core/Layout.h"
#include "tests/ui/WindowHarness.h"
#include "ui/AboutBox.h"
#include "ui/LengthLimit.h"
#include "ui/PictureArea.h"

namespace kelvane::test {
namespace {

// The tests here share a window that is built but not started; a test that checks the state after
// start-up calls h.Start() itself. The expected places are design measures in twips, which Px, Py
// and Twips turn into pixels at the window's own scale.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { h.Create(); }
    // The scale comes from the window rather than a constant, so the same design numbers hold at
    // other screen resolutions. At 15 twips to the pixel, 120 twips are 8 pixels.
    int Px(double twips) const { return TwipsToPixels(twips, h.window->twipsPerPixelX()); }
    int Py(double twips) const { return TwipsToPixels(twips, h.window->twipsPerPixelY()); }
    // Left, top, width and height are converted one by one. The width is therefore the converted
    // width, not the distance between two converted edges; where the scale does not divide evenly
    // the two can differ by a pixel.
    QRect Twips(int left, int top, int width, int height) const {
        return QRect(Px(left), Py(top), Px(width), Py(height));
    }
    // GoogleTest builds a new fixture for each test, so the harness and its window, folders and
    // recorded calls start afresh and no test sees what another left.
    WindowHarness h;
};

TEST_F(MainWindowTest, StartsAsDesigned) {
    h.Start();
    ui::MainWindow& w = *h.window;
    EXPECT_EQ(w.windowTitle(), "Kelvane");
    // The client area below the menu bar is 7065 x 5505 twips.
    EXPECT_EQ(w.centralWidget()->size(), QSize(Px(7065), Py(5505)));
    // A smallest size equal to the largest is how Qt holds a window at a fixed size.
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the user does not resize the window";
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    // QWidget::focusWidget names the child that holds the focus within this window even while
    // another window is active, so the check does not depend on the desktop activating the test's
    // window.
    EXPECT_EQ(w.focusWidget(), w.picTex());
    EXPECT_EQ(w.state().TexCount, 0);
    EXPECT_EQ(w.seamDirection(), SeamDirection::Both);
    EXPECT_EQ(w.picTex()->geometry(), Twips(1680, 120, 5295, 5295));
    EXPECT_EQ(w.picTex()->frameWidth(), 2);
    EXPECT_TRUE(w.picTex()->toolTip().isEmpty());
}

// Top and height are in twips, measured in the client area. Left (120) and width (1455) are the
// same for the four frames and stand in the test itself.
struct FrameCase {
    const char* name;
    const char* title;
    int top;
    int height;
};

TEST_F(MainWindowTest, FramesCarryTheirCaptionsAndPlaces) {
    // Listed from top to bottom, which is why Frame4 comes before Frame3. The gaps are 105 twips:
    // Frame1 ends at 120 + 975 = 1095 and Frame2 starts at 1200. A change of one height has to
    // move the frames below it too.
    const FrameCase frames[] = {{"Frame1", "General:", 120, 975},
                                {"Frame2", "Weighted Seem:", 1200, 1335},
                                {"Frame4", "Offset Seem:", 2640, 1335},
                                {"Frame3", "Speckel:", 4080, 1335}};
    for (const FrameCase& f : frames) {
        SCOPED_TRACE(f.name);
        auto* frame = h.Find<QGroupBox>(f.name);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->title(), f.title);
        EXPECT_EQ(frame->geometry(), Twips(120, f.top, 1455, f.height));
    }
}

// The top is in twips from the frame's own top edge, since a child's geometry is relative to its
// parent. The limit counts characters, not the size of the number.
struct FieldCase {
    const char* frame;
    const char* name;
    int top;
    const char* text;
    int limit;
    const char* tip;
};

TEST_F(MainWindowTest, FieldsHaveDesignTextsLimitsAndTooltips) {
    const FieldCase fields[] = {
        {"Frame1", "txtReach", 240, "32", 3, "How far in from the seem to average color values."},
        {"Frame1", "txtFlux", 600, "8", 3, "How much to fluctuate the reach by."},
        {"Frame2", "txtDiv", 240, "4", 4, "How much to count mirror values as.  Smaller results in less change."},
        {"Frame2", "txtPasses", 600, "8", 3, "How many times to run the algorithm."},
        {"Frame4", "txtPer", 240, "20", 4, "Boarder brightness increase."},
        {"Frame4", "txtMaxDist", 600, "75", 4, "Max distance for offset (percent wise)."},
        {"Frame3", "txtMaxOff", 240, "8", 3, "Max RGB color offset."},
        {"Frame3", "txtMaxTry", 600, "1000", 5, "Max trys to pick a color in the offset."},
    };
    for (const FieldCase& f : fields) {
        SCOPED_TRACE(f.name);
        QLineEdit* field = h.Field(f.name);
        ASSERT_NE(field, nullptr);
        // The parent is checked as well as the geometry: the fields of different frames share the
        // same coordinates, so a field put in the wrong frame would still pass the geometry check.
        EXPECT_EQ(field->parentWidget()->objectName(), f.frame);
        EXPECT_EQ(field->text(), f.text);
        EXPECT_EQ(field->toolTip(), f.tip);
        EXPECT_EQ(field->geometry(), Twips(840, f.top, 495, 285));
        // The cast gives null both when the field has no validator and when it has one of another
        // type. The assertion then ends the test before the limit is read through it.
        const auto* limit = dynamic_cast<const ui::LengthLimit*>(field->validator());
        ASSERT_NE(limit, nullptr);
        EXPECT_EQ(limit->limit(), f.limit);

        // Typing stops at the limit.
        field->clear();
        // Seven digits are more than the largest limit in the table, 5, so typing runs past the
        // end in each row. With a limit of 3 the field must end up holding "123", the first digits
        // typed and not the last.
        QTest::keyClicks(field, "1234567");
        EXPECT_EQ(field->text(), QString("1234567").left(f.limit));
    }
}

struct LabelCase {
    const char* frame;
    const char* name;
    const char* text;
    int left;
    int top;
    int width;
};

TEST_F(MainWindowTest, LabelsAreRightAligned) {
    // Two rows start at 60 and are 675 wide, the others start at 120 and are 615 wide, so the
    // right edges all lie at 735, which is 105 twips short of the fields at 840. Changing a left
    // edge means changing the width by the same amount.
    const LabelCase labels[] = {
        {"Frame1", "Label1", "Reach:", 120, 240, 615},   {"Frame1", "Label3", "Flux:", 120, 600, 615},
        {"Frame2", "Label2", "Divisor:", 120, 240, 615}, {"Frame2", "Label4", "Passes:", 120, 600, 615},
        {"Frame4", "Label6", "Max Per:", 60, 240, 675},  {"Frame4", "Label7", "Dist Per:", 60, 600, 675},
        {"Frame3", "Label5", "Max Off:", 120, 240, 615}, {"Frame3", "Label8", "Max Try:", 120, 600, 615},
    };
    for (const LabelCase& l : labels) {
        SCOPED_TRACE(l.name);
        auto* label = h.Find<QLabel>(l.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->parentWidget()->objectName(), l.frame);
        EXPECT_EQ(label->text(), l.text);
        // The alignment is a set of flags that may also hold a vertical one, so the right flag is
        // masked out instead of comparing the whole value.
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
        EXPECT_EQ(label->geometry(), Twips(l.left, l.top, l.width, 255));
    }
}

// No texture has been loaded here, so the buttons have nothing to work on and must be disabled.
// They sit at the same place within their frames, below the two fields.
TEST_F(MainWindowTest, ButtonsStartDisabledInTheirFrames) {
    struct ButtonCase {
        const char* name;
        const char* text;
        const char* frame;
    };
    const ButtonCase buttons[] = {
        {"cmdWeightSeem", "Seam It!", "Frame2"}, {"cmdOffSeem", "Seam It!", "Frame4"}, {"cmdSpeckel", "Speckel!", "Frame3"}};
    for (const ButtonCase& b : buttons) {
        SCOPED_TRACE(b.name);
        QPushButton* button = h.Button(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), b.text);
        EXPECT_EQ(button->parentWidget()->objectName(), b.frame);
        EXPECT_EQ(button->geometry(), Twips(240, 960, 855, 255));
        EXPECT_FALSE(button->isEnabled());
    }
}

TEST_F(MainWindowTest, LinesSpanTheTopOfTheClientArea) {
    QWidget* dark = h.Find<QWidget>("lnDark");
    QWidget* light = h.Find<QWidget>("lnLight");
    ASSERT_TRUE(dark && light);
    // The light line starts where the dark one ends, 15 twips down, so the two touch without
    // overlapping. Both are 15 twips wider than the 7065 of the client area and so reach its right
    // edge.
    EXPECT_EQ(dark->geometry(), Twips(0, 0, 7080, 15));
    EXPECT_EQ(light->geometry(), Twips(0, 15, 7080, 15));
    // The light half of the etched line in the palette's light colour, which
    // shows against the window background.
    EXPECT_EQ(light->palette().color(QPalette::Window), h.window->palette().color(QPalette::Light));
    // Needed beside the check above: in a palette whose light colour equals the window colour that
    // one would pass although the line could not be seen.
    EXPECT_NE(light->palette().color(QPalette::Window), h.window->palette().color(QPalette::Window));
}

// Walks Qt's focus chain instead of pressing Tab. The buttons are disabled at this point, so real
// key presses would pass over them, while the chain still holds them at their place.
TEST_F(MainWindowTest, TabOrderFollowsTheDesign) {
    const char* order[] = {"txtFlux",  "txtReach",  "txtPasses", "cmdWeightSeem", "txtDiv",    "txtMaxOff",
                           "cmdSpeckel", "cmdOffSeem", "txtPer",  "txtMaxDist",    "picTex", "txtMaxTry"};
    // Twelve names make eleven neighbouring pairs; the step from the last name back to the first
    // is not checked. If no other widget takes the Tab focus, the inner search comes back to its
    // start and the name check fails instead of looping for ever.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget* from = h.Find<QWidget>(order[i]);
        ASSERT_NE(from, nullptr);
        // The next widget that Tab can reach (frames and labels take no focus).
        QWidget* next = from->nextInFocusChain();
        while (next != from && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        EXPECT_EQ(next->objectName(), order[i + 1]) << "after " << order[i];
    }
}

// One expected entry of a menu. The name is the action's object name, by which other tests find
// it; an empty key sequence means that the action has no shortcut.
struct MenuItem {
    const char* name;
    const char* text;  // "-" for a separator
    QKeySequence keys;
    bool enabled;
};

TEST_F(MainWindowTest, MenusHaveTheirItemsShortcutsAndStartStates) {
    const QKeySequence none;
    auto ctrl = [](Qt::Key key) { return QKeySequence(Qt::CTRL | key); };
    // The order counts twice: menus are compared with the menu bar by position, and items with
    // their menu by position. A new menu or item therefore needs its row at the right place here,
    // and separators need one too.
    std::vector<std::pair<const char*, std::vector<MenuItem>>> menus = {
        {"&File",
         {{"cmdOpen", "&Open", ctrl(Qt::Key_O), true},
          {"Space1", "-", none, true},
          {"cmdSave", "&Save", ctrl(Qt::Key_S), false},
          {"cmdSaveAs", "Save &As", ctrl(Qt::Key_A), false},
          {"Space2", "-", none, true},
          {"cmdExit", "E&xit", none, true}}},
        {"&Edit",
         {{"cmdUndo", "&Undo", ctrl(Qt::Key_Z), false},
          {"cmdRedo", "&Redo", ctrl(Qt::Key_X), false},
          {"Scpae3", "-", none, true},
          {"cmdRevert", "&Revert", ctrl(Qt::Key_R), false},
          {"cmdSetRevert", "S&et Revert", ctrl(Qt::Key_E), false},
          {"Space4", "-", none, true},
          {"cmdCopy", "&Copy", ctrl(Qt::Key_C), false},
          {"cmdPaste", "&Paste", ctrl(Qt::Key_V), true}}},
        {"&Seem",
         {{"cmdWidth", "Seem Over Vertical", ctrl(Qt::Key_T), true},
          {"cmdHeight", "Seem Over Horozontal", ctrl(Qt::Key_H), true},
          {"Space5", "-", none, true},
          {"cmdBoth", "Seem Both", ctrl(Qt::Key_B), true},
          {"Space6", "-", none, true}}},
        // Beside the menus as first designed: how the display shows the texture.
        {"&View",
         {{"cmdTiles2", "Tiles &2 x 2", none, true},
          {"cmdTiles3", "Tiles &3 x 3", none, true},
          {"cmdTiles4", "Tiles &4 x 4", none, true},
          {"ViewSpace1", "-", none, true},
          {"cmdZoomIn", "Zoom &In", ctrl(Qt::Key_Equal), false},
          {"cmdZoomOut", "Zoom &Out", ctrl(Qt::Key_Minus), false},
          {"cmdZoomFit", "&Fit", ctrl(Qt::Key_0), false},
          {"cmdZoomOneToOne", "&1:1", ctrl(Qt::Key_1), false},
          {"ViewSpace2", "-", none, true},
          {"cmdCompare", "&Compare with Revert Point", ctrl(Qt::Key_K), false}}},
        {"&About", {{"cmdAbout", "&About", none, true}}},
    };
    // Then each operation without a button, in the table's order, enabled
    // once a texture is loaded: Periodize first.
    std::vector<MenuItem>& seem = menus[2].second;
    // Name and text are kept as bare pointers, so the operation table's strings must end in a zero
    // and outlive this list. The shortcut is passed with its length and parsed as portable text,
    // the spelling that does not vary with platform or language.
    for (const ops::Operation& op : ops::Operations())
        if (!op.window.button)
            seem.push_back({op.window.object.data(), op.window.text.data(),
                            QKeySequence(QString::fromUtf8(op.window.shortcut.data(),
                                                           static_cast<qsizetype>(op.window.shortcut.size())),
                                         QKeySequence::PortableText),
                            false});
    // The three items and two separators written out above take places 0 to 4, so place 5 is the
    // first operation added by the loop. The added rows follow the operation table whatever it
    // holds; the literal checks here pin down its first entry.
    ASSERT_GT(seem.size(), 5u);
    EXPECT_STREQ(seem[5].name, "cmdPeriodize");
    EXPECT_STREQ(seem[5].text, "&Periodize");
    EXPECT_EQ(seem[5].keys, ctrl(Qt::Key_P));
    const QList<QAction*> bar = h.window->menuBar()->actions();
    ASSERT_EQ(bar.size(), static_cast<qsizetype>(menus.size()));
    for (std::size_t m = 0; m < menus.size(); ++m) {
        SCOPED_TRACE(menus[m].first);
        const QAction* title = bar[static_cast<qsizetype>(m)];
        EXPECT_EQ(title->text(), menus[m].first);
        const QList<QAction*> items = title->menu()->actions();
        // Equal counts are required before the items are compared, which catches extra items and
        // keeps the index below within the expected list.
        ASSERT_EQ(items.size(), static_cast<qsizetype>(menus[m].second.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const MenuItem& want = menus[m].second[static_cast<std::size_t>(i)];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(items[i]->objectName(), want.name);
            // The text is made a std::string so that characters are compared; comparing two char
            // pointers would compare addresses.
            EXPECT_EQ(items[i]->isSeparator(), std::string(want.text) == "-");
            if (!items[i]->isSeparator()) {
                EXPECT_EQ(items[i]->text(), want.text);
            }
            EXPECT_EQ(items[i]->shortcut(), want.keys);
            EXPECT_EQ(items[i]->isEnabled(), want.enabled);
        }
    }
}

struct DirectionCase {
    const char* name;
    std::vector<const char*> clicks;
    const char* checked;
    SeamDirection direction;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second copy of the
// Test base beside the one MainWindowTest already has.
class SeamDirectionTest : public MainWindowTest, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(SeamDirectionTest, ExactlyOneItemIsChecked) {
    // The clicks run in order on one window, so a case can start from a direction already chosen.
    // Clicking "cmdWidth" twice must leave it checked, where a plain checkable action would be
    // switched off by the second click.
    for (const char* item : GetParam().clicks) h.Action(item)->trigger();
    for (const char* item : {"cmdWidth", "cmdHeight", "cmdBoth"})
        EXPECT_EQ(h.Action(item)->isChecked(), std::string(item) == GetParam().checked) << item;
    EXPECT_EQ(h.window->seamDirection(), GetParam().direction);
    EXPECT_TRUE(h.captions.isEmpty()) << "choosing a direction redraws nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, SeamDirectionTest,
    ::testing::Values(DirectionCase{"start", {}, "cmdBoth", SeamDirection::Both},
                      DirectionCase{"vertical", {"cmdWidth"}, "cmdWidth", SeamDirection::Vertical},
                      DirectionCase{"vertical_twice", {"cmdWidth", "cmdWidth"}, "cmdWidth", SeamDirection::Vertical},
                      DirectionCase{"horizontal", {"cmdWidth", "cmdHeight"}, "cmdHeight", SeamDirection::Horizontal},
                      DirectionCase{"both_again", {"cmdHeight", "cmdBoth"}, "cmdBoth", SeamDirection::Both},
                      DirectionCase{"both_clicked", {"cmdBoth"}, "cmdBoth", SeamDirection::Both}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(MainWindowTest, RightButtonOverTheDisplayShowsTheEditMenu) {
    std::vector<std::pair<QMenu*, QPoint>> popups;
    // The handler keeps a reference to popups, a local that is gone before the fixture's window
    // is, so the menu must not be asked for after the test body ends. It is set before the first
    // press so that none is missed.
    h.window->setPopupHandler([&](QMenu* menu, const QPoint& at) { popups.emplace_back(menu, at); });
    h.Start();
    ui::PictureArea* pic = h.window->picTex();

    const std::tuple<Qt::MouseButton, Qt::KeyboardModifiers, bool> presses[] = {
        {Qt::LeftButton, Qt::NoModifier, false},       {Qt::MiddleButton, Qt::NoModifier, false},
        {Qt::RightButton, Qt::NoModifier, true},       {Qt::RightButton, Qt::ShiftModifier, true},
        {Qt::RightButton, Qt::ControlModifier | Qt::AltModifier, true}};
    for (const auto& [button, modifiers, shows] : presses) {
        // Emptied before each press, so the count below belongs to this press and release alone:
        // one menu for the right button whatever the modifiers, none for the others.
        popups.clear();
        QTest::mousePress(pic, button, modifiers, QPoint(20, 30));
        QTest::mouseRelease(pic, button, modifiers, QPoint(20, 30));
        ASSERT_EQ(popups.size(), shows ? 1u : 0u) << "button " << button;
        if (shows) {
            EXPECT_EQ(popups[0].first->objectName(), "cmdEditMenu");
            EXPECT_EQ(popups[0].second, pic->mapToGlobal(QPoint(20, 30)));
        }
    }
    // Before a texture exists only Paste is enabled in it.
    for (QAction* a : h.Find<QMenu>("cmdEditMenu")->actions())
        if (!a->isSeparator()) {
            EXPECT_EQ(a->isEnabled(), a->objectName() == "cmdPaste") << a->objectName().toStdString();
        }
}

TEST_F(MainWindowTest, CloseBoxRunsExitAndWritesTheSettings) {
    h.Start();
    EXPECT_FALSE(h.window->close()) << "the close itself is cancelled";
    EXPECT_EQ(h.exits, 1);
    // The file is compared byte for byte, so order, line ends and the empty StartDir count, and a
    // new setting must be added here. Some values are scaled from their fields: "4" in txtDiv is
    // written as 0.4, "20" in txtPer as 0.2 and "75" in txtMaxDist as 0.75.
    EXPECT_EQ(FileBytes(h.programDir.filePath("config/kelvane.cfg")),
              "[Settings]\r\nReach=32\r\nFlux=8\r\nDivisor=0.4\r\nPasses=8\r\nMaxPer=0.2\r\nDistPer=0.75\r\n"
              "MaxOff=8\r\nMaxTry=1000\r\nEqualizeRadius=10\r\nEqualizeStrength=100\r\nHealBand=16\r\nHealPatch=48\r\n\r\n[Misc]\r\nStartDir=\r\nTiles=2\r\n");
}

TEST_F(MainWindowTest, ExitIntoAnUnwritableFolderStillEnds) {
    // A plain file where the config folder belongs: nothing can be written.
    QFile blocker(h.programDir.filePath("config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    h.Action("cmdExit")->trigger();
    EXPECT_EQ(h.exits, 1);
    // The failed write stays silent: a message at this point would hold up the exit.
    EXPECT_TRUE(h.messages->calls.empty());
}

struct SettingsCase {
    const char* name;
    const char* file;
    const char* field;
    const char* text;
    float Parameters::*param;
    float value;
};

// Does not build on MainWindowTest, whose SetUp creates the window without a settings file. Here
// the file's text has to be handed to Create, because the fields are checked straight after it.
class StartupSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(StartupSettingsTest, FileValuesAppearInTheFields) {
    WindowHarness h;
    h.Create(GetParam().file);
    EXPECT_EQ(h.Field(GetParam().field)->text(), GetParam().text);
    // The parameter is reached through a member pointer, so one test body serves them all. The
    // comparison is exact: the value read must be the same float as the literal in the case.
    EXPECT_EQ(h.window->state().Params.*GetParam().param, GetParam().value);
    // The other fields keep their default texts.
    if (std::string(GetParam().field) != "txtFlux") {
        EXPECT_EQ(h.Field("txtFlux")->text(), "8");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartupSettingsTest,
    ::testing::Values(SettingsCase{"divisor", "divisor=0.5", "txtDiv", "5", &Parameters::Divisor, 0.5f},
                      SettingsCase{"maxper_upper", "MAXPER=0.35\r\n", "txtPer", "35", &Parameters::MaxPer, 0.35f},
                      SettingsCase{"reach_text", "Reach=abc", "txtReach", "0", &Parameters::Reach, 0.0f},
                      SettingsCase{"two_on_a_line", "Reach=16, Flux=4", "txtFlux", "4", &Parameters::Flux, 4.0f},
                      // Longer than the typing limit: shown whole, not cut to it.
                      SettingsCase{"past_limit", "MaxTry=123456", "txtMaxTry", "123456", &Parameters::MaxTry,
                                   123456.0f}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StartupStartDir, SettingsFolderIsWhereTheOpenDialogStarts) {
    WindowHarness h;
    // The folder is written in the local 8-bit encoding with native separators and a closing one,
    // and is expected back in the same form, both in the state and in the dialog call.
    const QByteArray folder = QDir::toNativeSeparators(h.textures.path() + "/").toLocal8Bit();
    h.Create("[Misc]\r\nStartDir=" + folder + "\r\n");
    EXPECT_EQ(QString::fromStdString(h.window->state().StartDir), QString::fromLocal8Bit(folder));
    h.window->Open();
    ASSERT_EQ(h.dialogs->openCalls.size(), 1u);
    EXPECT_EQ(h.dialogs->openCalls[0].folder, QString::fromLocal8Bit(folder));
}

TEST_F(MainWindowTest, AboutBoxDisablesTheWindowUntilItCloses) {
    h.Start();
    // Closed with OK, then with its close box.
    for (bool byOk : {true, false}) {
        SCOPED_TRACE(byOk ? "OK" : "close box");
        h.Action("cmdAbout")->trigger();
        auto* about = h.window->findChild<ui::AboutBox*>("frmAbout");
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(about->isVisible());
        EXPECT_FALSE(about->isModal());
        EXPECT_FALSE(h.window->isEnabled());
        EXPECT_FALSE(h.Field("txtReach")->isEnabled());
        // The box is a descendant of the disabled window, and disabling a widget in Qt reaches its
        // children, so its own state needs checking: a disabled box could not be closed with its
        // button.
        EXPECT_TRUE(about->isEnabled());
        EXPECT_EQ(about->windowTitle(), "About Kelvane");

        EXPECT_FALSE(h.window->close());
        EXPECT_EQ(h.exits, 0) << "the disabled window's close box does nothing";

        auto* ok = about->findChild<QPushButton*>("cmdOK");
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isEnabled());
        if (byOk)
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            about->close();
        EXPECT_TRUE(h.window->isEnabled());
        EXPECT_FALSE(about->isVisible());
        // An object given to deleteLater lives on until its event is delivered, and no event loop
        // runs here to do that. Without this call the hidden box could still be found, and the
        // next round might pick it up instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(h.window->findChild<ui::AboutBox*>("frmAbout"), nullptr);
    }
}

TEST_F(MainWindowTest, AboutBoxLayout) {
    h.Action("cmdAbout")->trigger();
    auto* about = h.window->findChild<ui::AboutBox*>("frmAbout");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->size(), QSize(Px(4680), Py(2415)));
    EXPECT_FALSE(about->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Listed from top to bottom, 240 twips apart, which is not the order of the numbers in their
    // names: Label4 stands above Label3.
    const std::pair<const char*, int> labels[] = {
        {"Label1", 240}, {"Label2", 480}, {"Label4", 720}, {"Label3", 960}, {"Label6", 1200}};
    for (const auto& [name, top] : labels) {
        auto* label = about->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->geometry(), Twips(120, top, 4455, 255)) << name;
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter) << name;
        EXPECT_FALSE(label->text().isEmpty()) << name;
    }
    EXPECT_EQ(about->findChild<QLabel*>("Label1")->text(), "Kelvane v1.0.1  for Linux.") << "the system it runs on";
    auto* ok = about->findChild<QPushButton*>("cmdOK");
    EXPECT_EQ(ok->text(), "&OK");
    EXPECT_EQ(ok->geometry(), Twips(1680, 1920, 1335, 375));
    // Closing enables the main window again, so the fixture is not torn down with the box still
    // open.
    about->close();
}

}  // namespace
}  // namespace kelvane::test
