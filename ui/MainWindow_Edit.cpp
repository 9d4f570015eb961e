// The Edit menu: the edit history and the clipboard.
#include "core/Display.h"
#include "history/History.h"
#include "io/Clipboard.h"
#include "ui/MainWindow.h"

namespace kelvane::ui {

void MainWindow::Undo() {
    kelvane::Undo(state_);
    applyEnables();
    refreshDisplay();
}

void MainWindow::Redo() {
    kelvane::Redo(state_);
    applyEnables();
    refreshDisplay();
}

void MainWindow::Revert() {
    kelvane::Revert(state_);
    applyEnables();
    refreshDisplay();
}

// The revert point moves; nothing visible changes.
void MainWindow::SetRevert() { kelvane::SetRevert(state_); }

// One tile, as the display shows it, goes to the clipboard through picSave.
void MainWindow::Copy() {
    GrabTile(picTex_, picSave_);
    io::CopyToClipboard(picSave_);
    picSave_.Clear();
}

void MainWindow::Paste() {
    if (io::ClipboardHasBitmap()) LoadPic(QString());
}

}  // namespace kelvane::ui
