// The display's source over 8-bit RGB and RGBA rows of every width from 1 to
// 70: the rows that are read whole, many pixels at a time, give each pixel's
// word as a pixel read alone does.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/DisplaySource.h"
#include "core/Image.h"

namespace kelvane {
namespace {

TEST(DisplaySource, WideEightBitRowsGiveEachPixelsWord) {
    for (const bool alpha : {false, true}) {
        for (std::size_t width = 1; width <= 70; ++width) {
            SCOPED_TRACE(testing::Message() << (alpha ? "RGBA" : "RGB") << ", " << width << " wide");
            const std::size_t channels = alpha ? 4 : 3;
            Image picture = Image::Make(width, 2, channels, ChannelType::U8, alpha);
            std::uint8_t* bytes = picture.As<std::uint8_t>().data();
            for (std::size_t i = 0; i < picture.Samples(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
            const PictureSource source(picture);
            std::vector<std::uint32_t> row(width + 1, 0xDEADBEEFu);
            source.Row(1, std::span(row.data(), width));
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t* p = bytes + (width + x) * channels;  // row 1
                const std::uint32_t a = alpha ? p[3] : 255u;
                ASSERT_EQ(row[x], a << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]) << x;
            }
            EXPECT_EQ(row[width], 0xDEADBEEFu) << "nothing past the row's end";
        }
    }
}

}  // namespace
}  // namespace kelvane
