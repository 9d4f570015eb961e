// The window's icon comes from the program's resources in every drawn size.
#include <QIcon>
#include <QImage>

#include "tests/support/TestSupport.h"
#include "ui/AppIcon.h"

namespace kelvane::test {
namespace {

TEST(ApplicationIcon, HasEveryDrawnSize) {
    EnsureApplication();
    const QIcon icon = ui::ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        const QImage image = QImage(QStringLiteral(":/icons/%1.png").arg(size));
        ASSERT_EQ(image.size(), QSize(size, size)) << size;
        // Opaque in the middle, where the seams cross; transparent corners.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    }
}

}  // namespace
}  // namespace kelvane::test
