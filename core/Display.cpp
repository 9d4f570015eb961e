#include "core/Display.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "core/Numbers.h"
#include "core/Layout.h"
#include "core/Parallel.h"
#include "core/Texture.h"
#include "core/Tiling.h"

namespace kelvane {

void GrabTile(const Surface& picTex, Surface& picSave) {
    // picSave's outer size is 2 pixels plus half the display's outer size; with
    // a 2-pixel frame on both, its drawing area is half the display's: one tile.
    const int outerW = 2 + (picTex.Width() + 2 * kPictureFrame) / 2;
    const int outerH = 2 + (picTex.Height() + 2 * kPictureFrame) / 2;
    picSave.Resize(outerW - 2 * kPictureFrame, outerH - 2 * kPictureFrame);
    picSave.Draw(picTex, 0, 0);
}

void UpdatePixels(const EditorState& state, Surface& picTex, Surface& picSave, const CaptionFn& caption) {
    Announce(caption, "Kelvane - UpDateing");
    const int w = RoundToInt32(state.TexWidth), h = RoundToInt32(state.TexHeight);
    const PixelRec* pixels = state.Pixels.data();

    // Every record sits at the position of its index (no operation writes X or
    // Y), so the top-left tile is drawn row-parallel. Should a record say
    // otherwise, the tile is redrawn the slow way: cleared, then each
    // record at its own (X, Y), in index order.
    std::atomic<bool> displaced = false;
    ParallelChunks(h, [&](long long begin, long long end) {
        for (long long y = begin; y < end; ++y) {
            std::uint32_t* row = picTex.Row(static_cast<int>(y));
            const PixelRec* rec = pixels + y * w;
            for (int x = 0; x < w; ++x) {
                if (rec[x].X != static_cast<float>(x) || rec[x].Y != static_cast<float>(y)) displaced = true;
                row[x] = ColourRefToRgb32(PackColour(rec[x]));
            }
        }
    }, 16);
    if (displaced) {
        for (int y = 0; y < h; ++y) std::fill(picTex.Row(y), picTex.Row(y) + w, Surface::kClearWord);
        for (std::size_t i = 0; i < state.Pixels.size(); ++i)
            picTex.SetPixelV(RoundToInt32(pixels[i].X), RoundToInt32(pixels[i].Y), PackColour(pixels[i]));
    }
    // The tile into the other three quarters: the same end state as drawing
    // a grabbed tile into them, without the scratch copy.
    RepeatTopLeftQuarter(reinterpret_cast<std::byte*>(picTex.Bits()), static_cast<std::size_t>(w) * sizeof(std::uint32_t),
                         static_cast<std::size_t>(h));
    if (picSave.Width() != w || picSave.Height() != h) picSave.Resize(w, h);
    Announce(caption, kRestCaption);
}

}  // namespace kelvane
