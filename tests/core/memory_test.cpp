// The buffers the system zeroes: every element made or regrown equals a
// value-initialised one, whatever the buffer held before.

#include <gtest/gtest.h>

#include <cstddef>

#include "core/PixelRec.h"

namespace kelvane {
namespace {

// Fields are compared with ==, so a negative zero in X or Y passes as zero.
bool AllDefault(const PixelBuffer& pixels) {
    for (const PixelRec& p : pixels)
        if (!(p.R == 0 && p.G == 0 && p.B == 0 && p.A == 0 && p.X == 0 && p.Y == 0)) return false;
    return true;
}

TEST(ZeroedBuffer, AFreshBufferHoldsValueInitialisedElements) {
    const PixelBuffer pixels(1000);
    EXPECT_EQ(pixels.size(), 1000u);
    EXPECT_TRUE(AllDefault(pixels));
}

TEST(ZeroedBuffer, ShrunkAndGrownAgainItKeepsNoOldValue) {
    PixelBuffer pixels(4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = {7, 8, 9, 10, 1.5f, 2.5f};
    pixels.resize(1);
    // Element 0 is never cut off by the shrink, yet it is checked with the rest: a resize keeps
    // nothing, not even the elements that stay in range, unlike std::vector.
    pixels.resize(4);
    EXPECT_TRUE(AllDefault(pixels));

    FloatBuffer floats{{9, 9, 9, 1}, {0.5f, 0.5f, 0.5f, 1}};
    // Even a resize to the size already held has to clear the elements.
    floats.resize(2);
    for (const FloatPixel& f : floats) EXPECT_TRUE(f.R == 0 && f.G == 0 && f.B == 0 && f.A == 0);
}

TEST(ZeroedBuffer, CopiesAreWholeAndIndependent) {
    PixelBuffer a(3);
    a[1].R = 5;
    PixelBuffer b = a;
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b[1].R, 5);
    b[1].R = 6;
    EXPECT_EQ(a[1].R, 5);
    PixelBuffer c = std::move(b);
    // Reading 6 here also shows that the write to b stayed out of a, as the move carries b's own
    // storage.
    EXPECT_EQ(c[1].R, 6);
    EXPECT_TRUE(b.empty());
}

}  // namespace
}  // namespace kelvane
