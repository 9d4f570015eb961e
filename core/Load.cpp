/*
 * Carries a decoded picture into the editor state. Loadable is the gate, AssignTexture sets the
 * size and the commands, ReadBuffers builds a complete new set of buffers apart from the state,
 * and FinishLoad moves that set in. ReadBuffers takes the picture over, so AssignTexture has to
 * see it beforehand or be given the new Pixels.
 */
#include "core/Load.h"

#include "core/Numbers.h"
#include "core/Parallel.h"

namespace kelvane {

namespace {

// The texture's size, and the commands as after every load.
void TakeSize(EditorState& state, double width, double height) {
    // Loadable has already checked that floats hold both sides exactly, so narrowing loses nothing
    // here.
    state.TexWidth = static_cast<float>(width);
    state.TexHeight = static_cast<float>(height);
    state.TexCount = static_cast<long long>(width) * static_cast<long long>(height);
    CommandStates& on = state.Enabled;
    on.SaveAs = on.Revert = on.SetRevert = on.Copy = true;
    on.Undo = on.Redo = false;
    on.Operations = true;
}

}  // namespace

bool Loadable(const Image& picture) {
    // The product is taken in doubles, so huge sides cannot wrap round to a small count and pass.
    return !picture.Empty() && static_cast<double>(picture.width) * static_cast<double>(picture.height) <= kMaxTexturePixels &&
           FloatHoldsSides(picture.width, picture.height);
}

Image PictureOfWords(const ImageView& words) {
    const auto width = static_cast<std::size_t>(words.width);
    Image picture = Image::Make(width, static_cast<std::size_t>(words.height), 3, ChannelType::U8, false);
    std::uint8_t* out = picture.As<std::uint8_t>().data();
    // Chunks are whole rows, and row y starts at byte y * width * 3 of the output, so no two
    // chunks write the same bytes.
    ParallelChunks(words.height, [&](long long begin, long long end) {
        for (long long y = begin; y < end; ++y) {
            const std::uint32_t* row = words.bits + static_cast<std::size_t>(y) * words.strideWords;
            std::uint8_t* to = out + static_cast<std::size_t>(y) * width * 3;
            // The word 0xFF102030 becomes the bytes 0x10, 0x20, 0x30.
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
    // Reads the shape from `picture`, so it must run before the picture is moved into Pixels; the
    // revert copy must too.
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

void FinishLoad(EditorState& state, LoadedBuffers&& next) {
    state.Pixels = std::move(next.Pixels);
    state.UndoBuf = std::move(next.UndoBuf);
    state.RedoBuf = std::move(next.RedoBuf);
    state.RevertBuf = std::move(next.RevertBuf);
}

}  // namespace kelvane
