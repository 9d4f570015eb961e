#include "history/History.h"

#include <utility>

#include "core/Texture.h"

namespace kelvane::history {

void TakeUndoSnapshot(EditorState& state) {
    CopyPixels(state.Pixels, state.UndoBuf);
    state.Enabled.Undo = true;
}

PendingSnapshot TakePendingUndoSnapshot(EditorState& state) {
    PendingSnapshot before{std::move(state.UndoBuf), state.Enabled.Undo};
    try {
        state.UndoBuf = PixelBuffer();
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
    CopyPixels(state.UndoBuf, state.Pixels);
    state.UndoBuf = std::move(before.UndoBuf);
    state.Enabled.Undo = before.UndoEnabled;
}

void Undo(EditorState& state) {
    state.Enabled.Undo = false;
    state.Enabled.Redo = true;
    CopyPixels(state.Pixels, state.RedoBuf);
    CopyPixels(state.UndoBuf, state.Pixels);
}

void Redo(EditorState& state) {
    state.Enabled.Undo = true;
    state.Enabled.Redo = false;
    CopyPixels(state.Pixels, state.UndoBuf);
    CopyPixels(state.RedoBuf, state.Pixels);
}

void Revert(EditorState& state) {
    state.Enabled.Undo = true;
    state.Enabled.Redo = false;
    CopyPixels(state.Pixels, state.UndoBuf);
    CopyPixels(state.RevertBuf, state.Pixels);
}

void SetRevert(EditorState& state) { CopyPixels(state.Pixels, state.RevertBuf); }

}  // namespace kelvane::history
