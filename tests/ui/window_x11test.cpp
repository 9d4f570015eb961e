// The window on a real X server: captions reach the server while a command
// runs, and the right button shows the Edit menu at the mouse.
#include <QMenu>
#include <QProcess>
#include <QTest>

#include "tests/ui/WindowHarness.h"
#include "ui/PictureArea.h"

namespace kelvane::test {
namespace {

// The window's title as the X server holds it, asked by another program.
QString ServerTitle(WId window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window), "_NET_WM_NAME"});
    if (!xprop.waitForFinished(5000)) return "xprop did not answer";
    return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

class WindowOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        h.Create();
        h.Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    }
    WindowHarness h;
};

TEST_F(WindowOnX11, CaptionsReachTheServerDuringTheCommand) {
    const WId id = h.window->winId();
    QStringList seen;
    // Asked from inside the command, before it returns to the event loop.
    h.window->setCaptionObserver([&](const QString&) { seen << ServerTitle(id); });
    h.LoadTexture(8, 6);
    h.Field("txtPasses")->setText("2");
    h.Run("weighted");
    const QStringList want = {"Kelvane - Getting Data",        "Kelvane",
                              "Kelvane - Seeming Pass 1 of 2", "Kelvane - Seeming Pass 2 of 2",
                              "Kelvane",                       "Kelvane - UpDateing",
                              "Kelvane"};
    ASSERT_EQ(seen.size(), want.size()) << seen.join('\n').toStdString();
    for (qsizetype i = 0; i < want.size(); ++i)
        EXPECT_TRUE(seen[i].endsWith('"' + want[i] + '"')) << seen[i].toStdString() << " for " << want[i].toStdString();
}

TEST_F(WindowOnX11, RightButtonPopsTheEditMenuUpAtTheMouse) {
    ui::PictureArea* pic = h.window->picTex();
    const QPoint at(40, 50);
    QTest::mousePress(pic, Qt::RightButton, Qt::NoModifier, at);
    QMenu* menu = h.Find<QMenu>("cmdEditMenu");
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 3000));
    EXPECT_EQ(menu->pos(), pic->mapToGlobal(at));
    menu->close();
    QTest::mouseRelease(pic, Qt::RightButton, Qt::NoModifier, at);
}

}  // namespace
}  // namespace kelvane::test
