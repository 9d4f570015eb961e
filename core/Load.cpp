#include "core/Load.h"

#include <cstring>

#include "core/Numbers.h"
#include "core/Parallel.h"
#include "core/Texture.h"

namespace kelvane {

bool AssignPicture(EditorState& state, const ImageView& picture, Surface& picTex) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    if (static_cast<double>(picture.width) * picture.height > kMaxTexturePixels) return false;

    state.TexWidth = static_cast<float>(picture.width);
    state.TexHeight = static_cast<float>(picture.height);
    state.TexCount = StoreSingle(static_cast<double>(state.TexHeight) * state.TexWidth);

    // The picture at its own size, then the display grown to two tiles each
    // way with the picture kept at (0, 0). The picture goes straight into all
    // four quarters: the display FinishLoad's tiling gives, in one pass over
    // fresh memory.
    picTex.ResizeForOverwrite(2 * picture.width, 2 * picture.height);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * sizeof(std::uint32_t);
    ParallelChunks(picture.height, [&](long long begin, long long end) {
        for (long long y = begin; y < end; ++y) {
            const std::uint32_t* from = picture.bits + static_cast<std::size_t>(y) * picture.strideWords;
            std::uint32_t* top = picTex.Row(static_cast<int>(y));
            std::uint32_t* bottom = picTex.Row(static_cast<int>(y) + picture.height);
            std::memcpy(top, from, rowBytes);
            std::memcpy(top + picture.width, from, rowBytes);
            std::memcpy(bottom, from, rowBytes);
            std::memcpy(bottom + picture.width, from, rowBytes);
        }
    }, 64);

    CommandStates& on = state.Enabled;
    on.SaveAs = on.Revert = on.SetRevert = on.Copy = true;
    on.Undo = on.Redo = false;
    on.Operations = true;
    return true;
}

void FinishLoad(EditorState& state, Surface& picTex, Surface& picSave, const CaptionFn& caption) {
    // AssignPicture has already drawn the four tiles; picSave ends cleared at one tile.
    picSave.Resize(RoundToInt32(state.TexWidth), RoundToInt32(state.TexHeight));
    // The old texture's revert point goes before the new buffers come, unless
    // the copy below can reuse its memory.
    if (state.RevertBuf.size() != static_cast<std::size_t>(state.TexCount)) state.RevertBuf = PackedPixels();
    GetPixels(state, picTex, caption);
    state.RevertBuf.Pack(state.Pixels, static_cast<std::size_t>(state.TexWidth));
}

void GetPixels(EditorState& state, const Surface& picTex, const CaptionFn& caption) {
    Announce(caption, "Kelvane - Getting Data");
    const auto count = static_cast<std::size_t>(state.TexCount);
    // Drop the old texture's buffers before making the new ones. UndoBuf and
    // RedoBuf come as fresh zero pages; Pixels keeps its memory when the size
    // is the same, since every record is written below.
    state.UndoBuf = PackedPixels();
    state.RedoBuf = PackedPixels();
    state.UndoBuf = PackedPixels::Zeros(count);
    state.RedoBuf = PackedPixels::Zeros(count);

    // The top-left tile of the display is the texture itself.
    const ImageView tile{picTex.Bits(), RoundToInt32(state.TexWidth), RoundToInt32(state.TexHeight),
                         static_cast<std::size_t>(picTex.Width())};
    FillPixelsFromImage(tile, state.Pixels);
    Announce(caption, kRestCaption);
}

}  // namespace kelvane
