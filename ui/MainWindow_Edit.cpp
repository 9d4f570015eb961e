// The Edit menu: the edit history and the clipboard. While an operation
// runs, its commands are ignored.
#include "core/Display.h"
#include "history/History.h"
#include "io/Clipboard.h"
#include "ui/MainWindow.h"

namespace kelvane::ui {

void MainWindow::Undo() {
    if (busy()) return;
    history::Undo(state_);
    applyEnables();
    refreshDisplay();
}

void MainWindow::Redo() {
    if (busy()) return;
    history::Redo(state_);
    applyEnables();
    refreshDisplay();
}

void MainWindow::Revert() {
    if (busy()) return;
    history::Revert(state_);
    applyEnables();
    refreshDisplay();
}

// The revert point moves; nothing visible changes.
void MainWindow::SetRevert() {
    if (busy()) return;
    history::SetRevert(state_);
}

// One tile, as the display shows it, goes to the clipboard through picSave.
void MainWindow::Copy() {
    if (busy()) return;
    GrabTile(picTex_, picSave_);
    io::CopyToClipboard(picSave_);
    picSave_.Clear();
}

void MainWindow::Paste() {
    if (busy()) return;
    if (io::ClipboardHasBitmap()) LoadPic(QString());
}

}  // namespace kelvane::ui
