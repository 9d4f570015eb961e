#include "history/History.h"

#include <utility>

namespace kelvane::history {

void TakeUndoSnapshot(EditorState& state) {
    CopyPicture(state.Pixels, state.UndoBuf);
    state.Enabled.Undo = true;
}

PendingSnapshot TakePendingUndoSnapshot(EditorState& state) {
    PendingSnapshot before{std::move(state.UndoBuf), state.Enabled.Undo};
    try {
        state.UndoBuf = Image();
        TakeUndoSnapshot(state);
    } catch (...) {
        // No memory for the copy: the history stays as it was.
        state.UndoBuf = std::move(before.UndoBuf);
        state.Enabled.Undo = before.UndoEnabled;
        throw;
    }
    return before;
}

void RollBackSnapshot(EditorState& state, PendingSnapshot&& before) {
    // The snapshot is the texture as the run found it: it becomes the texture
    // again without a copy, whatever the run left of Pixels.
    state.Pixels = std::move(state.UndoBuf);
    state.UndoBuf = std::move(before.UndoBuf);
    state.Enabled.Undo = before.UndoEnabled;
}

void Undo(EditorState& state) {
    CopyPicture(state.Pixels, state.RedoBuf);
    CopyPicture(state.UndoBuf, state.Pixels);
    state.Enabled.Undo = false;
    state.Enabled.Redo = true;
}

void Redo(EditorState& state) {
    CopyPicture(state.Pixels, state.UndoBuf);
    CopyPicture(state.RedoBuf, state.Pixels);
    state.Enabled.Undo = true;
    state.Enabled.Redo = false;
}

void Revert(EditorState& state) {
    CopyPicture(state.Pixels, state.UndoBuf);
    CopyPicture(state.RevertBuf, state.Pixels);
    state.Enabled.Undo = true;
    state.Enabled.Redo = false;
}

void SetRevert(EditorState& state) { CopyPicture(state.Pixels, state.RevertBuf); }

}  // namespace kelvane::history
