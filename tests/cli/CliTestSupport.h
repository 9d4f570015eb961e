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

#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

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

// `kelvane-cli score FILE`: its vertical and horizontal figures (the line
// goes on with its light figure).
inline std::pair<double, double> SeamScoresOf(const QString& file) {
    const CliRun run = RunCli({"score", file});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList fields = run.out.trimmed().split('\t');
    EXPECT_EQ(fields.size(), 4);
    EXPECT_TRUE(fields.value(3).startsWith("light=")) << run.out.toStdString();
    return {fields.value(1).section('=', 1).toDouble(), fields.value(2).section('=', 1).toDouble()};
}

extern "C" char** environ;

struct CliBytesRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the tool with exactly these argument bytes (no shell, no text
// conversion), in `workingDir` when given: names that are not UTF-8 or hold
// a line break reach it as they are, and its output comes back as bytes.
inline CliBytesRun RunCliArgv(const std::vector<std::string>& arguments, const std::string& workingDir = {}) {
    CliBytesRun run;
    const std::string program = QFile::encodeName(CliPath()).toStdString();
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") || entry.starts_with("QT_QPA_PLATFORM="))
            continue;
        envp.push_back(*e);
    }
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    const pid_t child = fork();
    if (child == 0) {
        // Only calls that are safe after fork until exec.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (child < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return run;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool timedOut = false;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    if (timedOut) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) ADD_FAILURE() << "kelvane-cli did not finish";
    else if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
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
