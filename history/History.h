#pragma once

#include "core/EditorState.h"

namespace kelvane::history {

// One level of undo, one of redo and a revert point, as three whole copies of
// the texture beside Pixels. The enabled Undo and Redo in state.Enabled are the
// only record of what is available; the caller redraws (UpdatePixels) after
// Undo, Redo and Revert.
//
// Invariant: while Enabled.Undo is set, UndoBuf holds a state of the current
// texture; while Enabled.Redo is set, so does RedoBuf; RevertBuf always does
// once a texture is loaded.

// Taken by every operation past its checks, before it changes a pixel:
// UndoBuf <- Pixels, Undo enabled. RedoBuf and Redo stay as they were.
void TakeUndoSnapshot(EditorState& state);

// Undo disabled, Redo enabled; RedoBuf <- Pixels, Pixels <- UndoBuf.
void Undo(EditorState& state);
// Undo enabled, Redo disabled; UndoBuf <- Pixels, Pixels <- RedoBuf.
void Redo(EditorState& state);
// Undo enabled, Redo disabled; UndoBuf <- Pixels, Pixels <- RevertBuf.
void Revert(EditorState& state);
// RevertBuf <- Pixels; nothing else changes.
void SetRevert(EditorState& state);

}  // namespace kelvane::history
