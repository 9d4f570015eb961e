// The View menu: more tiles to see repetition, zoom at natural size to look
// at a seam, and the revert point shown beside the texture without touching it.
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <vector>

#include "core/AreaScale.h"
#include "core/Colour.h"
#include "tests/ui/WindowHarness.h"
#include "ui/DisplayView.h"
#include "ui/PictureArea.h"
#include "ui/ViewMenu.h"

namespace kelvane::test {
namespace {

bool SameColours(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (PackColour(a[i]) != PackColour(b[i])) return false;
    return true;
}

class ViewMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.Create();
        h.Start();
    }
    ui::PictureArea* Pic() const { return h.window->picTex(); }
    void Trigger(const char* name) { h.Action(name)->trigger(); }
    // View pixels of the shown display that differ from `want` shrunk to the view's scale.
    int WrongPixels(const Surface& want) const {
        const ui::DisplayView& v = Pic()->view();
        const QSize shown = v.scaledSize();
        std::vector<std::uint32_t> ref(static_cast<std::size_t>(shown.width()) * static_cast<std::size_t>(shown.height()));
        if (v.scale() < 1.0)
            AreaScale(want.View(), v.scale(), 0, 0, shown.width(), shown.height(), ref.data(),
                      static_cast<std::size_t>(shown.width()));
        else
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    ref[static_cast<std::size_t>(y * shown.width() + x)] = want.Row(y)[x];
        const Surface grabbed = Shown(*h.window);
        int wrong = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (grabbed.Row(v.origin().y() + y)[v.origin().x() + x] !=
                    ref[static_cast<std::size_t>(y * shown.width() + x)])
                    ++wrong;
        return wrong;
    }
    WindowHarness h;
};

TEST_F(ViewMenuTest, EachTileCountShowsThatManyTiles) {
    h.LoadTexture(40, 30);
    ASSERT_FALSE(Pic()->scaledView());
    EXPECT_TRUE(h.Action("cmdTiles2")->isChecked());
    EXPECT_EQ(Pic()->viewport()->size(), QSize(80, 60)) << "the layout's area: two tiles each way";
    struct Case {
        const char* item;
        int tiles;
        double scale;
    };
    for (const Case& c : {Case{"cmdTiles3", 3, 2.0 / 3}, Case{"cmdTiles4", 4, 0.5}, Case{"cmdTiles2", 2, 1.0}}) {
        SCOPED_TRACE(c.item);
        Trigger(c.item);
        EXPECT_TRUE(h.Action(c.item)->isChecked());
        EXPECT_EQ(Pic()->tiles(), c.tiles);
        const ui::DisplayView& v = Pic()->view();
        EXPECT_EQ(v.displaySize(), QSize(40 * c.tiles, 30 * c.tiles));
        EXPECT_TRUE(v.fitted());
        EXPECT_DOUBLE_EQ(v.scale(), c.scale) << "the same area, the tiles scaled to fit";
        EXPECT_EQ(v.scaledSize(), QSize(80, 60));
        EXPECT_EQ(WrongPixels(TiledTexture(*h.window, c.tiles)), 0);
    }
    // Two by two again is the layout as it was, pixel for pixel.
    const Surface shown = Shown(*h.window);
    const Surface tiled = TiledTexture(*h.window);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) ASSERT_EQ(shown.Row(y)[x], tiled.Row(y)[x]) << x << "," << y;
}

TEST_F(ViewMenuTest, ZoomInMagnifiesASmallTextureAndFitReturnsToTheLayout) {
    h.LoadTexture(256, 256);
    ASSERT_FALSE(Pic()->scaledView());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    const ui::DisplayView& v = Pic()->view();
    EXPECT_TRUE(h.Action("cmdZoomIn")->isEnabled()) << "zoom works at natural size too";
    Trigger("cmdZoomOneToOne");  // about the seams' crossing
    QTest::keyClick(Pic(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(v.scale(), std::sqrt(2.0));
    QTest::keyClick(Pic(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(v.scale(), 2.0);
    // Each texture pixel is a 2 x 2 block: the view's pixels at and beside the
    // centre show the display pixel under them.
    const Surface shown = Shown(*h.window);
    const Surface tiled = TiledTexture(*h.window);
    const QSize port = Pic()->viewport()->size();
    for (const QPoint at : {QPoint(port.width() / 2, port.height() / 2), QPoint(10, 17), QPoint(port.width() - 3, 5)}) {
        const QPointF d = v.toDisplay(QPointF(at) + QPointF(0.5, 0.5));
        EXPECT_EQ(shown.Row(at.y())[at.x()], tiled.Row(static_cast<int>(d.y()))[static_cast<int>(d.x())])
            << at.x() << "," << at.y();
    }
    const QPoint c(port.width() / 2, port.height() / 2);
    const QPointF dc = v.toDisplay(QPointF(c) + QPointF(0.5, 0.5));
    const int blockX = static_cast<int>(dc.x()) * 2 + v.origin().x();  // the block's left column in the view
    EXPECT_EQ(shown.Row(c.y())[blockX], shown.Row(c.y())[blockX + 1]) << "one texture pixel, two view pixels";

    // Ctrl+0: the whole display at natural size, as the layout gives it.
    QTest::keyClick(Pic(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(v.fitted());
    EXPECT_DOUBLE_EQ(v.scale(), 1.0);
    EXPECT_EQ(Pic()->size(), QSize(516, 516));
    EXPECT_EQ(Pic()->viewport()->size(), QSize(512, 512));
    EXPECT_EQ(WrongPixels(TiledTexture(*h.window)), 0);
}

TEST_F(ViewMenuTest, CompareShowsTheRevertPointAndThenTheTextureAgain) {
    h.LoadTexture(24, 16);
    EXPECT_TRUE(h.Action("cmdCompare")->isEnabled());
    h.Run("offset");
    const EditorState& s = h.window->state();
    const PixelBuffer pixels = Records(s.Pixels), undo = Records(s.UndoBuf), revert = Records(s.RevertBuf);
    const CommandStates enabled = s.Enabled;
    auto same = [](const PixelBuffer& a, const PixelBuffer& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (PackColour(a[i]) != PackColour(b[i])) return false;
        return true;
    };
    auto showsBuffer = [&](const PixelBuffer& buffer) {
        const Surface shown = Shown(*h.window);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x)
                if (Rgb32ToColourRef(shown.Row(y)[x]) != PackColour(buffer[static_cast<std::size_t>((y % 16) * 24 + x % 24)]))
                    return false;
        return true;
    };
    ASSERT_FALSE(same(pixels, revert)) << "the offset seam changed the texture";
    EXPECT_TRUE(showsBuffer(Records(s.Pixels)));

    h.captions.clear();
    Trigger("cmdCompare");
    EXPECT_TRUE(h.Action("cmdCompare")->isChecked());
    EXPECT_TRUE(showsBuffer(revert)) << "the revert point on show";
    Trigger("cmdCompare");
    EXPECT_FALSE(h.Action("cmdCompare")->isChecked());
    EXPECT_TRUE(showsBuffer(Records(s.Pixels))) << "the texture again";
    // Neither the texture nor its history moved, and nothing was announced.
    EXPECT_TRUE(same(pixels, Records(s.Pixels)));
    EXPECT_TRUE(same(undo, Records(s.UndoBuf)));
    EXPECT_TRUE(same(revert, Records(s.RevertBuf)));
    EXPECT_EQ(s.Enabled, enabled);
    EXPECT_TRUE(h.captions.isEmpty());

    // A change while comparing shows the changed texture.
    Trigger("cmdCompare");
    Trigger("cmdUndo");
    EXPECT_FALSE(h.Action("cmdCompare")->isChecked());
    EXPECT_TRUE(showsBuffer(Records(s.Pixels)));
}

// Photo tools' before and after: the revert point while \\ is down, the
// texture again when it comes up; Ctrl+K's toggle stays as it was.
TEST_F(ViewMenuTest, CompareShowsTheRevertPointWhileItsKeyIsHeld) {
    h.LoadTexture(24, 16);
    h.Run("offset");
    const EditorState& s = h.window->state();
    const PixelBuffer pixels = Records(s.Pixels), undo = Records(s.UndoBuf), revert = Records(s.RevertBuf);
    const CommandStates enabled = s.Enabled;
    // Display pixels, at natural size, that differ from `buffer` tiled.
    auto wrong = [&](const PixelBuffer& buffer) {
        const Surface shown = Shown(*h.window);
        int n = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x)
                n += Rgb32ToColourRef(shown.Row(y)[x]) != PackColour(buffer[static_cast<std::size_t>((y % 16) * 24 + x % 24)]);
        return n;
    };
    auto key = [&](QWidget* to, QEvent::Type type, bool repeat = false) {
        QKeyEvent event(type, Qt::Key_Backslash, Qt::NoModifier, "\\", repeat);
        QApplication::sendEvent(to, &event);
    };
    ASSERT_GT(wrong(revert), 0) << "the offset seam changed the texture";
    ASSERT_EQ(wrong(pixels), 0);
    EXPECT_TRUE(h.Action("cmdCompare")->toolTip().contains("\\")) << "the item names the key";

    h.captions.clear();
    struct Step {
        const char* what;
        QEvent::Type type;
        bool repeat;
        bool revertShown;
    };
    for (const Step& step : {Step{"pressed", QEvent::KeyPress, false, true},
                             Step{"held: the key repeats", QEvent::KeyRelease, true, true},
                             Step{"held: the key repeats", QEvent::KeyPress, true, true},
                             Step{"released", QEvent::KeyRelease, false, false},
                             Step{"released again", QEvent::KeyRelease, false, false}}) {
        SCOPED_TRACE(step.what);
        key(Pic(), step.type, step.repeat);
        EXPECT_EQ(h.window->viewMenu()->comparing(), step.revertShown);
        EXPECT_EQ(wrong(step.revertShown ? revert : Records(s.Pixels)), 0);
        EXPECT_FALSE(h.Action("cmdCompare")->isChecked()) << "the toggle stays off";
    }
    // Neither the texture nor its history moved, and nothing was announced.
    EXPECT_TRUE(SameColours(Records(s.Pixels), pixels));
    EXPECT_TRUE(SameColours(Records(s.UndoBuf), undo));
    EXPECT_TRUE(SameColours(Records(s.RevertBuf), revert));
    EXPECT_EQ(s.Enabled, enabled);
    EXPECT_TRUE(h.captions.isEmpty());

    // Typed into a parameter field the key is text, and shows nothing.
    QLineEdit* reach = h.Field("txtReach");
    reach->setFocus();
    key(reach, QEvent::KeyPress);
    EXPECT_FALSE(h.window->viewMenu()->comparing());
    EXPECT_EQ(reach->text(), "32\\");
    key(reach, QEvent::KeyRelease);
    reach->setText("32");

    // Held over the toggle, the revert point stays until both are let go.
    Trigger("cmdCompare");
    key(Pic(), QEvent::KeyPress);
    key(Pic(), QEvent::KeyRelease);
    EXPECT_EQ(wrong(revert), 0);
    Trigger("cmdCompare");
    EXPECT_EQ(wrong(Records(s.Pixels)), 0);

    // An operation that starts while the key is down shows its result, and
    // the hold is over until the key goes down again.
    key(Pic(), QEvent::KeyPress);
    ASSERT_EQ(wrong(revert), 0);
    h.Run("offset");
    EXPECT_FALSE(h.window->viewMenu()->comparing());
    EXPECT_EQ(wrong(Records(s.Pixels)), 0);
    key(Pic(), QEvent::KeyRelease);
    EXPECT_EQ(wrong(Records(s.Pixels)), 0);
}

// The tile count is kept from one run to the next; a file without it, or
// with a count the menu does not offer, shows two by two.
TEST(ViewMenuSettings, TheTileCountIsKeptInTheSettingsFile) {
    struct Case {
        QByteArray file;
        int tiles;
    };
    for (const Case& c : {Case{"Tiles=3\r\n", 3}, Case{"[Misc]\r\ntiles=4\r\n", 4}, Case{"Tiles=5\r\n", 2},
                          Case{"Tiles=x\r\n", 2}, Case{"Reach=16\r\n", 2}}) {
        SCOPED_TRACE(c.file.toStdString());
        WindowHarness h;
        h.Create(c.file);
        EXPECT_EQ(h.window->picTex()->tiles(), c.tiles);
        EXPECT_TRUE(h.Action(("cmdTiles" + std::to_string(c.tiles)).c_str())->isChecked());
    }
    WindowHarness h;
    h.Create();
    h.LoadTexture(40, 30);
    h.Action("cmdTiles4")->trigger();
    h.Action("cmdExit")->trigger();
    EXPECT_TRUE(FileBytes(h.programDir.filePath("config/kelvane.cfg")).endsWith("\r\n[Misc]\r\nStartDir=" +
                                                                                 QByteArray(h.window->state().StartDir.c_str()) +
                                                                                 "\r\nTiles=4\r\n"));
    h.window.reset();
    h.Create();
    EXPECT_TRUE(h.Action("cmdTiles4")->isChecked());
    h.Start();
    h.LoadTexture(40, 30);
    EXPECT_EQ(h.window->picTex()->view().displaySize(), QSize(160, 120)) << "four tiles each way from the start";
}

}  // namespace
}  // namespace kelvane::test
