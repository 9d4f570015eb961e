#pragma once

// Runs the built kelvane-cli as a separate process, the way a script would.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace kelvane::test {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline QString CliPath() { return BinaryDir() + QStringLiteral("/kelvane-cli"); }

// Runs the tool with no display and no Qt platform chosen by the caller, so
// a pass also shows that it needs neither.
inline CliRun RunCli(const QStringList& arguments, const QString& workingDir = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    if (!workingDir.isEmpty()) process.setWorkingDirectory(workingDir);
    process.start(CliPath(), arguments);
    CliRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "kelvane-cli did not finish: " << arguments.join(' ').toStdString();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// A picture as RGB32, or a null image when it cannot be read.
inline QImage ReadRgb32(const QString& path) {
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

// Files in a folder, sorted, without "." and "..".
inline QStringList FolderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A grey picture from literal rows, one value per pixel.
inline QImage GreyPicture(int width, int height, const std::vector<int>& values) {
    return MakePicture(width, height, [&](int x, int y) {
        const auto v = static_cast<ColourRef>(values[SlotAt(x, y, width)]);
        return v | v << 8 | v << 16;
    });
}

}  // namespace kelvane::test
