#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include "ui/MainWindow.h"

// kelvane [FILE]: FILE, when given, opens once the window is up, as from the
// Open dialog.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kelvane::ui::MainWindow window;
    window.start();
    const QStringList args = QCoreApplication::arguments();
    // Made absolute, so that the start folder it sets is a real folder.
    if (args.size() > 1) window.OpenWhenShown(QFileInfo(args[1]).absoluteFilePath());
    return app.exec();
}
