#include "core/Load.h"

#include <cstring>

#include "core/Numbers.h"
#include "core/Parallel.h"
#include "core/Texture.h"

namespace kelvane {

bool Loadable(const ImageView& picture) {
    return picture.width > 0 && picture.height > 0 &&
           static_cast<double>(picture.width) * picture.height <= kMaxTexturePixels;
}

LoadedBuffers ReadBuffers(const ImageView& picture, const CaptionFn& caption, std::size_t reusable) {
    Announce(caption, "Kelvane - Getting Data");
    const auto count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    LoadedBuffers next;
    next.UndoBuf = PackedPixels::Zeros(count);  // fresh zero pages: no cost until written
    next.RedoBuf = PackedPixels::Zeros(count);
    if (count == reusable) {
        next.RevertBuf.Pack(picture);
    } else {
        FillPixelsFromImage(picture, next.Pixels);
        next.RevertBuf.Pack(next.Pixels, static_cast<std::size_t>(picture.width));
    }
    Announce(caption, kRestCaption);
    return next;
}

bool AssignTexture(EditorState& state, const ImageView& picture) {
    if (!Loadable(picture)) return false;
    state.TexWidth = static_cast<float>(picture.width);
    state.TexHeight = static_cast<float>(picture.height);
    state.TexCount = StoreSingle(static_cast<double>(state.TexHeight) * state.TexWidth);
    CommandStates& on = state.Enabled;
    on.SaveAs = on.Revert = on.SetRevert = on.Copy = true;
    on.Undo = on.Redo = false;
    on.Operations = true;
    return true;
}

bool AssignPicture(EditorState& state, const ImageView& picture, Surface& picTex) {
    if (!Loadable(picture)) return false;

    // The picture at its own size, then the display grown to two tiles each
    // way with the picture kept at (0, 0). The picture goes straight into all
    // four quarters: the display FinishLoad's tiling gives, in one pass over
    // fresh memory. A display of another size is made beside the old one,
    // which stays whole if there is no memory for it.
    Surface resized;
    const bool sameSize = picTex.Width() == 2 * picture.width && picTex.Height() == 2 * picture.height;
    Surface& display = sameSize ? picTex : resized;
    display.ResizeForOverwrite(2 * picture.width, 2 * picture.height);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * sizeof(std::uint32_t);
    ParallelChunks(picture.height, [&](long long begin, long long end) {
        for (long long y = begin; y < end; ++y) {
            const std::uint32_t* from = picture.bits + static_cast<std::size_t>(y) * picture.strideWords;
            std::uint32_t* top = display.Row(static_cast<int>(y));
            std::uint32_t* bottom = display.Row(static_cast<int>(y) + picture.height);
            std::memcpy(top, from, rowBytes);
            std::memcpy(top + picture.width, from, rowBytes);
            std::memcpy(bottom, from, rowBytes);
            std::memcpy(bottom + picture.width, from, rowBytes);
        }
    }, 64);
    if (!sameSize) picTex = std::move(resized);

    return AssignTexture(state, picture);
}

void FinishLoad(EditorState& state, Surface& picSave, LoadedBuffers&& next) {
    picSave.Resize(RoundToInt32(state.TexWidth), RoundToInt32(state.TexHeight));
    if (next.Pixels.empty())
        next.RevertBuf.Unpack(state.Pixels);  // into memory of its length: nothing to allocate
    else
        state.Pixels = std::move(next.Pixels);
    state.UndoBuf = std::move(next.UndoBuf);
    state.RedoBuf = std::move(next.RedoBuf);
    state.RevertBuf = std::move(next.RevertBuf);
}

void FinishLoad(EditorState& state, Surface& picTex, Surface& picSave, const CaptionFn& caption) {
    // The old texture's buffers go before the new ones come.
    state.UndoBuf = state.RedoBuf = state.RevertBuf = PackedPixels();
    state.Pixels = PixelBuffer();
    const ImageView tile{picTex.Bits(), RoundToInt32(state.TexWidth), RoundToInt32(state.TexHeight),
                         static_cast<std::size_t>(picTex.Width())};
    FinishLoad(state, picSave, ReadBuffers(tile, caption));
}

}  // namespace kelvane
