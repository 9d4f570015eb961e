#include "history/History.h"

namespace kelvane {

void TakeUndoSnapshot(EditorState& state) {
    state.UndoBuf = state.Pixels;
    state.Enabled.Undo = true;
}

void Undo(EditorState& state) {
    state.Enabled.Undo = false;
    state.Enabled.Redo = true;
    state.RedoBuf = state.Pixels;
    state.Pixels = state.UndoBuf;
}

void Redo(EditorState& state) {
    state.Enabled.Undo = true;
    state.Enabled.Redo = false;
    state.UndoBuf = state.Pixels;
    state.Pixels = state.RedoBuf;
}

void Revert(EditorState& state) {
    state.Enabled.Undo = true;
    state.Enabled.Redo = false;
    state.UndoBuf = state.Pixels;
    state.Pixels = state.RevertBuf;
}

void SetRevert(EditorState& state) { state.RevertBuf = state.Pixels; }

}  // namespace kelvane
