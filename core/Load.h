#pragma once

#include "core/EditorState.h"
#include "core/Progress.h"
#include "core/Surface.h"

namespace kelvane {

// Whether a picture can be a texture: not empty, at most kMaxTexturePixels.
bool Loadable(const ImageView& picture);

// The buffers a load gives the texture: Pixels read from the picture row by
// row with X and Y, UndoBuf and RedoBuf as zero records, RevertBuf a copy of
// Pixels. Made beside the old texture's, before anything of it changes, so a
// load that runs out of memory (std::bad_alloc) leaves the texture and its
// history as they were. The caption reads "Kelvane - Getting Data" meanwhile.
struct LoadedBuffers {
    PixelBuffer Pixels;
    PackedPixels UndoBuf;
    PackedPixels RedoBuf;
    PackedPixels RevertBuf;
};
LoadedBuffers ReadBuffers(const ImageView& picture, const CaptionFn& caption);

// The first steps of a load, once the picture is decoded: the picture goes
// into the display at its own size, the texture takes that size, the display
// grows to two tiles each way (the picture stays at (0, 0)), and the commands
// that need a texture are set as after every load. Returns false, changing
// nothing, when the picture is not Loadable. Out of memory, it throws with the
// display and the state as they were.
bool AssignPicture(EditorState& state, const ImageView& picture, Surface& picTex);

// The last steps of a load: the texture takes the new buffers (its revert
// point the texture as loaded) and picSave ends cleared at one tile.
void FinishLoad(EditorState& state, Surface& picSave, LoadedBuffers&& next);
// The same with the buffers read from the display's top-left tile, the texture itself.
void FinishLoad(EditorState& state, Surface& picTex, Surface& picSave, const CaptionFn& caption);

}  // namespace kelvane
