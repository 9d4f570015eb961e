#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/AreaScale.h"
#include "core/Display.h"
#include "core/DisplaySource.h"
#include "core/Layout.h"
#include "core/Load.h"
#include "io/Picture.h"
#include "tests/support/TestSupport.h"

namespace kelvane {
namespace {

using test::PixelAt;
using test::Slot;
using test::SlotAt;

using test::DistinctPicture;
using test::LoadIntoState;
using test::Records;

// What the display shows of its source: w x h view pixels from (left, top).
std::vector<std::uint32_t> Drawn(const TiledDisplay& d, int tiles, double scale, int left, int top, int w, int h) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    d.Draw(tiles, scale, left, top, w, h, out.data(), static_cast<std::size_t>(w));
    return out;
}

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

// One pixel of each kind of picture, shown as a straight-alpha word.
struct SourceCase {
    const char* name;
    Image picture;  // 1 x 1
    std::uint32_t word;
};

template <class T>
Image OnePixel(ChannelType type, bool alpha, std::initializer_list<T> samples) {
    Image picture = Image::Make(1, 1, samples.size(), type, alpha);
    std::copy(samples.begin(), samples.end(), picture.As<T>().begin());
    return picture;
}

TEST(DisplaySource, PicturesShowAtEightBitsAsStraightArgb) {
    const SourceCase cases[] = {
        {"8-bit RGB", OnePixel<std::uint8_t>(ChannelType::U8, false, {51, 102, 153}), 0xFF336699u},
        {"8-bit RGBA", OnePixel<std::uint8_t>(ChannelType::U8, true, {1, 2, 3, 4}), 0x04010203u},
        {"8-bit grey", OnePixel<std::uint8_t>(ChannelType::U8, false, {200}), 0xFFC8C8C8u},
        // 32896 * 255 / 65535 is 128 exactly; 257 is 1.
        {"16-bit grey and alpha", OnePixel<std::uint16_t>(ChannelType::U16, true, {65535, 32896}), 0x80FFFFFFu},
        {"16-bit RGB", OnePixel<std::uint16_t>(ChannelType::U16, false, {257, 0, 65535}), 0xFF0100FFu},
        {"half RGBA", OnePixel<std::uint16_t>(ChannelType::Half, true, {ToHalf(0.5f), ToHalf(2.0f), ToHalf(-1.0f), ToHalf(1.0f)}),
         0xFF80FF00u},
        // Beyond 0..1 is clamped for showing only.
        {"float RGB", OnePixel<float>(ChannelType::F32, false, {1.5f, -0.25f, 0.2f}), 0xFFFF0033u},
    };
    for (const SourceCase& c : cases) {
        const PictureSource source(c.picture);
        EXPECT_EQ(source.Width(), 1) << c.name;
        EXPECT_EQ(source.Height(), 1) << c.name;
        std::uint32_t word = 0;
        source.Row(0, {&word, 1});
        EXPECT_EQ(word, c.word) << c.name;
    }
}

TEST(DisplaySource, FollowsThePictureItIsGiven) {
    Image a = OnePixel<std::uint8_t>(ChannelType::U8, false, {1, 2, 3});
    const Image b = OnePixel<std::uint8_t>(ChannelType::U8, false, {4, 5, 6});
    PictureSource source(a);
    std::uint32_t word = 0;
    a.As<std::uint8_t>()[0] = 9;  // read as it stands when drawn
    source.Row(0, {&word, 1});
    EXPECT_EQ(word, 0xFF090203u);
    source.Follow(b);
    source.Row(0, {&word, 1});
    EXPECT_EQ(word, 0xFF040506u);
}

TEST(Load, ThreeByTwoIndexMapping) {
    const auto t = LoadIntoState(DistinctPicture(3, 2));
    EXPECT_EQ(t.state.TexCount, 6);
    const PixelBuffer px = Records(t.state.Pixels);
    EXPECT_EQ(px.size(), 6u);
    for (const Image* b : {&t.state.UndoBuf, &t.state.RedoBuf, &t.state.RevertBuf}) EXPECT_EQ(Records(*b).size(), 6u);
    // Element 4 is column 0 of row 1, element 6 column 2 of row 1.
    EXPECT_EQ(PackColour(px[Slot(4)]), Rgb32ToColourRef(DistinctPicture(3, 2).pixel(0, 1)));
    EXPECT_EQ(PackColour(px[Slot(6)]), Rgb32ToColourRef(DistinctPicture(3, 2).pixel(2, 1)));
}

TEST(Load, BuffersHoldTheTextureAndItsSize) {
    const QImage picture = DistinctPicture(256, 128);
    const auto t = LoadIntoState(picture);
    EXPECT_EQ(t.state.TexWidth, 256);
    EXPECT_EQ(t.state.TexHeight, 128);
    EXPECT_EQ(t.state.TexCount, 32768);
    const PixelBuffer px = Records(t.state.Pixels);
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
    // The display shows the texture four times, drawn from the texture itself.
    const PictureSource source(t.state.Pixels);
    TiledDisplay display;
    display.Rebuild(&source);
    const std::vector<std::uint32_t> shown = Drawn(display, 2, 1.0, 0, 0, 512, 256);
    for (int y = 0; y < 256; y += 7)
        for (int x = 0; x < 512; x += 5)
            ASSERT_EQ(Rgb32ToColourRef(shown[static_cast<std::size_t>(y * 512 + x)]),
                      Rgb32ToColourRef(picture.pixel(x % 256, y % 128)))
                << x << "," << y;
    EXPECT_EQ(t.state.Enabled, (CommandStates{true, true, true, true, false, false, true}));
}

TEST(Load, ANewTextureReplacesEveryBuffer) {
    auto t = LoadIntoState(DistinctPicture(16, 16));
    const QImage second = DistinctPicture(64, 32);
    Image picture = PictureOfWords(io::ViewOf(second));
    ASSERT_TRUE(AssignTexture(t.state, picture));
    FinishLoad(t.state, ReadBuffers(std::move(picture), {}));
    const PixelBuffer pixels = Records(t.state.Pixels), revert = Records(t.state.RevertBuf),
                      undo = Records(t.state.UndoBuf), redo = Records(t.state.RedoBuf);
    ASSERT_EQ(pixels.size(), 2048u);
    ASSERT_EQ(revert.size(), 2048u);
    ASSERT_EQ(undo.size(), 2048u);
    ASSERT_EQ(redo.size(), 2048u);
    for (std::size_t i = 0; i < 2048; ++i) {
        ASSERT_EQ(PackColour(pixels[i]), PackColour(revert[i]));
        const PixelRec& u = undo[i];
        const PixelRec& r = redo[i];
        ASSERT_TRUE(u.R == 0 && u.G == 0 && u.B == 0);
        ASSERT_TRUE(r.R == 0 && r.G == 0 && r.B == 0);
    }
}

TEST(Load, RefusesEmptyAndOversizedPicturesWithoutChange) {
    auto t = LoadIntoState(DistinctPicture(4, 4));
    const CommandStates before = t.state.Enabled;
    const Image texture = t.state.Pixels;
    EXPECT_FALSE(AssignTexture(t.state, Image::Make(0, 5, 3, ChannelType::U8, false)));
    // Past 16384 x 16384, and a long side a float would round (grey, so the
    // zero pages claimed stay small; none is written).
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{16385, 16384}, {16777217, 1}, {1, 16777219}})
        EXPECT_FALSE(AssignTexture(t.state, Image::Make(w, h, 1, ChannelType::U8, false))) << w << " x " << h;
    EXPECT_EQ(t.state.TexWidth, 4);
    EXPECT_EQ(t.state.TexHeight, 4);
    EXPECT_TRUE(t.state.Pixels.data == texture.data) << "the texture as it was";
    EXPECT_EQ(t.state.Enabled, before);
}

TEST(Load, TexturesPastTwoToThe24HaveSidesFloatsHold) {
    // Any shape of sides up to 2^24 is taken; a longer side must be one a
    // float holds.
    const struct { std::uint64_t w, h; bool exact; } kCases[] = {
        {16384, 16384, true}, {12345, 12345, true},    {4097, 4097, true},        {16777216, 16, true},
        {1, 16777217, false}, {16777217, 1, false},    {16777218, 1, true},       {1, 268435455, false},
        {1, 268435456, true}, {16383, 16385, true},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(FloatHoldsSides(c.w, c.h), c.exact) << c.w << " x " << c.h;
        if (c.exact) {
            EXPECT_EQ(static_cast<std::uint64_t>(static_cast<float>(c.w)), c.w);
            EXPECT_EQ(static_cast<std::uint64_t>(static_cast<float>(c.h)), c.h);
        }
    }
    EXPECT_EQ(FloatStep(16777216), 1u);
    EXPECT_EQ(FloatStep(16777217), 2u);
    EXPECT_EQ(FloatStep(268435456), 16u);
}

TEST(Load, LargestTextureCountsExactly) {
    EditorState state;
    ASSERT_TRUE(AssignTexture(state, Image::Make(4096, 4096, 3, ChannelType::U8, false)));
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

TEST(Tiles, DrawTileTakesExactlyOneTile) {
    // The taller one is drawn by several threads at once into fresh memory.
    for (const QSize size : {QSize(5, 3), QSize(256, 700)}) {
        const QImage picture = DistinctPicture(size.width(), size.height());
        auto t = LoadIntoState(picture);
        const PictureSource source(t.state.Pixels);
        Surface tile;
        DrawTile(source, tile);
        ASSERT_EQ(tile.Width(), size.width());
        ASSERT_EQ(tile.Height(), size.height());
        int wrong = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (PixelAt(tile, x, y) != Rgb32ToColourRef(picture.pixel(x, y))) ++wrong;
        EXPECT_EQ(wrong, 0) << size.width() << " x " << size.height();
    }
}

// A texture made up as it is read: each word a function of its place, so a
// large one costs no memory.
class MadeSource final : public DisplaySource {
public:
    MadeSource(int w, int h, std::uint32_t (*word)(int, int)) : w_(w), h_(h), word_(word) {}
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    void Row(int y, std::span<std::uint32_t> words) const override {
        for (int x = 0; x < w_; ++x) words[static_cast<std::size_t>(x)] = word_(x, y);
    }

private:
    int w_, h_;
    std::uint32_t (*word_)(int, int);
};

TEST(TiledDisplay, AtOneToOneEveryTileCountShowsTheTextureTiled) {
    const auto t = LoadIntoState(DistinctPicture(7, 5));
    PixelBuffer px = Records(t.state.Pixels);
    for (PixelRec& p : px) p.G = static_cast<std::int16_t>(255 - p.G);
    px[3].R = 400;  // shows as 255
    px[4].B = -3;   // shows as 0
    // A float picture of those levels over 255: beyond 0..1 is clamped for showing only.
    Image picture = Image::Make(7, 5, 3, ChannelType::F32, false);
    for (std::size_t i = 0; i < px.size(); ++i) {
        picture.As<float>()[3 * i] = px[i].R / 255.0f;
        picture.As<float>()[3 * i + 1] = px[i].G / 255.0f;
        picture.As<float>()[3 * i + 2] = px[i].B / 255.0f;
    }
    const PictureSource source(picture);
    TiledDisplay display;
    display.Rebuild(&source);
    EXPECT_EQ(display.Bytes(), 0u) << "a small texture keeps no copies";
    for (int tiles : {2, 3, 4}) {
        const auto shown = Drawn(display, tiles, 1.0, 0, 0, 7 * tiles, 5 * tiles);
        for (int y = 0; y < 5 * tiles; ++y)
            for (int x = 0; x < 7 * tiles; ++x) {
                const PixelRec& p = px[SlotAt(x % 7, y % 5, 7)];
                auto level = [](int c) { return static_cast<std::uint32_t>(std::clamp(c, 0, 255)); };
                const std::uint32_t want = 0xFF000000u | level(p.R) << 16 | level(p.G) << 8 | level(p.B);
                ASSERT_EQ(shown[static_cast<std::size_t>(y * 7 * tiles + x)], want) << tiles << ": " << x << "," << y;
            }
    }
    EXPECT_EQ(Drawn(display, 2, 1.0, 3, 0, 1, 1)[0] >> 16 & 255u, 255u);
    // A part drawn on its own is that part of the whole: (9, 6) is texture pixel (2, 1).
    EXPECT_EQ(Drawn(display, 4, 1.0, 9, 6, 1, 1)[0], ColourRefToRgb32(PackColour(px[SlotAt(2, 1, 7)])));
}

TEST(TiledDisplay, EnlargedEachPixelIsABlock) {
    const MadeSource source(2, 1, [](int x, int) { return x ? 0xFF0000FFu : 0xFFFF0000u; });
    TiledDisplay display;
    display.Rebuild(&source);
    // Scale 2 at 2 x 2 tiles: red, red, blue, blue, red, red, blue, blue.
    const auto row = Drawn(display, 2, 2.0, 0, 0, 8, 1);
    EXPECT_EQ(row, (std::vector<std::uint32_t>{0xFFFF0000u, 0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu, 0xFFFF0000u,
                                               0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu}));
    // The header's example: at 0.5 each view pixel is the mean of a red and a blue.
    EXPECT_EQ(Drawn(display, 2, 0.5, 0, 0, 2, 1), (std::vector<std::uint32_t>{0xFF800080u, 0xFF800080u}));
}

// The tiled display built independently, pixel by pixel, then shrunk by AreaScale.
std::vector<std::uint32_t> ShrunkReference(const PixelBuffer& px, int w, int h, int tiles, double scale, int outW,
                                           int outH) {
    Surface tiled(tiles * w, tiles * h);
    for (int y = 0; y < tiles * h; ++y)
        for (int x = 0; x < tiles * w; ++x) tiled.SetPixelV(x, y, PackColour(px[SlotAt(x % w, y % h, w)]));
    std::vector<std::uint32_t> out(static_cast<std::size_t>(outW) * static_cast<std::size_t>(outH));
    AreaScale(tiled.View(), scale, 0, 0, outW, outH, out.data(), static_cast<std::size_t>(outW));
    return out;
}

TEST(TiledDisplay, ShrunkIsTheAreaAverageOfTheTiledTexture) {
    const auto t = LoadIntoState(DistinctPicture(37, 23));
    const PictureSource source(t.state.Pixels);
    TiledDisplay display;
    display.Rebuild(&source);
    for (int tiles : {2, 3, 4})
        for (double scale : {0.9, 0.5, 0.37, 0.1, 0.02}) {
            const int outW = ScaledSide(37 * tiles, scale), outH = ScaledSide(23 * tiles, scale);
            EXPECT_EQ(Drawn(display, tiles, scale, 0, 0, outW, outH),
                      ShrunkReference(Records(t.state.Pixels), 37, 23, tiles, scale, outW, outH))
                << tiles << " tiles at " << scale;
        }
}

TEST(TiledDisplay, AlphaShowsOverACheckerboard) {
    const MadeSource source(16, 16, [](int x, int) { return x < 8 ? 0x80FF0000u : 0x00123456u; });
    TiledDisplay display;
    display.Rebuild(&source);
    const auto shown = Drawn(display, 2, 1.0, 0, 0, 32, 32);
    auto at = [&](int x, int y) { return shown[static_cast<std::size_t>(y * 32 + x)]; };
    // Half-transparent red over the light square (204) and the dark one (153).
    EXPECT_EQ(at(0, 0), 0xFFE66666u);
    EXPECT_EQ(at(16, 8), 0xFFCC4C4Cu);
    // Transparent: the checkerboard alone, 8 view pixels a square.
    EXPECT_EQ(at(8, 0), TiledDisplay::kCheckerDark);
    EXPECT_EQ(at(8, 8), TiledDisplay::kCheckerLight);
    EXPECT_EQ(at(31, 31), TiledDisplay::kCheckerLight);
    // Shrunk, the transparency is averaged first: a view pixel over 2 x 2 of
    // half-transparent red on the light square is that same mix.
    EXPECT_EQ(Drawn(display, 2, 0.5, 0, 0, 1, 1)[0], 0xFFE66666u);
}

// The exact mean of the display under view pixel (i, j) at 1 / `step`, for a
// made texture: every display pixel of the block, read one by one.
std::uint32_t BlockMean(std::uint32_t (*word)(int, int), int w, int h, int step, int i, int j) {
    double sum[3] = {0, 0, 0};
    for (int y = j * step; y < (j + 1) * step; ++y)
        for (int x = i * step; x < (i + 1) * step; ++x) {
            const std::uint32_t p = word(x % w, y % h);
            sum[0] += (p >> 16) & 255u, sum[1] += (p >> 8) & 255u, sum[2] += p & 255u;
        }
    const double n = double(step) * step;
    auto level = [&](double v) { return static_cast<std::uint32_t>(v / n + 0.5); };
    return 0xFF000000u | level(sum[0]) << 16 | level(sum[1]) << 8 | level(sum[2]);
}

TEST(TiledDisplay, ALargeTextureShrinksFromItsReducedCopiesWithinALevel) {
    // 4100 x 4100 at 2 x 2 tiles and more is past the exact budget: the first
    // shrunk view makes the reduced copies (1025, 513, 257 and 129 pixels a
    // side) and reads the quarter, two of its pixels each way a view pixel.
    auto word = [](int x, int y) -> std::uint32_t {
        return 0xFF000000u | static_cast<std::uint32_t>((x * 7 + y * 3) % 256) << 16 |
               static_cast<std::uint32_t>((x ^ y) & 255) << 8 | static_cast<std::uint32_t>(x % 2 ? 255 : 0);
    };
    const MadeSource source(4100, 4100, word);
    TiledDisplay display;
    display.Rebuild(&source);
    EXPECT_EQ(display.Bytes(), 0u) << "nothing made before a view needs it";
    Drawn(display, 2, 0.125, 0, 0, 1, 1);
    EXPECT_EQ(display.Bytes(), (1025u * 1025u + 513u * 513u + 257u * 257u + 129u * 129u) * 4u);
    for (int tiles : {2, 3, 4}) {
        // At 1/8 each view pixel covers two by two copy pixels exactly: the
        // mean of rounded means, at most one level from the exact mean.
        const int outW = ScaledSide(4100 * tiles, 0.125);
        const std::vector<std::uint32_t> shown = Drawn(display, tiles, 0.125, 0, 0, outW, 3);
        for (int i = 0; i < outW; i += 97)
            for (int j = 0; j < 3; ++j) {
                const std::uint32_t got = shown[static_cast<std::size_t>(j * outW + i)];
                const std::uint32_t want = BlockMean(word, 4100, 4100, 8, i, j);
                for (int shift : {0, 8, 16}) {
                    const int diff = int((got >> shift) & 255u) - int((want >> shift) & 255u);
                    ASSERT_LE(std::abs(diff), 1) << tiles << " tiles, view pixel " << i << "," << j;
                }
            }
    }
    // Enlarged or 1:1 the texture itself shows, whatever copies there are.
    EXPECT_EQ(Drawn(display, 2, 1.0, 4100 + 9, 5, 1, 1)[0], word(9, 5));
}

TEST(TiledDisplay, AThinTextureShrinksFromItsReducedCopies) {
    // 2 x 40000 is within the exact budget of reads, but fitted its long side
    // would need a weight for every one of its 80000 display rows: it reads the
    // copies, as a large texture does, within a level of the exact mean.
    auto word = [](int x, int y) -> std::uint32_t {
        return 0xFF000000u | static_cast<std::uint32_t>((y / 3) % 256) << 16 |
               static_cast<std::uint32_t>((x * 40 + y) & 255) << 8 | static_cast<std::uint32_t>(y % 2 ? 200 : 10);
    };
    const MadeSource source(2, 40000, word);
    TiledDisplay display;
    display.Rebuild(&source);
    const int outH = ScaledSide(2 * 40000, 1.0 / 16);
    const std::vector<std::uint32_t> shown = Drawn(display, 2, 1.0 / 16, 0, 0, 1, outH);
    EXPECT_GT(display.Bytes(), 0u) << "the copies were made";
    for (int j = 0; j < outH; j += 37) {
        const std::uint32_t got = shown[static_cast<std::size_t>(j)];
        const std::uint32_t want = BlockMean(word, 2, 40000, 16, 0, j);
        for (int shift : {0, 8, 16}) {
            const int diff = int((got >> shift) & 255u) - int((want >> shift) & 255u);
            ASSERT_LE(std::abs(diff), 1) << "view row " << j;
        }
    }
}

// FNV-1a over the words of a drawn view.
std::uint64_t Fingerprint(const std::vector<std::uint32_t>& words) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint32_t w : words)
        for (int shift = 0; shift < 32; shift += 8) hash = (hash ^ ((w >> shift) & 255u)) * 1099511628211ull;
    return hash;
}

TEST(TiledDisplay, ReducedCopiesShowTheSameWordsAtEveryLevel) {
    // Views read from each reduced copy of textures with blocks cut at their
    // edges and alpha, fingerprinted word by word: how the copies are made
    // (in what order, on how many threads) never changes what shows.
    // Translucent in some blocks of every row, and opaque throughout.
    auto translucent = [](int x, int y) -> std::uint32_t {
        const auto h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 2246822519u;
        const std::uint32_t alpha = (x / 64 + y / 64) % 3 == 0 ? (h >> 8) & 255u : 255u;
        return alpha << 24 | (h >> 24) << 16 | static_cast<std::uint32_t>((x + 3 * y) & 255) << 8 | (h & 255u);
    };
    auto opaque = [](int x, int y) -> std::uint32_t {
        const auto h = static_cast<std::uint32_t>(x) * 2246822519u ^ static_cast<std::uint32_t>(y) * 2654435761u;
        return 0xFF000000u | (h >> 24) << 16 | static_cast<std::uint32_t>((x / 5 + y) & 255) << 8 | (h & 255u);
    };
    const struct { std::uint32_t (*word)(int, int); int w, h, tiles; double scale; std::uint64_t want; } kCases[] = {
        {translucent, 4100, 4100, 4, 0.2, 17527196604352670553ull},
        {translucent, 4100, 4100, 4, 0.1, 7540083035554059333ull},
        {translucent, 4100, 4100, 3, 0.05, 10559319865791426543ull},
        {translucent, 4100, 4100, 4, 0.02, 4704506387929068549ull},
        {translucent, 4100, 4100, 2, 0.005, 3909761236178999162ull},
        {translucent, 4097, 2049, 4, 0.03, 2928503749366757174ull},
        {translucent, 3, 70001, 2, 1.0 / 40, 14983699981773555490ull},
        {translucent, 70001, 5, 2, 1.0 / 300, 11342118340850736420ull},
        {opaque, 4100, 4100, 4, 0.2, 1648959306968629199ull},
        {opaque, 4100, 4100, 4, 0.1, 17440562077498480399ull},
        {opaque, 4100, 4100, 3, 0.05, 18024488922045719444ull},
        {opaque, 4100, 4100, 4, 0.02, 8801327229549727237ull},
        {opaque, 4099, 4101, 2, 0.005, 8679940486826180982ull},
        {opaque, 4097, 2049, 4, 0.03, 255017821740674374ull},
        {opaque, 4096, 4096, 4, 1.0 / 16, 13297869226799930477ull},
        {opaque, 3, 70001, 2, 1.0 / 40, 3828495927458109408ull},
        {opaque, 70001, 5, 2, 1.0 / 300, 1184427123034044292ull},
    };
    for (const auto& c : kCases) {
        const MadeSource source(c.w, c.h, c.word);
        TiledDisplay display;
        display.Rebuild(&source);
        const int outW = std::min(700, ScaledSide(c.tiles * c.w, c.scale));
        const int outH = std::min(500, ScaledSide(c.tiles * c.h, c.scale));
        const int left = ScaledSide(c.tiles * c.w, c.scale) - outW, top = ScaledSide(c.tiles * c.h, c.scale) - outH;
        EXPECT_EQ(Fingerprint(Drawn(display, c.tiles, c.scale, left, top, outW, outH)), c.want)
            << c.w << " x " << c.h << " at " << c.tiles << " tiles, scale " << c.scale;
        EXPECT_GT(display.Bytes(), 0u) << "the view read the copies";
    }
}

TEST(GetPixels, CaptionsOfALoad) {
    const QImage picture = DistinctPicture(3, 3);
    EditorState state;
    Image texture = PictureOfWords(io::ViewOf(picture));
    ASSERT_TRUE(AssignTexture(state, texture));
    std::vector<std::string> captions;
    FinishLoad(state, ReadBuffers(std::move(texture), [&](std::string_view c) { captions.emplace_back(c); }));
    EXPECT_EQ(captions, (std::vector<std::string>{"Kelvane - Getting Data", "Kelvane"}));
}

}  // namespace
}  // namespace kelvane
