// The window on a real screen with a window manager (run by
// window_fit_x11test.sh on a 1920 x 1200 Xvfb with openbox): the layout kept
// exactly while it fits, the whole frame on the screen when it does not, the
// scaled view showing every pixel of the four tiles as the area average of the
// display, and Ctrl+1 putting the seams' crossing in the middle of the view.
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include "core/AreaScale.h"
#include "core/Colour.h"
#include "tests/ui/WindowHarness.h"
#include "ui/PictureArea.h"

namespace kelvane::test {
namespace {

class FitOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        h.Create();
        h.Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
        ASSERT_GT(FrameExtra().height(), 0) << "no window manager frame: is a window manager running?";
    }
    // What the window manager's frame adds to the window's size.
    QSize FrameExtra() const { return h.window->frameGeometry().size() - h.window->geometry().size(); }
    // Lets the window manager take the new size and place.
    void Settle() {
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(50);
            QCoreApplication::processEvents();
        }
    }
    ui::PictureArea* Pic() const { return h.window->picTex(); }
    WindowHarness h;
};

TEST_F(FitOnScreen, AFittingLayoutIsKeptExactly) {
    h.LoadTexture(256, 256);
    Settle();
    EXPECT_FALSE(Pic()->scaledView());
    EXPECT_EQ(h.window->size(), QSize(640, 574)) << "2 x 256 + 4 + 124 by 2 x 256 + 4 + 58";
    EXPECT_EQ(Pic()->size(), QSize(516, 516));
    EXPECT_TRUE(h.window->screen()->availableGeometry().contains(h.window->frameGeometry()));
}

class FitOnScreenSizes : public FitOnScreen, public ::testing::WithParamInterface<int> {};

TEST_P(FitOnScreenSizes, TheWholeFrameIsOnTheScreenAndTheViewShowsAllFourTiles) {
    const int side = GetParam();
    // Start near the bottom right, so that the grown window must move.
    h.window->move(h.window->screen()->availableGeometry().bottomRight() - QPoint(500, 400));
    Settle();
    h.LoadTexture(side, side);
    Settle();
    const QRect available = h.window->screen()->availableGeometry();
    const QRect frame = h.window->frameGeometry();
    EXPECT_TRUE(available.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width()
                                           << "x" << frame.height();
    // The largest window that fits: one dimension fills the available area.
    EXPECT_TRUE(frame.width() == available.width() || frame.height() == available.height());
    ASSERT_TRUE(Pic()->scaledView());

    const ui::DisplayView& v = Pic()->view();
    EXPECT_DOUBLE_EQ(v.scale(), v.fitScale());
    const QSize shown = v.scaledSize();
    EXPECT_TRUE(QRect(QPoint(0, 0), Pic()->viewport()->size()).contains(QRect(v.origin(), shown)));
    const QImage grabbed = Pic()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<std::uint32_t> want(static_cast<std::size_t>(shown.width()) * static_cast<std::size_t>(shown.height()));
    const Surface display = test::TiledTexture(*h.window);
    AreaScale(display.View(), v.scale(), 0, 0, shown.width(), shown.height(), want.data(),
              static_cast<std::size_t>(shown.width()));
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (grabbed.pixel(v.origin() + QPoint(x, y)) != want[static_cast<std::size_t>(y * shown.width() + x)]) ++wrong;
    EXPECT_EQ(wrong, 0) << "of " << shown.width() << " x " << shown.height() << " view pixels";

    // Ctrl+1: 1:1, the four tiles meeting in the middle of the view.
    h.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    QTest::keyClick(Pic(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(v.scale(), 1.0);
    const QImage oneToOne = Pic()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint centre(Pic()->viewport()->width() / 2, Pic()->viewport()->height() / 2);
    for (int dy : {-2, -1, 0, 1})
        for (int dx : {-2, -1, 0, 1})
            EXPECT_EQ(Rgb32ToColourRef(oneToOne.pixel(centre + QPoint(dx, dy))), test::PixelAt(display, side + dx, side + dy))
                << dx << "," << dy;
}

INSTANTIATE_TEST_SUITE_P(Sides, FitOnScreenSizes, ::testing::Values(1024, 4096));

}  // namespace
}  // namespace kelvane::test
