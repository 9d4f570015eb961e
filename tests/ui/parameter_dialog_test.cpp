/*
 * Checks that a parameter dialog keeps the slider and field of a row in step and within bounds,
 * and that a live preview computes on a copy of its picture. The dialog tests build their dialog
 * from the same two rows. The preview test sends a burst of requests, then waits for ready signals
 * and takes results until the last request's values arrive.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <atomic>
#include <vector>

#include "tests/support/TestSupport.h"
#include "ui/LivePreview.h"
#include "ui/ParameterDialog.h"

namespace kelvane::ui {
namespace {

// Set up as a global so that it is registered before main runs the tests; GoogleTest owns and
// deletes it.
const testing::Environment* const kApplication = testing::AddGlobalTestEnvironment(new test::ApplicationEnvironment);

std::vector<DialogParameter> Rows() {
    return {{"txtRadius", "&Radius", "How large", 0.5, 50, 1, " %", 10},
            {"txtStrength", "&Strength", "How much", 0, 100, 0, " %", 100}};
}

TEST(ParameterDialog, SliderAndFieldFollowEachOther) {
    ParameterDialog dialog("Equalize Lighting", Rows(), nullptr);
    QSignalSpy changed(&dialog, &ParameterDialog::valuesChanged);
    EXPECT_EQ(dialog.values(), (std::vector<double>{10, 100}));
    // The first row has one decimal, so its slider counts in steps of 0.1: 10 is 100, 255 is 25.5.
    EXPECT_EQ(dialog.slider(0)->value(), 100);  // tenths
    EXPECT_EQ(dialog.slider(0)->objectName(), "sldRadius");
    EXPECT_EQ(dialog.field(1)->objectName(), "txtStrength");
    dialog.slider(0)->setValue(255);
    EXPECT_DOUBLE_EQ(dialog.field(0)->value(), 25.5);
    dialog.field(1)->setValue(40);
    EXPECT_EQ(dialog.slider(1)->value(), 40);
    // Two edits, two signals: the partner that follows must not report a second change.
    EXPECT_EQ(changed.count(), 2);
    dialog.setValue(0, 99);  // bounded by the row
    EXPECT_EQ(dialog.values(), (std::vector<double>{50, 40}));
    EXPECT_EQ(dialog.slider(0)->value(), 500);
}

TEST(ParameterDialog, EscCancels) {
    ParameterDialog dialog("Equalize Lighting", Rows(), nullptr);
    dialog.show();
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// The preview runs its function over a copy of the source, keeps the source
// as it is, and after a burst of requests shows the last one's values.
TEST(LivePreview, LastRequestWinsOverACopy) {
    Image source = Image::Make(64, 1, 1, ChannelType::U16, false);
    for (std::size_t i = 0; i < source.width; ++i) source.As<std::uint16_t>()[i] = static_cast<std::uint16_t>(i);
    std::atomic<int> runs{0};
    LivePreview preview(source, [&](Image& picture, const std::vector<double>& values, const CancelFlag* cancel) {
        ++runs;
        for (std::uint16_t& v : picture.As<std::uint16_t>()) {
            if (IsCancelled(cancel)) return false;
            v = static_cast<std::uint16_t>(v + static_cast<int>(values[0]));
        }
        return true;
    });
    QSignalSpy ready(&preview, &LivePreview::ready);
    for (int v = 1; v <= 20; ++v) preview.request({static_cast<double>(v)});
    Image shown;
    std::vector<double> values;
    // Results of earlier requests may turn up first or be skipped, so the loop goes by the values,
    // not by a count of signals.
    while (values != std::vector<double>{20}) {
        ASSERT_TRUE(ready.wait(5000));
        while (preview.takeResult(shown)) values = preview.resultValues();
    }
    ASSERT_EQ(shown.width, source.width);
    for (std::size_t i = 0; i < source.width; ++i) {
        // Exactly 20 more than the source: runs piling up on one copy would give a larger sum.
        EXPECT_EQ(shown.As<std::uint16_t>()[i], static_cast<int>(i) + 20);
        EXPECT_EQ(source.As<std::uint16_t>()[i], static_cast<int>(i));
    }
    EXPECT_LE(runs.load(), 20);
    EXPECT_FALSE(preview.takeResult(shown));  // nothing new since
}

}  // namespace
}  // namespace kelvane::ui
