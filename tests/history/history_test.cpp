#include <gtest/gtest.h>
#include <new>

#include "history/History.h"
#include "tests/support/TestSupport.h"

namespace kelvane {
using namespace kelvane::history;
namespace {

// A texture state as a load leaves it, each pixel's red channel its own value.
EditorState Loaded(std::initializer_list<int> reds) {
    EditorState s;
    const int n = static_cast<int>(reds.size());
    s.TexWidth = static_cast<float>(n);
    s.TexHeight = 1;
    s.TexCount = static_cast<float>(n);
    s.Pixels = test::GreyBuffer(n, 1, std::vector<int>(reds));
    s.UndoBuf = PackedPixels::Zeros(reds.size());
    s.RedoBuf = PackedPixels::Zeros(reds.size());
    s.RevertBuf.Pack(s.Pixels, reds.size());
    s.Enabled = {true, true, true, true, false, false, true};
    return s;
}

// What an operation does to the history, then its change to the pixels.
void Operation(EditorState& s, int add) {
    TakeUndoSnapshot(s);
    for (PixelRec& p : s.Pixels) p.R = static_cast<std::int16_t>(p.R + add);
}

int Red(const EditorState& s) { return s.Pixels[0].R; }

TEST(History, UndoThenRedo) {
    EditorState s = Loaded({10, 20});
    Operation(s, 1);
    EXPECT_TRUE(s.Enabled.Undo);
    EXPECT_FALSE(s.Enabled.Redo);
    Undo(s);
    EXPECT_EQ(Red(s), 10);
    EXPECT_FALSE(s.Enabled.Undo);
    EXPECT_TRUE(s.Enabled.Redo);
    Redo(s);
    EXPECT_EQ(Red(s), 11);
    EXPECT_EQ(s.Pixels[1].R, 21);
    EXPECT_TRUE(s.Enabled.Undo);
    EXPECT_FALSE(s.Enabled.Redo);
}

TEST(History, AnOperationAfterUndoKeepsRedo) {
    EditorState s = Loaded({10});
    Operation(s, 1);  // A
    Undo(s);
    Operation(s, 5);  // B
    EXPECT_TRUE(s.Enabled.Undo);
    EXPECT_TRUE(s.Enabled.Redo);
    EditorState viaRedo = s;
    Redo(viaRedo);
    EXPECT_EQ(Red(viaRedo), 11);  // A's result
    Undo(viaRedo);
    EXPECT_EQ(Red(viaRedo), 15);  // B's result
    Undo(s);
    EXPECT_EQ(Red(s), 10);  // as loaded
}

TEST(History, RevertAndSetRevert) {
    EditorState s = Loaded({10});
    Revert(s);  // right after the load
    EXPECT_EQ(Red(s), 10);
    EXPECT_TRUE(s.Enabled.Undo);
    EXPECT_FALSE(s.Enabled.Redo);

    Operation(s, 1);
    const CommandStates before = s.Enabled;
    SetRevert(s);
    EXPECT_EQ(s.Enabled, before);
    Operation(s, 2);
    Revert(s);
    EXPECT_EQ(Red(s), 11);  // the first operation's result
    Undo(s);
    EXPECT_EQ(Red(s), 13);  // the second's
    Redo(s);
    EXPECT_EQ(Red(s), 11);  // back at the revert point
}

TEST(History, RevertThenUndo) {
    EditorState s = Loaded({10});
    Operation(s, 7);
    Revert(s);
    Undo(s);
    EXPECT_EQ(Red(s), 17);
    Redo(s);
    EXPECT_EQ(Red(s), 10);
}

TEST(History, CopiesAreIndependentAndWhole) {
    EditorState s = Loaded({1, 2, 3});
    Operation(s, 1);
    s.Pixels[0].R = 99;
    EXPECT_EQ(s.UndoBuf[0].R, 1);
    EXPECT_EQ(s.UndoBuf[2].X, 2);  // every field travels with the copy
    Undo(s);
    s.Pixels[1].R = 50;
    EXPECT_EQ(s.RedoBuf[1].R, 3);
    EXPECT_EQ(s.UndoBuf[1].R, 2);  // Undo leaves UndoBuf as it was
}

TEST(History, SnapshotOfAnUnchangingOperationStillReplacesUndo) {
    EditorState s = Loaded({4});
    Operation(s, 3);
    Undo(s);
    Operation(s, 0);  // changes nothing
    EXPECT_TRUE(s.Enabled.Undo);
    EXPECT_TRUE(s.Enabled.Redo);
    EXPECT_EQ(s.UndoBuf[0].R, 4);
}

// A step whose copy finds no memory throws and leaves everything as it was:
// here Redo's copy must grow to two bytes a channel for a value past 255.
TEST(History, AStepWithoutMemoryChangesNothing) {
    EditorState s = Loaded({10, 20});
    Operation(s, 1000);
    const PixelBuffer pixels = s.Pixels;
    const CommandStates enabled = s.Enabled;
    zeroedBlockLimit = 8;
    EXPECT_THROW(Undo(s), std::bad_alloc);
    zeroedBlockLimit = ~std::size_t{0};
    EXPECT_EQ(s.Enabled, enabled);
    EXPECT_EQ(Red(s), 1010);
    EXPECT_EQ(s.Pixels[1].R, pixels[1].R);
    EXPECT_EQ(s.RedoBuf[0].R, 0);
    EXPECT_EQ(s.UndoBuf[0].R, 10);
    Undo(s);
    EXPECT_EQ(Red(s), 10);
}

}  // namespace
}  // namespace kelvane
