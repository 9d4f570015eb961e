#include <QApplication>
#include <QStringList>

#include "ui/MainWindow.h"

// kelvane [FILE]: FILE, when given, opens once the window is up, as from the
// Open dialog.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kelvane::ui::MainWindow window;
    window.start();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) window.OpenWhenShown(args[1]);
    return app.exec();
}
