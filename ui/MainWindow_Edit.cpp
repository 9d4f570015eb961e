// The Edit menu: the edit history and the clipboard.
#include "core/Display.h"
#include "history/History.h"
#include "io/Clipboard.h"
#include "ui/MainWindow.h"

namespace kelvane::ui {

void MainWindow::Undo() {
    history::Undo(state_);
    applyEnables();
    refreshDisplay();
}

void MainWindow::Redo() {
    history::Redo(state_);
    applyEnables();
    refreshDisplay();
}

void MainWindow::Revert() {
    history::Revert(state_);
    applyEnables();
    refreshDisplay();
}

// The revert point moves; nothing visible changes.
void MainWindow::SetRevert() { history::SetRevert(state_); }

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
