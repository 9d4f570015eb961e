// The window's three seams, run through their buttons on textures kept with
// the tests, leave exactly the pixels kept in fixtures/seeded (saved from the
// window before the seams learned to work at every depth). The harness's
// clock fixes the window's random draws.
#include <QImage>
#include <QTest>

#include "core/Colour.h"
#include "tests/ui/WindowHarness.h"

namespace kelvane::test {
namespace {

struct WindowCase {
    const char* name;
    const char* input;    // below tests/
    const char* button;
    std::vector<std::pair<const char*, const char*>> fields;  // field, text, before the click
    const char* fixture;  // in ui/fixtures/seeded
};

class SeededWindowTest : public ::testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override { h.Create(); }
    WindowHarness h;
};

TEST_P(SeededWindowTest, ButtonLeavesTheKeptPixels) {
    const WindowCase& c = GetParam();
    h.OpenFile(TestsPath(c.input));
    for (const auto& [field, text] : c.fields) h.Field(field)->setText(text);
    QTest::mouseClick(h.Button(c.button), Qt::LeftButton);
    const EditorState& s = h.window->state();
    const QImage kept(TestsPath(QString("ui/fixtures/seeded/") + c.fixture));
    ASSERT_FALSE(kept.isNull()) << c.fixture;
    ASSERT_EQ(kept.width(), static_cast<int>(s.TexWidth));
    ASSERT_EQ(kept.height(), static_cast<int>(s.TexHeight));
    const PixelBuffer pixels = Records(s.Pixels);
    int differ = 0;
    for (int y = 0; y < kept.height(); ++y)
        for (int x = 0; x < kept.width(); ++x) {
            const PixelRec& p = pixels[static_cast<std::size_t>(y * kept.width() + x)];
            differ += Rgb32ToColourRef(kept.pixel(x, y)) != PackColour(p);
        }
    EXPECT_EQ(differ, 0) << "pixels that differ from " << c.fixture;
}

INSTANTIATE_TEST_SUITE_P(
    Textures, SeededWindowTest,
    ::testing::Values(
        WindowCase{"brick_weighted", "x11/brick_127x64.bmp", "cmdWeightSeem", {}, "brick.weighted.bmp"},
        WindowCase{"brick_speckle", "x11/brick_127x64.bmp", "cmdSpeckel", {}, "brick.speckle.bmp"},
        WindowCase{"rgba_weighted", "cli/fixtures/seeded/rgba_64x48.png", "cmdWeightSeem",
                   {{"txtPasses", "3"}, {"txtDiv", "9"}}, "rgba.weighted.bmp"},
        WindowCase{"rgba_offset", "cli/fixtures/seeded/rgba_64x48.png", "cmdOffSeem", {}, "rgba.offset.bmp"},
        WindowCase{"rgba_speckle", "cli/fixtures/seeded/rgba_64x48.png", "cmdSpeckel", {{"txtMaxOff", "20"}},
                   "rgba.speckle.bmp"},
        WindowCase{"grey_offset", "cli/fixtures/seeded/grey_50x34.png", "cmdOffSeem", {{"txtPer", "35"}},
                   "grey.offset.bmp"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace kelvane::test
