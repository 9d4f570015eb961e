#include "core/Load.h"

#include <cstring>

#include "core/Numbers.h"
#include "core/Parallel.h"

namespace kelvane {

namespace {

// The texture's size, and the commands as after every load.
void TakeSize(EditorState& state, double width, double height) {
    state.TexWidth = static_cast<float>(width);
    state.TexHeight = static_cast<float>(height);
    state.TexCount = static_cast<long long>(width) * static_cast<long long>(height);
    CommandStates& on = state.Enabled;
    on.SaveAs = on.Revert = on.SetRevert = on.Copy = true;
    on.Undo = on.Redo = false;
    on.Operations = true;
}

}  // namespace

bool Loadable(const ImageView& picture) {
    return picture.width > 0 && picture.height > 0 &&
           static_cast<double>(picture.width) * picture.height <= kMaxTexturePixels &&
           FloatHoldsSides(static_cast<std::uint64_t>(picture.width), static_cast<std::uint64_t>(picture.height));
}

bool Loadable(const Image& picture) {
    return !picture.Empty() && static_cast<double>(picture.width) * static_cast<double>(picture.height) <= kMaxTexturePixels &&
           FloatHoldsSides(picture.width, picture.height);
}

Image PictureOfWords(const ImageView& words) {
    const auto width = static_cast<std::size_t>(words.width);
    Image picture = Image::Make(width, static_cast<std::size_t>(words.height), 3, ChannelType::U8, false);
    std::uint8_t* out = picture.As<std::uint8_t>().data();
    ParallelChunks(words.height, [&](long long begin, long long end) {
        for (long long y = begin; y < end; ++y) {
            const std::uint32_t* row = words.bits + static_cast<std::size_t>(y) * words.strideWords;
            std::uint8_t* to = out + static_cast<std::size_t>(y) * width * 3;
            for (std::size_t x = 0; x < width; ++x) {
                *to++ = static_cast<std::uint8_t>(row[x] >> 16);
                *to++ = static_cast<std::uint8_t>(row[x] >> 8);
                *to++ = static_cast<std::uint8_t>(row[x]);
            }
        }
    }, 16);
    return picture;
}

LoadedBuffers ReadBuffers(Image&& picture, const CaptionFn& caption) {
    Announce(caption, "Kelvane - Getting Data");
    LoadedBuffers next;
    const auto zeros = [&] {
        return Image::Make(picture.width, picture.height, picture.channels, picture.type, picture.hasAlpha);
    };
    next.UndoBuf = zeros();
    next.RedoBuf = zeros();
    CopyPicture(picture, next.RevertBuf);
    next.Pixels = std::move(picture);
    Announce(caption, kRestCaption);
    return next;
}

bool AssignTexture(EditorState& state, const Image& picture) {
    if (!Loadable(picture)) return false;
    TakeSize(state, static_cast<double>(picture.width), static_cast<double>(picture.height));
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

    TakeSize(state, picture.width, picture.height);
    return true;
}

void FinishLoad(EditorState& state, Surface& picSave, LoadedBuffers&& next) {
    picSave.Resize(RoundToInt32(state.TexWidth), RoundToInt32(state.TexHeight));
    state.Pixels = std::move(next.Pixels);
    state.UndoBuf = std::move(next.UndoBuf);
    state.RedoBuf = std::move(next.RedoBuf);
    state.RevertBuf = std::move(next.RevertBuf);
}

void FinishLoad(EditorState& state, Surface& picTex, Surface& picSave, const CaptionFn& caption) {
    // The old texture's buffers go before the new ones come.
    state.UndoBuf = state.RedoBuf = state.RevertBuf = state.Pixels = Image();
    const ImageView tile{picTex.Bits(), RoundToInt32(state.TexWidth), RoundToInt32(state.TexHeight),
                         static_cast<std::size_t>(picTex.Width())};
    FinishLoad(state, picSave, ReadBuffers(PictureOfWords(tile), caption));
}

}  // namespace kelvane
