#pragma once

#include "core/EditorState.h"
#include "core/Progress.h"
#include "core/Surface.h"

namespace kelvane {

// Whether a picture can be a texture: not empty, at most kMaxTexturePixels,
// with sides the window's floats hold exactly (FloatHoldsSides).
bool Loadable(const ImageView& picture);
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

// The first steps of a load, once the picture is decoded: the picture goes
// into the display at its own size, the texture takes that size, the display
// grows to two tiles each way (the picture stays at (0, 0)), and the commands
// that need a texture are set as after every load. Returns false, changing
// nothing, when the picture is not Loadable. Out of memory, it throws with the
// display and the state as they were.
bool AssignPicture(EditorState& state, const ImageView& picture, Surface& picTex);
// The same without the display, for a window that draws from the texture
// itself: the texture takes the picture's size and the commands are set.
bool AssignTexture(EditorState& state, const Image& picture);

// The last steps of a load: the texture takes the new buffers (its revert
// point the texture as loaded) and picSave ends cleared at one tile.
void FinishLoad(EditorState& state, Surface& picSave, LoadedBuffers&& next);
// The same with the buffers read from the display's top-left tile, the texture itself.
void FinishLoad(EditorState& state, Surface& picTex, Surface& picSave, const CaptionFn& caption);

}  // namespace kelvane
