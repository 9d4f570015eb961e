#pragma once

#include "core/EditorState.h"
#include "core/Progress.h"
#include "core/Surface.h"

namespace kelvane {

// The steps that move pixels between the buffers and the two picture areas:
// the display picTex (the texture tiled two by two) and the hidden one-tile
// scratch area picSave.

// picSave takes the top-left tile of the display: its drawing area becomes half
// the display's each way (one tile once a texture is loaded) and receives the
// display's image drawn at (0, 0), of which it keeps the part that fits.
void GrabTile(const Surface& picTex, Surface& picSave);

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

// Redraws the display from Pixels: each record at its own (X, Y) in the top-left
// tile, then the other three tiles from it; picSave is left cleared at one tile.
// Afterwards display pixel (x, y) shows the record at (x mod W, y mod H).
void UpdatePixels(const EditorState& state, Surface& picTex, Surface& picSave, const CaptionFn& caption);

}  // namespace kelvane
