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

// Redraws the display from Pixels: each record at its own (X, Y) in the top-left
// tile, then the other three tiles from it; picSave is left cleared at one tile.
// Afterwards display pixel (x, y) shows the record at (x mod W, y mod H).
void UpdatePixels(const EditorState& state, Surface& picTex, Surface& picSave, const CaptionFn& caption);

}  // namespace kelvane
