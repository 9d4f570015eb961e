// Seem > Equalize Lighting...: its dialog, the preview while it is open,
// Cancel and Esc, OK and Undo, and the values kept in the settings.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <array>
#include <cmath>
#include <vector>

#include "core/Colour.h"
#include "core/Surface.h"
#include "ops/Equalize.h"
#include "tests/ui/WindowHarness.h"
#include "ui/ParameterDialog.h"

namespace kelvane::test {
namespace {

// Turns records into R, G, B triples that compare with ==, so equality here covers these three
// channels alone.
std::vector<std::array<int, 3>> Channels(const PixelBuffer& buffer) {
    std::vector<std::array<int, 3>> out;
    for (const PixelRec& p : buffer) out.push_back({p.R, p.G, p.B});
    return out;
}
// Goes through Records so that a whole picture can be compared with a buffer of records.
std::vector<std::array<int, 3>> Channels(const Image& picture) { return Channels(Records(picture)); }

// Every display pixel shows the record of Pixels at (x mod W, y mod H).
bool DisplayShowsPixels(const ui::MainWindow& w) {
    const EditorState& s = w.state();
    const int width = static_cast<int>(s.TexWidth), height = static_cast<int>(s.TexHeight);
    const Surface display = test::Shown(w);
    const PixelBuffer pixels = Records(s.Pixels);
    // Runs over twice the width and height, so the wrap at each edge is checked: with a 48 by 40
    // texture, display pixel (50, 41) must show record 1 * 48 + 2 = 50.
    for (int y = 0; y < 2 * height; ++y)
        for (int x = 0; x < 2 * width; ++x)
            if (PixelAt(display, x, y) != PackColour(pixels[static_cast<std::size_t>((y % height) * width + x % width)]))
                return false;
    return true;
}

// A grey-brown grain under light falling off to the right and down.
QImage LitPicture(int width, int height) {
    // The light is 1.0 at the top left and falls to about 0.51 at (47, 39) of a 48 by 40 picture.
    return MakePicture(width, height, [&](int x, int y) {
        const double light = 1.0 - 0.5 * (x + y) / static_cast<double>(width + height);
        const auto level = [&](int base) {
            return static_cast<ColourRef>(std::lround(light * (base + (x * 7 + y * 13) % 40)));
        };
        // The largest level is 150 + 39 = 189, so each one fits its byte and none spills into the
        // next channel.
        return level(150) | level(120) << 8 | level(90) << 16;
    });
}

class EqualizeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.Create();
        h.OpenFile(h.WriteTexture("lit.bmp", LitPicture(48, 40)));
        // Taken before a dialog opens, because a preview changes Pixels itself; Cancel, Undo and
        // Expected are all measured against this picture.
        loaded = State().Pixels;
        // Drops the captions from opening the file, so the OK test can compare the complete list.
        h.captions.clear();
    }
    const EditorState& State() const { return h.window->state(); }
    ui::ParameterDialog* Open() {
        h.Action("cmdEqualize")->trigger();
        return h.window->parameterDialog();
    }
    // Starts from the loaded picture each time, so a preview computed on top of an earlier preview
    // would not match.
    PixelBuffer Expected(double radius, double strength) const {
        Image picture = loaded;
        ops::Equalize(picture, {radius, strength}, 0, {});
        return Records(picture);
    }
    // Waits for the display to show `want`.
    bool Shows(const PixelBuffer& want) {
        // Keeps the event loop running until both the pixels and the display match, and gives
        // false after ten seconds.
        return QTest::qWaitFor([&] { return Channels(State().Pixels) == Channels(want) && DisplayShowsPixels(*h.window); },
                               10000);
    }
    WindowHarness h;
    Image loaded;
};

// Uses its own harness because the fixture already opens a texture, and the disabled state needs a
// window without one.
TEST(EqualizeWindow, WaitsForATextureAndTakesCtrlL) {
    WindowHarness h;
    h.Create();
    QAction* item = h.Action("cmdEqualize");
    EXPECT_EQ(item->text(), "&Equalize Lighting...");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_FALSE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(h.window->parameterDialog(), nullptr);
    h.LoadTexture(6, 5);
    EXPECT_TRUE(item->isEnabled());
}

TEST_F(EqualizeWindowTest, DialogOpensWithTheSettingsValuesAndPreviews) {
    ui::ParameterDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Equalize Lighting");
    EXPECT_EQ(dialog->values(), (std::vector<double>{10, 100}));
    EXPECT_TRUE(Shows(Expected(10, 100)));  // at once, for the values it opened with
    // Index 0 is the radius and index 1 the strength; the strength slider counts in whole units.
    dialog->slider(1)->setValue(40);
    EXPECT_TRUE(Shows(Expected(10, 40)));
    dialog->field(0)->setValue(4.5);
    EXPECT_TRUE(Shows(Expected(4.5, 40)));
    EXPECT_FALSE(State().Enabled.Undo);  // a preview is no step of the history
    dialog->reject();
}

TEST_F(EqualizeWindowTest, CancelAndEscLeaveTheExactPixels) {
    for (const bool esc : {false, true}) {
        ui::ParameterDialog* dialog = Open();
        ASSERT_NE(dialog, nullptr);
        // The radius slider counts in tenths, so 30 gives a radius of 3.
        dialog->slider(0)->setValue(30);
        // Makes sure the preview has really replaced the pixels; otherwise the checks after
        // cancelling could pass with nothing to restore.
        ASSERT_TRUE(Shows(Expected(3, 100)));
        if (esc) QTest::keyClick(dialog, Qt::Key_Escape);
        else dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(h.window->parameterDialog(), nullptr);
        // Compared without waiting, so the pixels must be back by the time the dialog has closed.
        EXPECT_EQ(Channels(State().Pixels), Channels(loaded));
        EXPECT_TRUE(DisplayShowsPixels(*h.window));
        EXPECT_FALSE(State().Enabled.Undo);
        EXPECT_FLOAT_EQ(State().Params.Radius, 10);  // the values dropped too
    }
}

TEST_F(EqualizeWindowTest, OkAppliesTheExactResultAsOneStepThatUndoTakesBack) {
    ui::ParameterDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    dialog->setValue(0, 6);
    dialog->setValue(1, 70);
    // Clicked without waiting for a preview: the result for 6 and 70 must be in place when the
    // click returns.
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(h.window->parameterDialog(), nullptr);
    EXPECT_EQ(Channels(State().Pixels), Channels(Expected(6, 70)));
    EXPECT_TRUE(DisplayShowsPixels(*h.window));
    // The undo buffer must hold the picture from before the dialog, not a previewed one.
    EXPECT_EQ(Channels(State().UndoBuf), Channels(loaded));
    EXPECT_EQ(h.TakeCaptions(), (QStringList{"Kelvane - Equalizing", "Kelvane", "Kelvane - UpDateing", "Kelvane"}));
    h.Action("cmdUndo")->trigger();
    EXPECT_EQ(Channels(State().Pixels), Channels(loaded));
    EXPECT_TRUE(DisplayShowsPixels(*h.window));
    // The values are kept for the next dialog and in the settings file.
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Undo took back the pixels but leaves the accepted values alone.
    EXPECT_EQ(dialog->values(), (std::vector<double>{6, 70}));
    dialog->reject();
    h.window->Exit();
    QFile settings(h.programDir.filePath("config/kelvane.cfg"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    // The line breaks on both sides make this match whole lines, so a radius of 60 would fail, as
    // would 6.0.
    EXPECT_TRUE(text.contains("\r\nEqualizeRadius=6\r\nEqualizeStrength=70\r\n")) << text.toStdString();
}

TEST_F(EqualizeWindowTest, SettingsValuesOpenTheDialog) {
    WindowHarness other;
    // The second key is in lower case on purpose of the check: its value must be read all the
    // same.
    other.Create("[Settings]\r\nEqualizeRadius=3.5\r\nequalizestrength=55\r\n");
    other.LoadTexture(8, 6);
    other.Action("cmdEqualize")->trigger();
    ASSERT_NE(other.window->parameterDialog(), nullptr);
    EXPECT_EQ(other.window->parameterDialog()->values(), (std::vector<double>{3.5, 55}));
    other.window->parameterDialog()->reject();
}

}  // namespace
}  // namespace kelvane::test
