#include "ui/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace kelvane::ui {

QString QtFileDialogs::openFileName(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString QtFileDialogs::saveFileName(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& filter) {
    // The platform's own question before an existing file is replaced.
    return QFileDialog::getSaveFileName(parent, title, folder, filter);
}

void QtMessages::show(QWidget* parent, const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace kelvane::ui
