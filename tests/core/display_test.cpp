#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Display.h"
#include "core/DisplaySource.h"
#include "core/Load.h"
#include "core/Layout.h"
#include "io/Picture.h"
#include "tests/support/TestSupport.h"

namespace kelvane {
namespace {

using test::PixelAt;
using test::Slot;
using test::SlotAt;

using test::DistinctPicture;
using test::LoadIntoState;

TEST(Colour, PackAndUnpack) {
    PixelRec p;
    UnpackColour(10053171, p);  // 0x996633
    EXPECT_EQ(p.R, 51);
    EXPECT_EQ(p.G, 102);
    EXPECT_EQ(p.B, 153);
    EXPECT_EQ(PackColour(p), 10053171u);
    p.R = 300;
    p.B = -4;
    EXPECT_EQ(PackColour(p), 255u + 256u * 102);  // above 255 shows as 255, below 0 as 0
    EXPECT_EQ(Rgb32ToColourRef(ColourRefToRgb32(0x123456)), 0x123456u);
    EXPECT_EQ(ColourRefToRgb32(0x0000FF), 0xFFFF0000u);  // red is the low byte of a colour value
}

TEST(DisplaySource, RecordsShowOpaqueAsStraightArgb) {
    PixelBuffer px(4);
    const struct { std::int16_t r, g, b; std::uint32_t word; } kCases[] = {
        {51, 102, 153, 0xFF336699u}, {300, 0, -4, 0xFFFF0000u}, {0, 255, 0, 0xFF00FF00u}, {1, 2, 3, 0xFF010203u}};
    for (std::size_t i = 0; i < 4; ++i) {
        px[i].R = kCases[i].r;
        px[i].G = kCases[i].g;
        px[i].B = kCases[i].b;
        px[i].A = 7;  // the window's records show opaque whatever A holds
    }
    const PixelsSource source(px, 2, 2);
    EXPECT_EQ(source.Width(), 2);
    EXPECT_EQ(source.Height(), 2);
    std::uint32_t row[2];
    for (int y = 0; y < 2; ++y) {
        source.Row(y, row);
        for (int x = 0; x < 2; ++x) EXPECT_EQ(row[x], kCases[y * 2 + x].word) << x << "," << y;
    }
}

TEST(Load, ThreeByTwoIndexMapping) {
    const auto t = LoadIntoState(DistinctPicture(3, 2));
    EXPECT_EQ(t.state.TexCount, 6);
    EXPECT_EQ(t.state.Pixels.size(), 6u);
    for (const PackedPixels* b : {&t.state.UndoBuf, &t.state.RedoBuf, &t.state.RevertBuf}) EXPECT_EQ(b->size(), 6u);
    // Element 4 is column 0 of row 1, element 6 column 2 of row 1.
    EXPECT_EQ(t.state.Pixels[Slot(4)].X, 0);
    EXPECT_EQ(t.state.Pixels[Slot(4)].Y, 1);
    EXPECT_EQ(t.state.Pixels[Slot(6)].X, 2);
    EXPECT_EQ(t.state.Pixels[Slot(6)].Y, 1);
}

TEST(Load, BuffersHoldTheTextureAndItsSize) {
    const QImage picture = DistinctPicture(256, 128);
    const auto t = LoadIntoState(picture);
    EXPECT_EQ(t.state.TexWidth, 256);
    EXPECT_EQ(t.state.TexHeight, 128);
    EXPECT_EQ(t.state.TexCount, 32768);
    EXPECT_EQ(t.picTex.Width(), 512);
    EXPECT_EQ(t.picTex.Height(), 256);
    const PixelBuffer& px = t.state.Pixels;
    EXPECT_EQ(px[Slot(1)].X, 0);
    EXPECT_EQ(px[Slot(257)].X, 0);
    EXPECT_EQ(px[Slot(257)].Y, 1);
    EXPECT_EQ(px[Slot(32768)].X, 255);
    EXPECT_EQ(px[Slot(32768)].Y, 127);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            const PixelRec& p = px[SlotAt(x, y, 256)];
            ASSERT_EQ(PackColour(p), Rgb32ToColourRef(picture.pixel(x, y))) << x << "," << y;
        }
    // The display shows the texture four times.
    for (int y = 0; y < 256; y += 7)
        for (int x = 0; x < 512; x += 5) ASSERT_EQ(PixelAt(t.picTex, x, y), PixelAt(t.picTex, x % 256, y % 128));
    EXPECT_EQ(t.state.Enabled, (CommandStates{true, true, true, true, false, false, true}));
}

TEST(Load, ANewTextureReplacesEveryBuffer) {
    auto t = LoadIntoState(DistinctPicture(16, 16));
    const QImage second = DistinctPicture(64, 32);
    ASSERT_TRUE(AssignPicture(t.state, io::ViewOf(second), t.picTex));
    FinishLoad(t.state, t.picTex, t.picSave, {});
    ASSERT_EQ(t.state.Pixels.size(), 2048u);
    ASSERT_EQ(t.state.RevertBuf.size(), 2048u);
    ASSERT_EQ(t.state.UndoBuf.size(), 2048u);
    ASSERT_EQ(t.state.RedoBuf.size(), 2048u);
    for (std::size_t i = 0; i < 2048; ++i) {
        ASSERT_EQ(PackColour(t.state.Pixels[i]), PackColour(t.state.RevertBuf[i]));
        ASSERT_EQ(t.state.RevertBuf[i].X, t.state.Pixels[i].X);
        const PixelRec& u = t.state.UndoBuf[i];
        const PixelRec& r = t.state.RedoBuf[i];
        ASSERT_TRUE(u.R == 0 && u.G == 0 && u.B == 0 && u.X == 0 && u.Y == 0);
        ASSERT_TRUE(r.R == 0 && r.G == 0 && r.B == 0 && r.X == 0 && r.Y == 0);
    }
}

TEST(Load, RefusesEmptyAndOversizedPicturesWithoutChange) {
    auto t = LoadIntoState(DistinctPicture(4, 4));
    const CommandStates before = t.state.Enabled;
    const std::uint32_t word = 0;
    EXPECT_FALSE(AssignPicture(t.state, ImageView{&word, 0, 5, 0}, t.picTex));
    EXPECT_FALSE(AssignPicture(t.state, ImageView{&word, 4097, 4096, 4097}, t.picTex));  // claimed, never read
    EXPECT_EQ(t.state.TexWidth, 4);
    EXPECT_EQ(t.picTex.Width(), 8);
    EXPECT_EQ(t.state.Enabled, before);
}

TEST(Load, LargestTextureCountsExactly) {
    QImage big(4096, 4096, QImage::Format_RGB32);
    big.fill(Qt::gray);
    EditorState state;
    Surface picTex;
    ASSERT_TRUE(AssignPicture(state, io::ViewOf(big), picTex));
    EXPECT_EQ(state.TexCount, 16777216.0f);
    EXPECT_EQ(static_cast<double>(state.TexCount), 4096.0 * 4096.0);
}

TEST(Layout, AfterLoad) {
    struct Case {
        int w, h;
        LoadLayout expected;
    };
    const Case cases[] = {
        // The window is the display plus 124 x 58 pixels, at least 154 x 411 (15 twips per pixel).
        {3, 2, {10, 8, 154, 411, 154}},
        {16, 16, {36, 36, 160, 411, 160}},
        {256, 128, {516, 260, 640, 411, 640}},
        {256, 256, {516, 516, 640, 574, 640}},
    };
    for (const auto& c : cases) {
        const LoadLayout l = ComputeLoadLayout(c.w, c.h, 15, 15);
        EXPECT_EQ(l.picTexWidth, c.expected.picTexWidth) << c.w;
        EXPECT_EQ(l.picTexHeight, c.expected.picTexHeight) << c.w;
        EXPECT_EQ(l.windowWidth, c.expected.windowWidth) << c.w;
        EXPECT_EQ(l.windowHeight, c.expected.windowHeight) << c.w;
        EXPECT_EQ(l.lineRightEnd, c.expected.lineRightEnd) << c.w;
    }
    // At 120 dpi (12 twips per pixel) the fixed margins are 155 x 72.5 pixels.
    const LoadLayout hiDpi = ComputeLoadLayout(256, 256, 12, 12);
    EXPECT_EQ(hiDpi.picTexWidth, 516);
    EXPECT_EQ(hiDpi.windowWidth, 516 + 155);
    EXPECT_EQ(TwipsPerPixel(96), 15);
}

TEST(Tiles, GrabTileTakesExactlyOneTile) {
    const QImage picture = DistinctPicture(5, 3);
    auto t = LoadIntoState(picture);
    GrabTile(t.picTex, t.picSave);
    ASSERT_EQ(t.picSave.Width(), 5);
    ASSERT_EQ(t.picSave.Height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(t.picSave, x, y), Rgb32ToColourRef(picture.pixel(x, y)));
}

bool QuartersShow(const Surface& picTex, const EditorState& s) {
    const int w = static_cast<int>(s.TexWidth), h = static_cast<int>(s.TexHeight);
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x)
            if (PixelAt(picTex, x, y) != PackColour(s.Pixels[SlotAt(x % w, y % h, w)])) return false;
    return true;
}

TEST(UpdatePixels, FourEqualQuartersShowingPixels) {
    auto t = LoadIntoState(DistinctPicture(7, 5));
    for (PixelRec& p : t.state.Pixels) p.G = static_cast<std::int16_t>(255 - p.G);
    t.state.Pixels[3].R = 400;  // shows as 255
    std::vector<std::string> captions;
    UpdatePixels(t.state, t.picTex, t.picSave, [&](std::string_view c) { captions.emplace_back(c); });
    EXPECT_TRUE(QuartersShow(t.picTex, t.state));
    EXPECT_EQ(PixelAt(t.picTex, 3, 0) & 0xFF, 255u);
    EXPECT_EQ(captions, (std::vector<std::string>{"Kelvane - UpDateing", "Kelvane"}));
    EXPECT_EQ(t.picSave.Width(), 7);
    EXPECT_EQ(t.picSave.Height(), 5);
}

TEST(UpdatePixels, OnePixelFillsTheDisplay) {
    auto t = LoadIntoState(test::MakePicture(1, 1, [](int, int) { return 0x336699u; }));
    t.state.Pixels[0].R = 1;
    UpdatePixels(t.state, t.picTex, t.picSave, {});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(PixelAt(t.picTex, x, y), 0x336601u);
}

TEST(UpdatePixels, DrawsEachRecordAtItsOwnPosition) {
    auto t = LoadIntoState(DistinctPicture(4, 4));
    // Record 1 claims the position (2, 3); nothing is drawn at (0, 0), which stays cleared.
    t.state.Pixels[0].X = 2;
    t.state.Pixels[0].Y = 3;
    t.state.Pixels[0].R = 9;
    t.state.Pixels[0].G = 8;
    t.state.Pixels[0].B = 7;
    UpdatePixels(t.state, t.picTex, t.picSave, {});
    // (2, 3) is drawn by record 1 and then again by record 15, whose own place it is.
    EXPECT_EQ(PixelAt(t.picTex, 2, 3), PackColour(t.state.Pixels[14]));
    EXPECT_EQ(PixelAt(t.picTex, 0, 0), Rgb32ToColourRef(Surface::kClearWord));
    EXPECT_EQ(PixelAt(t.picTex, 4, 4), Rgb32ToColourRef(Surface::kClearWord));
}

TEST(GetPixels, CaptionsOfALoad) {
    const QImage picture = DistinctPicture(3, 3);
    EditorState state;
    Surface picTex, picSave;
    ASSERT_TRUE(AssignPicture(state, io::ViewOf(picture), picTex));
    std::vector<std::string> captions;
    FinishLoad(state, picTex, picSave, [&](std::string_view c) { captions.emplace_back(c); });
    EXPECT_EQ(captions, (std::vector<std::string>{"Kelvane - Getting Data", "Kelvane"}));
}

}  // namespace
}  // namespace kelvane
