// The window edits half and float EXR files at their own type: a half RGB and
// a float RGBA file, opened, run through the offset seam and saved as .exr,
// come back as the batch tool writes the same file; Undo and Redo keep the
// type; saved as .png, the window first asks, naming what is lost.
#include <QByteArray>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/Formats.h"
#include "io/Image.h"
#include "tests/ui/WindowHarness.h"

namespace kelvane::test {
namespace {

struct ExrCase {
    const char* name;
    ChannelType type;
    std::size_t channels;
    bool alpha;
    const char* pngQuestion;
    std::size_t pngChannels;
};

// Sample i's value: spread over 0 .. 1.25, so some lie past what an integer
// format holds, and no two neighbours alike.
float MadeValue(std::size_t i, std::size_t samples) {
    return static_cast<float>(i * 7919 % samples) * 1.25f / static_cast<float>(samples);
}

Image MadePicture(const ExrCase& c, std::size_t width, std::size_t height) {
    Image picture = Image::Make(width, height, c.channels, c.type, c.alpha);
    const std::size_t samples = picture.Samples();
    for (std::size_t i = 0; i < samples; ++i) {
        const float v = MadeValue(i, samples);
        if (c.type == ChannelType::Half)
            picture.As<std::uint16_t>()[i] = ToHalf(v);
        else
            picture.As<float>()[i] = v;
    }
    return picture;
}

// A sample's value as stored, half widened.
float ValueAt(const Image& picture, std::size_t i) {
    return picture.type == ChannelType::Half ? FromHalf(picture.As<std::uint16_t>()[i]) : picture.As<float>()[i];
}

// An EXR file's bytes with the time it was written (its capDate header
// attribute, "YYYY:MM:DD HH:MM:SS", which the picture library adds) blanked:
// two writes of the same picture a second apart then compare equal.
QByteArray WithoutWriteTime(QByteArray file) {
    static const QByteArray kName("capDate\0string\0", 15);
    const qsizetype at = file.indexOf(kName);
    if (at < 0) return file;
    const qsizetype value = at + kName.size() + 4;  // after the value's 4-byte size
    if (value + 19 <= file.size()) file.replace(value, 19, QByteArray(19, '?'));
    return file;
}

class ExrWindowTest : public ::testing::TestWithParam<ExrCase> {
protected:
    WindowHarness h;
};

TEST_P(ExrWindowTest, EditedAtItsTypeAndSavedAsTheBatchToolSavesIt) {
    const ExrCase& c = GetParam();
    h.Create();
    const QString in = h.textures.filePath("in.exr");
    const Image made = MadePicture(c, 24, 18);
    ASSERT_EQ(io::WriteImage(made, io::PathOf(in)), "");

    h.OpenFile(in);
    ASSERT_TRUE(h.messages->calls.empty()) << h.messages->calls[0].text.toStdString();
    const EditorState& state = h.window->state();
    ASSERT_EQ(state.Pixels.type, c.type) << "opened at the file's type";
    ASSERT_EQ(state.Pixels.channels, c.channels);
    ASSERT_EQ(state.Pixels.hasAlpha, c.alpha);
    EXPECT_TRUE(state.Pixels.data == made.data) << "the samples as written";

    h.Run("offset");
    const Image edited = state.Pixels;
    ASSERT_EQ(edited.type, c.type);
    EXPECT_FALSE(edited.data == made.data) << "the offset seam changed nothing";

    // Undo and Redo give back each picture whole, at its type.
    h.window->Undo();
    EXPECT_EQ(state.Pixels.type, c.type);
    EXPECT_EQ(state.Pixels.channels, c.channels);
    EXPECT_TRUE(state.Pixels.data == made.data) << "Undo gives the picture as opened";
    h.window->Redo();
    EXPECT_EQ(state.Pixels.type, c.type);
    EXPECT_TRUE(state.Pixels.data == edited.data) << "Redo gives the edited picture";

    // Its own format holds it all: saved without a question, the file the
    // batch tool writes for the same file.
    const QString out = h.textures.filePath("out.exr");
    h.dialogs->saveAnswers.push_back(out);
    h.window->SaveAs();
    EXPECT_TRUE(h.messages->calls.empty()) << h.messages->calls[0].text.toStdString();
    EXPECT_TRUE(h.messages->questions.empty());
    const io::ImageResult saved = io::ReadImage(io::PathOf(out));
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(saved.image.type, c.type);
    EXPECT_EQ(saved.image.channels, c.channels);
    EXPECT_EQ(saved.image.hasAlpha, c.alpha);
    EXPECT_TRUE(saved.image.data == edited.data) << "the saved samples";

    const QString cliOut = h.textures.filePath("cli.exr");
    QProcess cli;
    cli.start(BinaryDir() + "/kelvane-cli", {"offset", "-o", cliOut, in});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QByteArray windowFile = FileBytes(out);
    ASSERT_FALSE(windowFile.isEmpty());
    EXPECT_EQ(WithoutWriteTime(FileBytes(cliOut)), WithoutWriteTime(windowFile))
        << "the window's file and the batch tool's, but for the time each was written";

    // A PNG holds 16-bit samples at most, clamped to 0 .. 1: the window asks first.
    const QString png = h.textures.filePath("out.png");
    h.messages->answers = {true};
    h.dialogs->saveAnswers.push_back(png);
    h.window->SaveAs();
    ASSERT_EQ(h.messages->questions.size(), 1u);
    EXPECT_EQ(h.messages->questions[0].text, QString::fromUtf8(c.pngQuestion));
    EXPECT_TRUE(h.messages->calls.empty());
    const io::ImageResult asPng = io::ReadImage(io::PathOf(png));
    ASSERT_TRUE(asPng.ok()) << asPng.error;
    ASSERT_EQ(asPng.image.type, ChannelType::U16);
    ASSERT_EQ(asPng.image.channels, c.pngChannels);
    EXPECT_EQ(asPng.image.hasAlpha, c.alpha);
    ASSERT_EQ(asPng.image.Samples(), edited.Samples());
    const std::span<const std::uint16_t> written = asPng.image.As<std::uint16_t>();
    for (std::size_t i = 0; i < edited.Samples(); ++i) {
        // Exactly: v * 65535 rounded to the nearest, halves to even.
        const double v = std::clamp(static_cast<double>(ValueAt(edited, i)), 0.0, 1.0);
        const auto want = static_cast<long>(std::nearbyint(v * 65535.0));
        ASSERT_EQ(written[i], want) << "sample " << i << " of " << ValueAt(edited, i);
    }
    EXPECT_EQ(state.Pixels.type, c.type) << "the texture keeps its type after the save";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExrWindowTest,
    ::testing::Values(ExrCase{"HalfRgb", ChannelType::Half, 3, false,
                              "A .png file cannot hold all of this texture: saving it would write its half samples as "
                              "16-bit ones.\nSave it all the same?",
                              3},
                      ExrCase{"FloatRgba", ChannelType::F32, 4, true,
                              "A .png file cannot hold all of this texture: saving it would write its float samples as "
                              "16-bit ones.\nSave it all the same?",
                              4}),
    [](const ::testing::TestParamInfo<ExrCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kelvane::test
