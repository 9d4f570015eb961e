/*
 * Gives tests their common ground: a Qt application, paths to the corpus and to the build and
 * source folders, generated pictures, and editor states or pixel records to compare. The corpus
 * helpers all resolve through one folder lookup, so the existence check and the message for a
 * missing file speak of the same path. The two record builders number pixels row by row, so their
 * results can be compared slot by slot.
 */
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <string>

#ifdef __linux__
#include <link.h>
#endif

#include "core/Load.h"
#include "io/Picture.h"

namespace kelvane::test {

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    // QApplication keeps a reference to argc and uses argv for its whole life, so both must be
    // static. The object is never deleted, and the check above makes later calls do nothing.
    static int argc = 1;
    static char name[] = "kelvane_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

QString TestDataDir() {
    // Read afresh on each call; unset and empty both fall back to the path compiled in.
    const QString fromEnvironment = qEnvironmentVariable("KELVANE_TESTDATA");
    return QDir::cleanPath(fromEnvironment.isEmpty() ? QStringLiteral(KELVANE_TESTDATA) : fromEnvironment);
}
QString TestDataPath(const QString& relative) { return TestDataDir() + "/" + relative; }

bool HaveTestData(const QString& relative) { return QFileInfo::exists(TestDataPath(relative)); }

std::string MissingTestData(const QString& relative) {
    // Only the first part of the path is named as the folder's content: "bmpsuite/g/a.bmp" gives
    // "bmpsuite/".
    return "public test corpus not found: no " + QDir::toNativeSeparators(TestDataPath(relative)).toStdString() +
           "; set KELVANE_TESTDATA (environment, or cmake -DKELVANE_TESTDATA=) to the folder that holds " +
           relative.section('/', 0, 0).toStdString() + "/ (README: Tests)";
}
QString BinaryDir() { return QStringLiteral(KELVANE_BINARY_DIR); }

QString TestsPath(const QString& relative) { return QStringLiteral(KELVANE_TESTS_DIR) + '/' + relative; }

QImage MakePicture(int width, int height, const std::function<ColourRef(int, int)>& fn) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) row[x] = ColourRefToRgb32(fn(x, y));
    }
    return image;
}

QImage DistinctPicture(int width, int height) {
    return MakePicture(width, height, [](int x, int y) {
        // Each channel wraps at 256 by itself: pixel (1, 0) gets 37, 5 and 114 from the low byte
        // up.
        return static_cast<ColourRef>((x * 37 + y * 11) % 256 | ((x * 5 + y * 91) % 256) << 8 |
                                      ((x * 13 + y * 7 + 101) % 256) << 16);
    });
}

LoadedTexture LoadIntoState(const QImage& picture) {
    LoadedTexture t;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    Image texture = PictureOfWords(io::ViewOf(rgb));
    // Must precede ReadBuffers, which takes the texture by move. On failure the state is returned
    // without FinishLoad.
    if (!AssignTexture(t.state, texture)) return t;
    FinishLoad(t.state, ReadBuffers(std::move(texture), {}));
    return t;
}

PixelBuffer GreyBuffer(int width, int height, const std::vector<int>& values) {
    PixelBuffer buffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            PixelRec& p = buffer[SlotAt(x, y, width)];
            // Unchecked: `values` needs at least width * height entries.
            const int v = values[SlotAt(x, y, width)];
            p.R = p.G = p.B = static_cast<std::int16_t>(v);
            p.X = static_cast<float>(x);
            p.Y = static_cast<float>(y);
        }
    return buffer;
}

PixelBuffer Records(const Image& picture) {
    PixelBuffer records(picture.width * picture.height);
    const bool grey = picture.ColourChannels() == 1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Samples are interleaved: with 4 channels pixel 2 starts at sample 8 and its alpha is
        // sample 11.
        const std::size_t at = i * picture.channels;
        const auto sample = [&](std::size_t c) { return static_cast<std::int16_t>(picture.At(at + c)); };
        PixelRec& p = records[i];
        p.R = sample(0);
        p.G = sample(grey ? 0 : 1);
        p.B = sample(grey ? 0 : 2);
        p.A = picture.hasAlpha ? sample(picture.channels - 1) : std::int16_t{0};
        // In a picture 3 wide, record 4 is at X 1, Y 1.
        p.X = static_cast<float>(i % picture.width);
        p.Y = static_cast<float>(i / picture.width);
    }
    return records;
}

bool PictureLibraryLoaded() {
#ifdef __linux__
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("libOpenImageIO") != std::string::npos || name.find("kelvane_oiio") != std::string::npos)
                *static_cast<bool*>(data) = true;
            // Zero keeps the walk going; the result travels through `data` because a C callback
            // cannot capture.
            return 0;
        },
        &found);
    return found;
#else
    return false;
#endif
}

}  // namespace kelvane::test
