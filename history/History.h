#pragma once

#include "core/EditorState.h"

namespace kelvane::history {

// One level of undo, one of redo and a revert point, as three whole copies of
// the texture beside Pixels, at its depth and with its channels (the bytes
// that depth needs). The enabled Undo and Redo in state.Enabled are the
// only record of what is available; the caller redraws (UpdatePixels) after
// Undo, Redo and Revert.
//
// Invariant: while Enabled.Undo is set, UndoBuf holds a state of the current
// texture; while Enabled.Redo is set, so does RedoBuf; RevertBuf always does
// once a texture is loaded.

// Taken by every operation past its checks, before it changes a pixel:
// UndoBuf <- Pixels, Undo enabled. RedoBuf and Redo stay as they were.
void TakeUndoSnapshot(EditorState& state);

// What an operation's snapshot replaced, kept until the run is known to have
// ended: the old UndoBuf, moved aside rather than copied (one extra buffer
// during a run), and whether Undo was enabled.
struct PendingSnapshot {
    Image UndoBuf;
    bool UndoEnabled = false;
};

// TakeUndoSnapshot for a run that may yet be cancelled.
PendingSnapshot TakePendingUndoSnapshot(EditorState& state);
// Undoes a cancelled, refused or failed run and its snapshot: Pixels <- UndoBuf
// (the texture as the run found it, moved, so this takes no memory), then UndoBuf and Undo as they were before the snapshot.
// The history is then exactly as if the run had never started.
void RollBackSnapshot(EditorState& state, PendingSnapshot&& before);

// Each step below copies first and sets Undo and Redo after: a copy that finds
// no memory throws std::bad_alloc and leaves the texture, the copies and the
// enabled states as they were (the copies of one texture share its size, so
// each reuses the memory it overwrites).

// Undo disabled, Redo enabled; RedoBuf <- Pixels, Pixels <- UndoBuf.
void Undo(EditorState& state);
// Undo enabled, Redo disabled; UndoBuf <- Pixels, Pixels <- RedoBuf.
void Redo(EditorState& state);
// Undo enabled, Redo disabled; UndoBuf <- Pixels, Pixels <- RevertBuf.
void Revert(EditorState& state);
// RevertBuf <- Pixels; nothing else changes.
void SetRevert(EditorState& state);

}  // namespace kelvane::history
