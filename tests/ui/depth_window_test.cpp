// The window edits a picture at the depth and with the channels its file
// holds: a 16-bit PNG and a TGA with alpha, opened, periodized and saved in
// their own formats, come back sample for sample as the operations' picture
// function leaves the same file. Saved in a format that holds less, the
// window asks first.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Random.h"
#include "io/Formats.h"
#include "io/Image.h"
#include "ops/Operation.h"
#include "tests/ui/WindowHarness.h"

namespace kelvane::test {
namespace {

struct DepthCase {
    const char* name;
    const char* file;
    ChannelType type;
    std::size_t channels;
    bool alpha;
};

// Every sample different, spread over the type's range; alpha, when there is
// one, a ramp that leaves no pixel opaque or clear by accident.
Image MadePicture(const DepthCase& c, std::size_t width, std::size_t height) {
    Image picture = Image::Make(width, height, c.channels, c.type, c.alpha);
    const std::size_t samples = picture.Samples();
    for (std::size_t i = 0; i < samples; ++i) {
        const std::size_t step = i * 7919 % samples;
        if (c.type == ChannelType::U16)
            picture.As<std::uint16_t>()[i] = static_cast<std::uint16_t>(step * 65535 / samples);
        else
            picture.As<std::uint8_t>()[i] = static_cast<std::uint8_t>(step * 255 / samples);
    }
    return picture;
}

class DepthWindowTest : public ::testing::TestWithParam<DepthCase> {
protected:
    WindowHarness h;
};

TEST_P(DepthWindowTest, PeriodizedAndSavedSampleForSampleAsTheBatchTool) {
    const DepthCase& c = GetParam();
    h.Create();
    const QString in = h.textures.filePath(QStringLiteral("in.") + c.file);
    ASSERT_EQ(io::WriteImage(MadePicture(c, 24, 18), io::PathOf(in)), "");

    h.OpenFile(in);
    const Image& texture = h.window->state().Pixels;
    ASSERT_EQ(texture.type, c.type) << "opened at the file's depth";
    ASSERT_EQ(texture.channels, c.channels);
    ASSERT_EQ(texture.hasAlpha, c.alpha);
    h.Run("periodize");

    const QString out = h.textures.filePath(QStringLiteral("out.") + c.file);
    h.dialogs->saveAnswers.push_back(out);
    h.window->SaveAs();
    EXPECT_TRUE(h.messages->calls.empty()) << h.messages->calls[0].text.toStdString();
    EXPECT_TRUE(h.messages->questions.empty()) << "its own format holds it all";

    // The same file through the reader and the picture function the batch tool uses.
    io::ImageResult expected = io::ReadImage(io::PathOf(in));
    ASSERT_TRUE(expected.ok()) << expected.error;
    SeededRandom random(0);
    ASSERT_EQ(ops::FindOperation("periodize")->runPicture(expected.image, Parameters{}, SeamDirection::Both, random,
                                                          {}, nullptr),
              "");
    const io::ImageResult saved = io::ReadImage(io::PathOf(out));
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(saved.image.type, c.type);
    EXPECT_EQ(saved.image.channels, c.channels);
    EXPECT_EQ(saved.image.hasAlpha, c.alpha);
    ASSERT_EQ(saved.image.data.size(), expected.image.data.size());
    EXPECT_TRUE(saved.image.data == expected.image.data) << "the saved samples";
    EXPECT_TRUE(texture.data == expected.image.data) << "the texture's samples";
    EXPECT_FALSE(h.window->state().UndoBuf.data == expected.image.data) << "periodize changed nothing to compare";

    // And the batch tool itself, run on the same file, writes the same file.
    const QString cliOut = h.textures.filePath(QStringLiteral("cli.") + c.file);
    QProcess cli;
    cli.start(BinaryDir() + "/kelvane-cli", {"periodize", "-o", cliOut, in});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_EQ(FileBytes(cliOut), FileBytes(out)) << "the window's file and the batch tool's";
}

// Copy puts the texture on the clipboard at 8 bits, its alpha with it.
TEST(DepthWindow, CopyKeepsTheAlphaAtEightBits) {
    WindowHarness h;
    h.Create();
    const DepthCase c{"Png16Alpha", "png", ChannelType::U16, 4, true};
    const Image picture = MadePicture(c, 5, 3);
    const QString in = h.textures.filePath("in.png");
    ASSERT_EQ(io::WriteImage(picture, io::PathOf(in)), "");
    h.OpenFile(in);
    QGuiApplication::clipboard()->clear();
    h.Action("cmdCopy")->trigger();
    const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(copied.size(), QSize(5, 3));
    const std::span<const std::uint16_t> samples = picture.As<std::uint16_t>();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * 5 + static_cast<std::size_t>(x)) * 4;
            const QRgb want = qRgba(To8(samples[at]), To8(samples[at + 1]), To8(samples[at + 2]), To8(samples[at + 3]));
            EXPECT_EQ(copied.pixel(x, y), want) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Files, DepthWindowTest,
                         ::testing::Values(DepthCase{"Png16", "png", ChannelType::U16, 3, false},
                                           DepthCase{"Png16GreyAlpha", "png", ChannelType::U16, 2, true},
                                           DepthCase{"TgaAlpha", "tga", ChannelType::U8, 4, true}),
                         [](const ::testing::TestParamInfo<DepthCase>& p) { return std::string(p.param.name); });

// Save As to a format that cannot hold the texture's depth or alpha asks
// first, naming what would be lost: No writes nothing and keeps the names,
// Yes writes what the format holds.
struct LossCase {
    const char* name;
    DepthCase texture;
    const char* saveAs;
    const char* question;
    ChannelType written;
};

class SaveLossTest : public ::testing::TestWithParam<LossCase> {
protected:
    WindowHarness h;
};

TEST_P(SaveLossTest, AsksBeforeWritingWhatTheFormatCannotHold) {
    const LossCase& c = GetParam();
    h.Create();
    const QString in = h.textures.filePath(QStringLiteral("in.") + c.texture.file);
    ASSERT_EQ(io::WriteImage(MadePicture(c.texture, 8, 6), io::PathOf(in)), "");
    h.OpenFile(in);
    const QString out = h.textures.filePath(QStringLiteral("out.") + c.saveAs);

    h.messages->answers = {false};
    h.dialogs->saveAnswers.push_back(out);
    h.window->SaveAs();
    ASSERT_EQ(h.messages->questions.size(), 1u);
    EXPECT_EQ(h.messages->questions[0].text, QString::fromUtf8(c.question));
    EXPECT_EQ(h.messages->questions[0].title, "Kelvane");
    EXPECT_FALSE(QFile::exists(out)) << "No writes nothing";
    EXPECT_EQ(QString::fromStdString(h.window->state().CurFile), in) << "and keeps the names";

    h.messages->answers = {true};
    h.dialogs->saveAnswers.push_back(out);
    h.window->SaveAs();
    EXPECT_EQ(h.messages->questions.size(), 2u);
    EXPECT_TRUE(h.messages->calls.empty());
    const io::ImageResult saved = io::ReadImage(io::PathOf(out));
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(saved.image.type, c.written);
    EXPECT_FALSE(saved.image.hasAlpha);
    EXPECT_EQ(QString::fromStdString(h.window->state().CurFile), out);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SaveLossTest,
    ::testing::Values(
        LossCase{"Png16ToBmp", {"", "png", ChannelType::U16, 3, false}, "bmp",
                 "A .bmp file cannot hold all of this texture: saving it would write its 16-bit samples as 8-bit "
                 "ones.\nSave it all the same?",
                 ChannelType::U8},
        LossCase{"TgaAlphaToJpg", {"", "tga", ChannelType::U8, 4, true}, "jpg",
                 "A .jpg file cannot hold all of this texture: saving it would leave out its alpha.\nSave it all the "
                 "same?",
                 ChannelType::U8},
        LossCase{"Png16AlphaToBmp", {"", "png", ChannelType::U16, 4, true}, "bmp",
                 "A .bmp file cannot hold all of this texture: saving it would write its 16-bit samples as 8-bit "
                 "ones and leave out its alpha.\nSave it all the same?",
                 ChannelType::U8}),
    [](const ::testing::TestParamInfo<LossCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kelvane::test
