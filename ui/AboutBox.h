#pragma once

#include <QDialog>

namespace kelvane::ui {

// frmAbout: fixed information lines and an OK button. The main window
// disables itself while the box is open and enables itself again when the box
// finishes, whichever way it is closed (OK, Escape, the close box).
class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* owner);
};

}  // namespace kelvane::ui
