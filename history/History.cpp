#include "history/History.h"

#include <utility>

namespace kelvane::history {

namespace {

std::size_t Width(const EditorState& state) { return static_cast<std::size_t>(state.TexWidth); }

}  // namespace

void TakeUndoSnapshot(EditorState& state) {
    state.UndoBuf.Pack(state.Pixels, Width(state));
    state.Enabled.Undo = true;
}

PendingSnapshot TakePendingUndoSnapshot(EditorState& state) {
    PendingSnapshot before{std::move(state.UndoBuf), state.Enabled.Undo};
    try {
        state.UndoBuf = PackedPixels();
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
    state.UndoBuf.Unpack(state.Pixels);
    state.UndoBuf = std::move(before.UndoBuf);
    state.Enabled.Undo = before.UndoEnabled;
}

void Undo(EditorState& state) {
    state.RedoBuf.Pack(state.Pixels, Width(state));
    state.UndoBuf.Unpack(state.Pixels);
    state.Enabled.Undo = false;
    state.Enabled.Redo = true;
}

void Redo(EditorState& state) {
    state.UndoBuf.Pack(state.Pixels, Width(state));
    state.RedoBuf.Unpack(state.Pixels);
    state.Enabled.Undo = true;
    state.Enabled.Redo = false;
}

void Revert(EditorState& state) {
    state.UndoBuf.Pack(state.Pixels, Width(state));
    state.RevertBuf.Unpack(state.Pixels);
    state.Enabled.Undo = true;
    state.Enabled.Redo = false;
}

void SetRevert(EditorState& state) { state.RevertBuf.Pack(state.Pixels, Width(state)); }

}  // namespace kelvane::history
