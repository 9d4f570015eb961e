#pragma once

// A main window with answered dialogs, a temporary program folder and a
// caption log, for the window's tests.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <deque>
#include <memory>
#include <string_view>

#include "ops/Operation.h"
#include "tests/support/TestSupport.h"
#include "ui/Dialogs.h"
#include "ui/MainWindow.h"
#include "ui/PictureArea.h"

namespace kelvane::test {

struct DialogCall {
    QString title;
    QString folder;
    QString filter;
    QString selected;  // the filter it started on
};

// Answers each dialog from a queue ("" when it runs dry, as a cancel) and
// records how it was asked. The filter chosen is the one it started on, or
// the filter of the list whose label is `chooseFilter` ("BitMap Files").
class FakeDialogs : public ui::FileDialogs {
public:
    std::deque<QString> openAnswers;
    std::deque<QString> saveAnswers;
    std::vector<DialogCall> openCalls;
    std::vector<DialogCall> saveCalls;
    QString chooseFilter;

    QString openFileName(QWidget*, const QString& title, const QString& folder, const QString& filter,
                         QString* selected) override {
        openCalls.push_back({title, folder, filter, selected ? *selected : QString()});
        Choose(filter, selected);
        return Next(openAnswers);
    }
    QString saveFileName(QWidget*, const QString& title, const QString& folder, const QString& filter,
                         QString* selected) override {
        saveCalls.push_back({title, folder, filter, selected ? *selected : QString()});
        Choose(filter, selected);
        return Next(saveAnswers);
    }

private:
    void Choose(const QString& filter, QString* selected) const {
        if (chooseFilter.isEmpty() || !selected) return;
        for (const QString& f : filter.split(";;"))
            if (f.startsWith(chooseFilter + " (")) *selected = f;
    }
    static QString Next(std::deque<QString>& answers) {
        if (answers.empty()) return {};
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
};

struct MessageCall {
    QString text;
    QString title;
};

class FakeMessages : public ui::Messages {
public:
    std::vector<MessageCall> calls;
    std::vector<MessageCall> questions;
    std::deque<bool> answers;  // Yes when none is left
    void show(QWidget*, const QString& text, const QString& title) override { calls.push_back({text, title}); }
    bool ask(QWidget*, const QString& text, const QString& title) override {
        questions.push_back({text, title});
        if (answers.empty()) return true;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
};

class WindowHarness {
public:
    QTemporaryDir programDir;
    QTemporaryDir userConfig;  // never the real home's
    QTemporaryDir textures;
    FakeDialogs* dialogs = nullptr;
    FakeMessages* messages = nullptr;
    std::unique_ptr<ui::MainWindow> window;
    QStringList captions;
    int exits = 0;
    WritableCheck writable = nullptr;  // set before Create to answer for the file system
    TimeSeededRandom::Clock clock;     // set before Create to replace the fixed clock
    std::function<void()> endProcess;  // set before Create: what ends a run's process (none: Exit waits)
    std::uint64_t progressPixels = std::uint64_t{1} << 24;  // set before Create: where captions show percentages
    std::function<std::uint64_t()> progressClock;          // set before Create: their milliseconds

    // Creates the window; a settings file text, when given, is written first.
    void Create(const QByteArray& settingsFile = {}) {
        EnsureApplication();
        if (!settingsFile.isNull()) {
            QDir(programDir.path()).mkpath("config");
            QFile file(programDir.filePath("config/kelvane.cfg"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(settingsFile);
        }
        ui::MainWindowOptions options;
        auto d = std::make_unique<FakeDialogs>();
        auto m = std::make_unique<FakeMessages>();
        dialogs = d.get();
        messages = m.get();
        options.dialogs = std::move(d);
        options.messages = std::move(m);
        options.clock = clock ? clock : [] { return std::uint64_t{12345}; };
        options.programDir = programDir.path();
        options.userConfigDir = userConfig.path();
        if (writable) options.writable = writable;
        options.quitOnExit = false;
        options.endProcess = endProcess;
        options.progressPixels = progressPixels;
        options.progressClock = progressClock;
        window = std::make_unique<ui::MainWindow>(std::move(options));
        window->setCaptionObserver([this](const QString& c) { captions << c; });
        QObject::connect(window.get(), &ui::MainWindow::exitRequested, [this] { ++exits; });
    }

    void Start() {
        window->start();
        window->activateWindow();
    }

    template <class T>
    T* Find(const char* name) const {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QAction* Action(const char* name) const { return Find<QAction>(name); }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
    QLineEdit* Field(const char* name) const { return Find<QLineEdit>(name); }

    // Writes a texture as a BMP file in the textures folder; returns its native path.
    QString WriteTexture(const QString& name, const QImage& picture) {
        const QString path = QDir::toNativeSeparators(textures.filePath(name));
        EXPECT_TRUE(picture.save(path, "BMP")) << path.toStdString();
        return path;
    }

    // Opens a file through the Open command and its (answered) dialog.
    void OpenFile(const QString& path) {
        dialogs->openAnswers.push_back(path);
        window->Open();
    }
    QString LoadTexture(int width, int height, const QString& name = "texture.bmp") {
        const QString path = WriteTexture(name, DistinctPicture(width, height));
        OpenFile(path);
        return path;
    }

    // Runs an operation as its button or menu item does.
    void Run(std::string_view verb) {
        const ops::Operation* operation = ops::FindOperation(verb);
        ASSERT_NE(operation, nullptr) << verb;
        window->runOperation(*operation);
    }

    QStringList TakeCaptions() {
        QStringList c = captions;
        captions.clear();
        return c;
    }
};

// What the picture area's drawing area shows, as it paints it now (at
// natural size, the display pixel for pixel).
inline Surface Shown(const ui::MainWindow& w) {
    const QImage image = w.picTex()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Surface shown(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)), image.width(), shown.Row(y));
    return shown;
}

// The texture tiled `tiles` times each way, made from the records themselves:
// what the display should show at 1:1.
inline Surface TiledTexture(const ui::MainWindow& w, int tiles = 2) {
    const EditorState& s = w.state();
    const int width = static_cast<int>(s.TexWidth), height = static_cast<int>(s.TexHeight);
    Surface tiled(tiles * width, tiles * height);
    const PixelBuffer pixels = Records(s.Pixels);
    for (int y = 0; y < tiles * height; ++y)
        for (int x = 0; x < tiles * width; ++x)
            tiled.SetPixelV(x, y, PackColour(pixels[static_cast<std::size_t>((y % height) * width + x % width)]));
    return tiled;
}

}  // namespace kelvane::test
