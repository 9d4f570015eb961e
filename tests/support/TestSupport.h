#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <utility>

#include "core/EditorState.h"
#include "core/Surface.h"
#include "tests/support/Pixels.h"

namespace kelvane::test {

// The test process's application, made once and kept to the end: the
// clipboard, painting and widgets need one.
void EnsureApplication();

// Makes the application before the first test of a program that needs one.
class ApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override { EnsureApplication(); }
};

// The public test corpus (bmpsuite/ and the like below it): the environment
// variable KELVANE_TESTDATA, else the CMake cache variable of the same name,
// which defaults to ../shared/testdata beside the source tree.
QString TestDataDir();
QString TestDataPath(const QString& relative);  // TestDataDir()/relative

// True when TestDataPath(relative) exists.
bool HaveTestData(const QString& relative);
// The one line that says where `relative` was looked for and how to provide it.
std::string MissingTestData(const QString& relative);

// Skips every test of the program, with that one line, when `relative` is
// absent from the corpus. Register it at namespace scope:
//   const auto* const kCorpus = testing::AddGlobalTestEnvironment(new TestDataEnvironment("bmpsuite"));
class TestDataEnvironment : public testing::Environment {
public:
    explicit TestDataEnvironment(QString relative) : relative_(std::move(relative)) {}
    void SetUp() override {
        if (!HaveTestData(relative_)) GTEST_SKIP() << MissingTestData(relative_);
    }

private:
    QString relative_;
};

// The build folder, where build/kelvane and build/kelvane-cli are.
QString BinaryDir();

// A file kept with the tests' sources: TestsPath("cli/fixtures/seeded/grey_50x34.png").
QString TestsPath(const QString& relative);

// Whether OpenImageIO, or the module that holds it, is loaded in this
// process; false where that cannot be told (outside Linux).
bool PictureLibraryLoaded();

// An opaque RGB32 picture whose pixel (x, y) has the colour fn(x, y) (ColourRef).
QImage MakePicture(int width, int height, const std::function<ColourRef(int, int)>& fn);

// A picture with a distinct colour in every pixel, good for spotting misplaced pixels.
QImage DistinctPicture(int width, int height);

// A file's bytes, or none when it cannot be read.
inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Loads a picture straight into a fresh state as the window's load does,
// without a window: the texture as 8-bit RGB, its size, its history and
// revert point.
struct LoadedTexture {
    EditorState state;
};
LoadedTexture LoadIntoState(const QImage& picture);

// A buffer whose element slot i holds the row-major pixel with the given
// grey levels (one value per pixel, all three channels equal), X and Y set.
PixelBuffer GreyBuffer(int width, int height, const std::vector<int>& values);

// The records of an 8-bit picture (the window's texture or a copy of its
// history), row by row with X and Y: red, green and blue (grey in all three),
// alpha when it has one and 0 otherwise.
PixelBuffer Records(const Image& picture);

}  // namespace kelvane::test
