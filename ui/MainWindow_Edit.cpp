// The Edit menu: the edit history and the clipboard. While an operation
// runs, its commands are ignored.
#include <new>

#include "history/History.h"
#include "io/Clipboard.h"
#include "io/Formats.h"
#include "ui/MainWindow.h"
#include "ui/PictureArea.h"
#include "ui/ViewMenu.h"

namespace kelvane::ui {

bool MainWindow::historyStep(void (*step)(EditorState&)) {
    if (busy()) return false;
    try {
        step(state_);
    } catch (const std::bad_alloc&) {
        showMessage(QStringLiteral("There is not enough memory for this step on this texture.\n"
                                   "The texture and its history are as they were."));
        return false;
    }
    return true;
}

void MainWindow::Undo() {
    if (!historyStep(history::Undo)) return;
    applyEnables();
    refreshDisplay();
}

void MainWindow::Redo() {
    if (!historyStep(history::Redo)) return;
    applyEnables();
    refreshDisplay();
}

void MainWindow::Revert() {
    if (!historyStep(history::Revert)) return;
    applyEnables();
    refreshDisplay();
}

// The revert point moves; nothing visible changes unless it is on show.
void MainWindow::SetRevert() {
    if (historyStep(history::SetRevert) && viewMenu_->comparing()) picTexArea_->displayChanged();
}

// One tile at 8 bits, with its alpha when it has one, goes to the clipboard.
void MainWindow::Copy() {
    if (busy()) return;
    io::CopyToClipboard(io::EightBitOf(state_.Pixels));
}

void MainWindow::Paste() {
    if (busy()) return;
    if (io::ClipboardHasBitmap()) LoadPic(QString());
}

}  // namespace kelvane::ui
