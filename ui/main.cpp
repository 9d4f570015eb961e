#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <string_view>

#include "ui/AppIcon.h"
#include "ui/MainWindow.h"

namespace {

constexpr const char* kHelp =
    "Usage: kelvane [FILE]\n"
    "Opens a window that shows a texture tiled two by two and makes it tile\n"
    "without visible seams. With FILE, that picture opens at start.\n"
    "\n"
    "  -h, --help     print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "The batch tool on the same operations is kelvane-cli; see kelvane(1).\n";

constexpr const char* kVersion =
    "kelvane " KELVANE_VERSION "\n"
    "Copyright (C) 2026 The Kelvane developers\n"
    "Licence: " KELVANE_LICENSE " <https://www.gnu.org/licenses/gpl-3.0.html>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace

// kelvane [FILE], kelvane --help, kelvane --version
int main(int argc, char** argv) {
    // Answered before anything of the window starts, so they need no display.
    // After "--" every argument is a file name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            std::fputs(arg == "--version" ? kVersion : kHelp, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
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
    QStringList args = QApplication::arguments();
    if (args.size() > 2 && args.at(1) == QLatin1String("--")) args.removeAt(1);
    if (args.size() > 1) window.OpenWhenShown(args.at(1));
    return app.exec();
}
