// kelvane-cli loads OpenImageIO only to write pictures that are neither
// bitmaps, PNG, plain Targa nor EXR: its help, its version, the planning of bitmap
// outputs, those pictures in and out, and reading any picture never do (the
// library reads in the decoder's process). What the process loads is read from the dynamic loader's own
// trace (LD_DEBUG, glibc).

#include "tests/cli/CliTestSupport.h"

#include "io/Image.h"

namespace kelvane::test {
namespace {

struct LoadCase {
    const char* name;
    QStringList arguments;  // "%1" is the working folder
    bool loads;
};

class CliPictureLibrary : public ::testing::TestWithParam<LoadCase> {};

TEST_P(CliPictureLibrary, LoadsOnlyToWritePicturesThatAreNotWrittenHere) {
#if !defined(__linux__) || !defined(__GLIBC__)
    GTEST_SKIP() << "needs glibc's LD_DEBUG";
#endif
    // The tool links what this program links.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(DistinctPicture(8, 6).save(dir.filePath("in.bmp"), "BMP"));
    ASSERT_TRUE(DistinctPicture(8, 6).save(dir.filePath("in.png"), "PNG"));
    ASSERT_TRUE(DistinctPicture(8, 6).save(dir.filePath("in.jpg"), "JPEG"));
    {  // a 2 x 2 Targa of 24 bits, rows from the bottom
        QFile tga(dir.filePath("in.tga"));
        ASSERT_TRUE(tga.open(QIODevice::WriteOnly));
        QByteArray bytes(18, '\0');
        bytes[2] = 2;
        bytes[12] = bytes[14] = 2;
        bytes[16] = 24;
        bytes += QByteArray("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0", 12);
        ASSERT_EQ(tga.write(bytes), bytes.size());
    }
    {  // a 3 x 2 half RGB EXR
        Image half = Image::Make(3, 2, 3, ChannelType::Half, false);
        ASSERT_EQ(io::WriteImage(half, dir.filePath("in.exr").toStdString()), "");
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    QStringList arguments;
    for (const QString& a : GetParam().arguments) arguments << QString(a).replace(QStringLiteral("%1"), dir.path());

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    process.setProcessEnvironment(env);
    process.start(CliPath(), arguments);
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString trace = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << trace.right(2000).toStdString();
    ASSERT_TRUE(trace.contains(QStringLiteral("libQt6Core"))) << "no loader trace";
    EXPECT_EQ(trace.contains(QStringLiteral("libOpenImageIO")), GetParam().loads);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliPictureLibrary,
    testing::Values(LoadCase{"Help", {"--help"}, false}, LoadCase{"Version", {"--version"}, false},
                    LoadCase{"BitmapToBitmap", {"offset", "-q", "-o", "%1/out.bmp", "%1/in.bmp"}, false},
                    LoadCase{"BitmapToDib", {"offset", "-q", "-o", "%1/out.dib", "%1/in.bmp"}, false},
                    LoadCase{"BitmapsIntoAFolder", {"offset", "-q", "--format", "bmp", "-o", "%1/out", "%1/in.bmp"}, false},
                    LoadCase{"ScoreOfABitmap", {"score", "%1/in.bmp"}, false},
                    LoadCase{"BitmapToPng", {"offset", "-q", "-o", "%1/out.png", "%1/in.bmp"}, false},
                    LoadCase{"ScoreOfAPng", {"score", "%1/in.png"}, false},
                    LoadCase{"PngsIntoAFolder", {"offset", "-q", "-o", "%1/out", "%1/in.png"}, false},
                    LoadCase{"PngToTga", {"offset", "-q", "-o", "%1/out.tga", "%1/in.png"}, false},
                    LoadCase{"TgaToTga", {"offset", "-q", "-o", "%1/out", "%1/in.tga"}, false},
                    LoadCase{"ExrToExr", {"periodize", "-q", "-o", "%1/out.exr", "%1/in.exr"}, false},
                    LoadCase{"ExrsIntoAFolder", {"tile", "-q", "-o", "%1/out", "%1/in.exr"}, false},
                    LoadCase{"PngToExr", {"offset", "-q", "-o", "%1/out.exr", "%1/in.png"}, false},
                    LoadCase{"ScoreOfAnExr", {"score", "%1/in.exr"}, false},
                    LoadCase{"BitmapToJpeg", {"offset", "-q", "-o", "%1/out.jpg", "%1/in.bmp"}, true},
                    LoadCase{"ScoreOfAJpeg", {"score", "%1/in.jpg"}, false}),
    [](const testing::TestParamInfo<LoadCase>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace kelvane::test
