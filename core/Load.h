#pragma once

#include "core/EditorState.h"
#include "core/Progress.h"
#include "core/Surface.h"

namespace kelvane {

// Whether a picture can be a texture: not empty, at most kMaxTexturePixels.
bool Loadable(const ImageView& picture);

// The buffers a load gives the texture: RevertBuf the picture packed,
// UndoBuf and RedoBuf zero records, and Pixels the picture's records row by
// row with X and Y. Made beside the old texture's, before anything of it
// changes, so a load that runs out of memory (std::bad_alloc) leaves the
// texture and its history as they were. A picture of `reusable` pixels (the
// old texture's count) leaves Pixels empty: FinishLoad unpacks RevertBuf into
// the old records' memory, so a texture opened again over one of its size
// never holds two sets of records. The caption reads "Kelvane - Getting
// Data" meanwhile.
struct LoadedBuffers {
    PixelBuffer Pixels;
    PackedPixels UndoBuf;
    PackedPixels RedoBuf;
    PackedPixels RevertBuf;
};
LoadedBuffers ReadBuffers(const ImageView& picture, const CaptionFn& caption, std::size_t reusable = 0);

// The first steps of a load, once the picture is decoded: the picture goes
// into the display at its own size, the texture takes that size, the display
// grows to two tiles each way (the picture stays at (0, 0)), and the commands
// that need a texture are set as after every load. Returns false, changing
// nothing, when the picture is not Loadable. Out of memory, it throws with the
// display and the state as they were.
bool AssignPicture(EditorState& state, const ImageView& picture, Surface& picTex);
// The same without the display, for a window that draws from the texture
// itself: the texture takes the picture's size and the commands are set.
bool AssignTexture(EditorState& state, const ImageView& picture);

// The last steps of a load: the texture takes the new buffers (its revert
// point the texture as loaded) and picSave ends cleared at one tile.
void FinishLoad(EditorState& state, Surface& picSave, LoadedBuffers&& next);
// The same with the buffers read from the display's top-left tile, the texture itself.
void FinishLoad(EditorState& state, Surface& picTex, Surface& picSave, const CaptionFn& caption);

}  // namespace kelvane
