// The scaled view onto a display too large for the screen: its geometry
// (fit, zoom about a point, 1:1 at the seams' crossing) and the window that
// uses it (offscreen, whose screen is far smaller than a 1024 texture's display).
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "core/AreaScale.h"
#include "core/Colour.h"
#include "tests/ui/WindowHarness.h"
#include "ui/DisplayView.h"
#include "ui/PictureArea.h"

namespace kelvane::test {
namespace {

using ui::DisplayView;

// Builds the geometry with no widget behind it. The sizes go in before fit(), since the fitted
// scale follows from both of them, and the copy handed back starts out fitted.
DisplayView View(QSize display, QSize view) {
    DisplayView v;
    v.setSizes(display, view);
    v.fit();
    return v;
}

// One fit, with the scale and origin worked out by hand. The scale is the smaller of the width and
// height ratios, capped at 1.0, and the origin is half the space left over on each axis.
struct FitCase {
    QSize display, view;
    double scale;
    QPoint origin;  // where the display's (0, 0) is shown
};

// The second case pins the rounding: 8192 shrunk to 1121 in a view 1794 wide leaves 673 columns,
// and half of that is cut down to 336. In the third the width decides: 2048 to 1024 gives 0.5, so
// the 512 rows become 256 and 128 are left above.
TEST(DisplayView, FitShowsTheWholeDisplayCentred) {
    const FitCase cases[] = {
        {{2048, 2048}, {1000, 800}, 800.0 / 2048, {100, 0}},  // 800 x 800 in a 1000 x 800 view
        {{8192, 8192}, {1794, 1121}, 1121.0 / 8192, {336, 0}},
        {{2048, 512}, {1024, 512}, 0.5, {0, 128}},
        {{100, 100}, {400, 300}, 1.0, {150, 100}},  // never enlarged to fit
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.display.width() << "x" << c.display.height());
        const DisplayView v = View(c.display, c.view);
        EXPECT_DOUBLE_EQ(v.scale(), c.scale);
        EXPECT_EQ(v.origin(), c.origin);
        // A fitted display has nothing outside the view, so there is no scroll range on either
        // axis.
        EXPECT_EQ(v.maxScroll(), QPoint(0, 0));
        // Catches a scaled size rounded up past the view's edge, which the scale and origin alone
        // would not show.
        EXPECT_TRUE(QRect(QPoint(0, 0), c.view).contains(QRect(v.origin(), v.scaledSize())));
    }
}

// Starts from 1:1 because a fitted display leaves no room to scroll, and the point can be held
// only while the scroll can make up for the zoom. There the scroll is (3596, 3696), so the view
// point (700, 300) lies over display point (4296, 3996).
TEST(DisplayView, ZoomKeepsThePointUnderThePointer) {
    DisplayView v = View({8192, 8192}, {1000, 800});
    v.oneToOne();
    const QPointF at(700, 300);
    const QPointF before = v.toDisplay(at);
    // Each pass zooms on from the last but is measured against the first point, so rounding errors
    // may not add up to more than one display pixel over the whole run.
    for (int steps : {1, 3, -2, 6}) {
        v.zoomAbout(v.steppedScale(steps), at);
        // Within a display pixel: the scroll is whole view pixels.
        EXPECT_NEAR(v.toDisplay(at).x(), before.x(), 1.0) << steps;
        EXPECT_NEAR(v.toDisplay(at).y(), before.y(), 1.0) << steps;
    }
    EXPECT_FALSE(v.fitted());
    // Out to the fit the display can no longer be held there: it is centred.
    v.zoomAbout(v.steppedScale(-100), at);
    // A hundred steps out is cut off at the fit, 800 / 8192, which makes the display 800 x 800 and
    // its origin (100, 0).
    EXPECT_DOUBLE_EQ(v.scale(), v.fitScale());
    EXPECT_EQ(v.origin(), QPoint((1000 - v.scaledSize().width()) / 2, 0));
}

// One step multiplies the scale by the square root of two. From 0.390625 two steps give 0.78125;
// the third would pass 1:1, at about 1.105, so it lands on 1.0 instead and the fourth counts on
// from there.
TEST(DisplayView, StepsStopAtOneToOneAndAtTheEnds) {
    DisplayView v = View({2048, 2048}, {1000, 800});  // fit 0.390625
    EXPECT_DOUBLE_EQ(v.steppedScale(-1), v.fitScale()) << "no smaller than the fit";
    EXPECT_DOUBLE_EQ(v.steppedScale(1), 0.390625 * std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(v.steppedScale(2), 0.78125);
    EXPECT_DOUBLE_EQ(v.steppedScale(3), 1.0) << "1:1 is a stop on the way";
    EXPECT_DOUBLE_EQ(v.steppedScale(4), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(v.steppedScale(100), DisplayView::kMaxScale);
}

TEST(DisplayView, OneToOneCentresWhereTheTilesMeet) {
    DisplayView v = View({8192, 8192}, {1000, 800});
    v.oneToOne();
    EXPECT_DOUBLE_EQ(v.scale(), 1.0);
    // Half the display less half the view: 4096 - 500 and 4096 - 400.
    EXPECT_EQ(v.scroll(), QPoint(3596, 3696));
    EXPECT_EQ(v.toDisplay(QPointF(500, 400)), QPointF(4096, 4096));
    // An odd tile: the display 2 x 1001 wide meets at column 1001.
    v.setSizes({2002, 2002}, {999, 799});
    // Called again because the crossing has to be centred for the new sizes. Half of 999 x 799 is
    // cut down to (499, 399), so the crossing falls on a whole view pixel.
    v.oneToOne();
    EXPECT_EQ(v.toView(QPointF(1001, 1001)), QPointF(499, 399));
}

// Each axis is clamped by itself: -50 becomes 0, while 99999 becomes 3296, the last scroll that
// still fills the 800 rows.
TEST(DisplayView, ScrollStaysInRange) {
    DisplayView v = View({4096, 4096}, {1000, 800});
    v.oneToOne();
    v.setScroll({-50, 99999});
    EXPECT_EQ(v.scroll(), QPoint(0, 4096 - 800));
    v.fit();
    EXPECT_EQ(v.scroll(), QPoint(0, 0));
    EXPECT_TRUE(v.fitted());
}

// --- The window with a display too large for the screen ------------------------------

class ScaledWindowTest : public ::testing::Test {
protected:
    // The screen is asked for after Create(), as it is read from the window.
    void SetUp() override {
        h.Create();
        h.Start();
        available = h.window->screen()->availableGeometry();
    }
    ui::PictureArea* Pic() const { return h.window->picTex(); }
    WindowHarness h;
    // The screen area a window may cover, in the coordinates that frameGeometry() also uses.
    QRect available;
};

TEST_F(ScaledWindowTest, SmallTextureKeepsTheNaturalLayout) {
    h.LoadTexture(64, 64);
    EXPECT_FALSE(Pic()->scaledView());
    // Two tiles of 64 make 128, and the picture's frame adds 4 on each axis.
    EXPECT_EQ(Pic()->size(), QSize(132, 132));
}

TEST_F(ScaledWindowTest, LargeTextureFitsTheScreenAndShowsAllFourTiles) {
    // Taken from the screen at run time, so the test holds whatever size the platform reports. The
    // texture is twice as wide as high, so a mix-up of the axes shows.
    const int side = 2 * std::max(available.width(), available.height());  // surely too large
    h.LoadTexture(side, side / 2);
    ui::MainWindow& w = *h.window;
    ASSERT_TRUE(Pic()->scaledView());
    EXPECT_TRUE(available.contains(w.frameGeometry())) << "the whole window is on the screen";
    EXPECT_LT(w.width(), 2 * side);
    EXPECT_EQ(w.width() - Pic()->width(), 124) << "the window keeps its margins around the display";
    EXPECT_EQ(h.Find<QWidget>("lnDark")->width(), w.width());
    // The display is still the whole texture tiled, drawn from the texture itself.
    EXPECT_EQ(Pic()->view().displaySize(), QSize(2 * side, side));
    const Surface tiled = test::TiledTexture(w);
    std::uint32_t word = 0;
    // Asks for a single display pixel, 5 right of and 3 below the tiles' crossing. It has to wrap
    // round to texture pixel (5, 3).
    Pic()->display().Draw(2, 1.0, side + 5, side / 2 + 3, 1, 1, &word, 1);
    EXPECT_EQ(Rgb32ToColourRef(word), test::PixelAt(tiled, 5, 3));
    EXPECT_EQ(Pic()->toolTip(), QString("%1 by %2").arg(side).arg(side / 2));

    // The view shows all of it, shrunk by area averaging.
    const ui::DisplayView& v = Pic()->view();
    EXPECT_TRUE(v.fitted());
    EXPECT_DOUBLE_EQ(v.scale(), v.fitScale());
    EXPECT_LT(v.scale(), 1.0);
    const QSize shown = v.scaledSize();
    EXPECT_TRUE(QRect(QPoint(0, 0), Pic()->viewport()->size()).contains(QRect(v.origin(), shown)));
    // The grab is brought to a fixed 32-bit format so that its pixels can be compared as whole
    // words with what AreaScale writes.
    const QImage grabbed = Pic()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<std::uint32_t> want(static_cast<std::size_t>(shown.width()) * static_cast<std::size_t>(shown.height()));
    AreaScale(tiled.View(), v.scale(), 0, 0, shown.width(), shown.height(), want.data(),
              static_cast<std::size_t>(shown.width()));
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (grabbed.pixel(v.origin() + QPoint(x, y)) != want[static_cast<std::size_t>(y * shown.width() + x)]) ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST_F(ScaledWindowTest, KeysZoomAndCtrlOneCentresOnTheSeams) {
    h.LoadTexture(1024, 1024);
    ASSERT_TRUE(Pic()->scaledView());
    // The shortcut goes through the window, so the window has to be active before the keys are
    // sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    QTest::keyClick(h.window->picTex(), Qt::Key_1, Qt::ControlModifier);
    const ui::DisplayView& v = Pic()->view();
    EXPECT_DOUBLE_EQ(v.scale(), 1.0);
    const QSize port = Pic()->viewport()->size();
    // The texture is 1024 wide, so the four tiles meet at (1024, 1024) of the 2048 x 2048 display.
    EXPECT_EQ(v.toDisplay(QPointF(port.width() / 2, port.height() / 2)), QPointF(1024, 1024));
    // The scroll is held by both the view and the scroll bars; the two must agree after a zoom
    // made by key.
    EXPECT_EQ(Pic()->horizontalScrollBar()->value(), v.scroll().x());
    EXPECT_EQ(Pic()->verticalScrollBar()->value(), v.scroll().y());
    // At 1:1 the view shows the display's own pixels.
    const QImage grabbed = Pic()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint c(port.width() / 2, port.height() / 2);
    const Surface tiled = test::TiledTexture(*h.window);
    // The centre pixel is the first of the lower right tile, texture pixel (0, 0), and its upper
    // left neighbour is the last of the upper left tile, (1023, 1023). A view off by one pixel
    // fails one of them.
    EXPECT_EQ(Rgb32ToColourRef(grabbed.pixel(c)), test::PixelAt(tiled, 1024, 1024));
    EXPECT_EQ(Rgb32ToColourRef(grabbed.pixel(c - QPoint(1, 1))), test::PixelAt(tiled, 1023, 1023));

    QTest::keyClick(h.window->picTex(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(v.scale(), std::sqrt(2.0));
    QTest::keyClick(h.window->picTex(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(v.scale(), 1.0);
    QTest::keyClick(h.window->picTex(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(v.fitted());
    EXPECT_DOUBLE_EQ(v.scale(), v.fitScale());
}

TEST_F(ScaledWindowTest, CtrlWheelZoomsAboutThePointerAndMiddleDragPans) {
    h.LoadTexture(1024, 1024);
    ASSERT_TRUE(Pic()->scaledView());
    QWidget* port = Pic()->viewport();
    const ui::DisplayView& v = Pic()->view();
    Pic()->zoomOneToOne();  // from the middle of the display, the pointer's point can stay put
    const QPointF at(port->width() * 0.7, port->height() * 0.4);
    const QPointF under = v.toDisplay(at);
    for (int i = 0; i < 3; ++i) {
        // An angle delta of 120 is one wheel notch, and each notch is one zoom step: three from
        // 1:1 give the square root of two cubed, 2.83.
        QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(port, &wheel);
    }
    EXPECT_DOUBLE_EQ(v.scale(), 2 * std::sqrt(2.0));
    EXPECT_NEAR(v.toDisplay(at).x(), under.x(), 1.0);
    EXPECT_NEAR(v.toDisplay(at).y(), under.y(), 1.0);

    // Back to a known scroll with room on both sides, so the drag is not cut short by the clamp.
    Pic()->zoomOneToOne();
    const QPoint before = v.scroll();
    QTest::mousePress(port, Qt::MiddleButton, Qt::NoModifier, QPoint(200, 200));
    // The move is built by hand so that it carries the middle button as held. Going from (200,
    // 200) to (150, 170) pulls the display left and up, which raises the scroll by (50, 30).
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 170), port->mapToGlobal(QPointF(150, 170)), Qt::NoButton,
                     Qt::MiddleButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::MiddleButton, Qt::NoModifier, QPoint(150, 170));
    EXPECT_EQ(v.scroll(), before + QPoint(50, 30)) << "the display follows the pointer";
    EXPECT_EQ(Pic()->horizontalScrollBar()->value(), v.scroll().x());
}

TEST_F(ScaledWindowTest, PopupAndRefreshWorkAsBefore) {
    std::vector<QPoint> popups;
    // Takes the popup's place and notes where it was asked for, so no menu opens and waits for
    // input.
    h.window->setPopupHandler([&](QMenu*, const QPoint& at) { popups.push_back(at); });
    h.LoadTexture(1024, 1024);
    ASSERT_TRUE(Pic()->scaledView());
    QTest::mousePress(Pic()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
    ASSERT_EQ(popups.size(), 1u);
    // The press is in viewport coordinates, the popup's position in screen coordinates.
    EXPECT_EQ(popups[0], Pic()->viewport()->mapToGlobal(QPoint(30, 40)));

    // After an operation the view shows the new pixels, still fitted.
    h.Run("offset");
    const ui::DisplayView& v = Pic()->view();
    const QImage grabbed = Pic()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::uint32_t want = 0;
    const QPoint p = v.origin() + QPoint(v.scaledSize().width() / 3, v.scaledSize().height() / 5);
    // Works out just the one view pixel at a third of the width and a fifth of the height.
    // AreaScale counts from the scaled display's corner, so the view's origin is taken off first.
    AreaScale(test::TiledTexture(*h.window).View(), v.scale(), p.x() - v.origin().x(), p.y() - v.origin().y(), 1, 1,
              &want, 1);
    EXPECT_EQ(grabbed.pixel(p), want);
    // A small texture afterwards brings the natural layout back.
    h.LoadTexture(32, 32, "small.bmp");
    EXPECT_FALSE(Pic()->scaledView());
    EXPECT_EQ(Pic()->size(), QSize(68, 68));
}

TEST_F(ScaledWindowTest, TheMenuBarNeverOverflows) {
    // A 2 x 2 texture has a display of only 4 x 4, so the picture gives the window next to no
    // width and the menus have to claim their own.
    h.LoadTexture(2, 2);
    QCoreApplication::processEvents();
    // Qt's own name for the button that holds the menus a bar has no room for.
    auto* more = h.window->menuBar()->findChild<QToolButton*>("qt_menubar_ext_button");
    if (more) {
        EXPECT_FALSE(more->isVisible()) << "a menu is hidden behind the overflow button";
    }
    const QRect bar = h.window->menuBar()->rect();
    for (QAction* menu : h.window->menuBar()->actions()) {
        // The geometry is empty for a menu the bar has not laid out, so each one is checked for
        // having a place as well as for lying inside the bar.
        const QRect at = h.window->menuBar()->actionGeometry(menu);
        EXPECT_FALSE(at.isEmpty()) << menu->text().toStdString();
        EXPECT_TRUE(bar.contains(at)) << menu->text().toStdString();
    }
}

}  // namespace
}  // namespace kelvane::test
