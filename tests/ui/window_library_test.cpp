// The window starts, shows itself, opens a bitmap named to it and pastes a
// picture Qt holds without loading OpenImageIO, nor for a PNG; a JPEG then
// loads it.

#include <QTest>

#include "tests/ui/WindowHarness.h"

namespace kelvane::test {
namespace {

TEST(WindowPictureLibrary, BitmapsAndTheStartLeaveItUnloaded) {
    WindowHarness h;
    h.Create();
    h.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.window.get()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(PictureLibraryLoaded()) << "starting the window";

    h.window->OpenArgument(h.WriteTexture("brick.bmp", DistinctPicture(6, 4)));
    EXPECT_EQ(h.window->state().TexWidth, 6);
    h.window->Copy();
    h.window->OpenArgument(h.WriteTexture("small.bmp", DistinctPicture(2, 2)));
    ASSERT_EQ(h.window->state().TexWidth, 2);
    h.window->Paste();
    EXPECT_EQ(h.window->state().TexWidth, 6) << "the copied texture is pasted back";
    EXPECT_TRUE(h.messages->calls.empty());
    EXPECT_FALSE(PictureLibraryLoaded()) << "opening and pasting bitmaps";

    h.window->OpenArgument(h.WriteTexture("wide.png", DistinctPicture(8, 2)));
    EXPECT_EQ(h.window->state().TexWidth, 8);
    EXPECT_FALSE(PictureLibraryLoaded()) << "opening a PNG";

    h.window->OpenArgument(h.WriteTexture("tall.jpg", DistinctPicture(2, 8)));
    EXPECT_EQ(h.window->state().TexWidth, 2);
    EXPECT_TRUE(PictureLibraryLoaded()) << "opening a JPEG";
}

}  // namespace
}  // namespace kelvane::test
