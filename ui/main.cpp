#include <QApplication>

#include "ui/MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kelvane::ui::MainWindow window;
    window.start();
    return app.exec();
}
