#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include "ui/AppIcon.h"
#include "ui/MainWindow.h"

// kelvane [FILE]
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The per-user settings folder (~/.config/kelvane) and the desktop entry
    // follow these names.
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    QApplication::setDesktopFileName(QStringLiteral("org.kelvane.Kelvane"));
    QApplication::setWindowIcon(kelvane::ui::ApplicationIcon());
    kelvane::ui::MainWindow window;
    window.start();
    // A picture passed on the command line or by a file manager's Open With
    // (the desktop entry's %f) opens once the window is up, as from Open.
    if (const QStringList args = QApplication::arguments(); args.size() > 1) window.OpenWhenShown(args.at(1));
    return app.exec();
}
