#pragma once

// The main window as the window benchmarks drive it: a side x side pattern
// saved as a bitmap in a folder of its own, and a window started there (its
// settings file beside it), not yet holding the texture.

#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <sys/resource.h>

#include "ui/MainWindow.h"

namespace kelvane::bench {

struct BenchWindow {
    QTemporaryDir dir;
    QString texture;
    std::unique_ptr<ui::MainWindow> window;

    explicit BenchWindow(int side) {
        QImage image(side, side, QImage::Format_RGB32);
        for (int y = 0; y < side; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < side; ++x) row[x] = qRgb((x * 7 + y) & 255, (y * 3 + (x >> 4)) & 255, (x ^ y) & 255);
        }
        texture = dir.path() + "/texture.bmp";
        image.save(texture, "BMP");
        ui::MainWindowOptions options;
        options.programDir = dir.path();
        options.quitOnExit = false;
        window = std::make_unique<ui::MainWindow>(std::move(options));
        window->start();
        QCoreApplication::processEvents();
    }
};

// The process's peak resident memory so far, in megabytes.
inline double PeakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace kelvane::bench
