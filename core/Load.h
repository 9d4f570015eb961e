#pragma once

#include "core/EditorState.h"
#include "core/Progress.h"
#include "core/Surface.h"

namespace kelvane {

// Whether a picture can be a texture: not empty, at most kMaxTexturePixels,
// with sides the window's floats hold exactly (FloatHoldsSides).
bool Loadable(const Image& picture);

// An 8-bit RGB picture of a view's 0xAARRGGBB words (alpha dropped): what a
// paste, or a picture made in memory, becomes as a texture.
Image PictureOfWords(const ImageView& words);

// The buffers a load gives the texture: Pixels the picture itself, at its
// depth and with its channels, RevertBuf a copy of it, UndoBuf and RedoBuf
// pictures of zeros of its shape (the system's zeroed pages: no cost until
// written). Made beside the old texture's, before anything of it changes, so
// a load that runs out of memory (std::bad_alloc) leaves the texture and its
// history as they were. The caption reads "Kelvane - Getting Data" meanwhile.
struct LoadedBuffers {
    Image Pixels;
    Image UndoBuf;
    Image RedoBuf;
    Image RevertBuf;
};
LoadedBuffers ReadBuffers(Image&& picture, const CaptionFn& caption);

// The first step of a load, once the picture is decoded, for a window that
// draws from the texture itself: the texture takes the picture's size and the
// commands that need a texture are set as after every load. Returns false,
// changing nothing, when the picture is not Loadable.
bool AssignTexture(EditorState& state, const Image& picture);

// The last step of a load: the texture takes the new buffers (its revert
// point the texture as loaded).
void FinishLoad(EditorState& state, LoadedBuffers&& next);

}  // namespace kelvane
