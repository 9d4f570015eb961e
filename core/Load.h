#pragma once

#include "core/EditorState.h"
#include "core/Progress.h"
#include "core/Surface.h"

namespace kelvane {

// The first steps of a load, once the picture is decoded: the picture goes
// into the display at its own size, the texture takes that size, the display
// grows to two tiles each way (the picture stays at (0, 0)), and the commands
// that need a texture are set as after every load. Returns false, changing
// nothing, when the picture is empty or larger than kMaxTexturePixels.
bool AssignPicture(EditorState& state, const ImageView& picture, Surface& picTex);

// The last steps of a load: tile the display, read every pixel into Pixels
// (GetPixels, with its caption) and make the texture the revert point.
void FinishLoad(EditorState& state, Surface& picTex, Surface& picSave, const CaptionFn& caption);

// Rebuilds Pixels, UndoBuf and RedoBuf as TexCount zero records and fills
// Pixels from the top-left tile of the display, row by row, with X and Y.
void GetPixels(EditorState& state, const Surface& picTex, const CaptionFn& caption);

}  // namespace kelvane
