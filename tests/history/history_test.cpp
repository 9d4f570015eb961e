#include <gtest/gtest.h>
#include <algorithm>
#include <new>

#include "history/History.h"
#include "tests/support/TestSupport.h"

namespace kelvane {
using namespace kelvane::history;
namespace {

// The red sample of pixel i of an 8-bit RGB picture.
std::uint8_t& RedOf(Image& picture, std::size_t i) { return picture.As<std::uint8_t>()[3 * i]; }
int RedOf(const Image& picture, std::size_t i) { return picture.As<std::uint8_t>()[3 * i]; }

// A texture state as a load leaves it: an n x 1 8-bit RGB picture, each
// pixel's red its own value and green and blue 7.
EditorState Loaded(std::initializer_list<int> reds) {
    EditorState s;
    const std::size_t n = reds.size();
    s.TexWidth = static_cast<float>(n);
    s.TexHeight = 1;
    s.TexCount = static_cast<long long>(n);
    s.Pixels = Image::Make(n, 1, 3, ChannelType::U8, false);
    std::size_t i = 0;
    for (const int red : reds) {
        RedOf(s.Pixels, i) = static_cast<std::uint8_t>(red);
        s.Pixels.As<std::uint8_t>()[3 * i + 1] = s.Pixels.As<std::uint8_t>()[3 * i + 2] = 7;
        ++i;
    }
    s.UndoBuf = Image::Make(n, 1, 3, ChannelType::U8, false);
    s.RedoBuf = Image::Make(n, 1, 3, ChannelType::U8, false);
    s.RevertBuf = s.Pixels;
    s.Enabled = {true, true, true, true, false, false, true};
    return s;
}

// What an operation does to the history, then its change to the pixels.
void Operation(EditorState& s, int add) {
    TakeUndoSnapshot(s);
    for (std::size_t i = 0; i < s.Pixels.width; ++i)
        RedOf(s.Pixels, i) = static_cast<std::uint8_t>(RedOf(s.Pixels, i) + add);
}

int Red(const EditorState& s) { return RedOf(s.Pixels, 0); }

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
    EXPECT_EQ(RedOf(s.Pixels, 1), 21);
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
    RedOf(s.Pixels, 0) = 99;
    EXPECT_EQ(RedOf(s.UndoBuf, 0), 1);
    EXPECT_EQ(s.UndoBuf.As<std::uint8_t>()[8], 7);  // every channel travels with the copy
    Undo(s);
    RedOf(s.Pixels, 1) = 50;
    EXPECT_EQ(RedOf(s.RedoBuf, 1), 3);
    EXPECT_EQ(RedOf(s.UndoBuf, 1), 2);  // Undo leaves UndoBuf as it was
}

// The copies keep the texture's depth and channels: a 16-bit grey and alpha
// texture comes back from Undo sample for sample.
TEST(History, CopiesKeepTheDepthAndTheAlpha) {
    EditorState s;
    s.Pixels = Image::Make(2, 1, 2, ChannelType::U16, true);
    const std::uint16_t loaded[] = {65535, 1, 300, 40000};
    std::copy(std::begin(loaded), std::end(loaded), s.Pixels.As<std::uint16_t>().begin());
    TakeUndoSnapshot(s);
    s.Pixels.As<std::uint16_t>()[3] = 2;
    Undo(s);
    ASSERT_EQ(s.Pixels.type, ChannelType::U16);
    EXPECT_TRUE(s.Pixels.hasAlpha);
    EXPECT_EQ(s.Pixels.channels, 2u);
    EXPECT_TRUE(std::equal(std::begin(loaded), std::end(loaded), s.Pixels.As<std::uint16_t>().begin()));
    EXPECT_EQ(s.RedoBuf.As<std::uint16_t>()[3], 2);
    EXPECT_EQ(s.RedoBuf.data.size(), 8u);  // the bytes 16 bits need, no more
}

TEST(History, SnapshotOfAnUnchangingOperationStillReplacesUndo) {
    EditorState s = Loaded({4});
    Operation(s, 3);
    Undo(s);
    Operation(s, 0);  // changes nothing
    EXPECT_TRUE(s.Enabled.Undo);
    EXPECT_TRUE(s.Enabled.Redo);
    EXPECT_EQ(RedOf(s.UndoBuf, 0), 4);
}

// A step whose copy finds no memory throws and leaves everything as it was:
// here Redo's copy has no memory of the texture's size to reuse.
TEST(History, AStepWithoutMemoryChangesNothing) {
    EditorState s = Loaded({10, 20});
    Operation(s, 100);
    s.RedoBuf = Image();
    const CommandStates enabled = s.Enabled;
    zeroedBlockLimit = 4;
    EXPECT_THROW(Undo(s), std::bad_alloc);
    zeroedBlockLimit = ~std::size_t{0};
    EXPECT_EQ(s.Enabled, enabled);
    EXPECT_EQ(Red(s), 110);
    EXPECT_EQ(RedOf(s.Pixels, 1), 120);
    EXPECT_TRUE(s.RedoBuf.Empty());
    EXPECT_EQ(RedOf(s.UndoBuf, 0), 10);
    Undo(s);
    EXPECT_EQ(Red(s), 10);
}

}  // namespace
}  // namespace kelvane
