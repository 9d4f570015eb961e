// Alpha goes where the colour goes: an operation blends, averages and moves
// it exactly as it does a colour channel, and never brightens it. A texture
// whose alpha equals its red channel keeps alpha equal to red through the
// weighted seam and the speckle, and through the offset seam when the rim is
// not brightened; with the rim brightened, alpha is the plain average.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/Random.h"
#include "ops/OffsetSeam.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"
#include "tests/ops/OpsReference.h"

namespace kelvane::ops {
namespace {

PixelBuffer AlphaIsRed(int w, int h, std::uint32_t seed) {
    PixelBuffer px = test::RandomBuffer(w, h, seed);
    for (PixelRec& p : px) p.A = p.R;
    return px;
}

void ExpectAlphaIsRed(const PixelBuffer& px) {
    for (std::size_t i = 0; i < px.size(); ++i) ASSERT_EQ(px[i].A, px[i].R) << "slot " << i;
}

TEST(Alpha, BlendsWithTheWeightedSeam) {
    PixelBuffer px = AlphaIsRed(40, 30, 1);
    const PixelBuffer before = px;
    Parameters p;
    ReadWeightSeamParams({"12", "4", "4", "3"}, 40, 30, p);
    SeededRandom random(7);
    WeightSeam(px, 40, 30, p, SeamDirection::Both, random, {});
    ExpectAlphaIsRed(px);
    EXPECT_FALSE(test::SameColours(px, before));
}

TEST(Alpha, MovesWithTheSpeckle) {
    PixelBuffer px = AlphaIsRed(40, 30, 2);
    Parameters p;
    ReadSpeckleParams({"10", "4", "40", "1000"}, 40, 30, p);
    SeededRandom random(9);
    Speckle(px, 40, 30, p, SeamDirection::Both, random, {});
    ExpectAlphaIsRed(px);
}

TEST(Alpha, AveragedButNeverBrightenedByTheOffsetSeam) {
    PixelBuffer plain = AlphaIsRed(40, 30, 3);
    Parameters p;
    ReadOffsetSeamParams({"0", "75"}, p);
    OffsetSeam(plain, 40, 30, p, {});
    ExpectAlphaIsRed(plain);

    PixelBuffer bright = AlphaIsRed(40, 30, 3);
    const PixelBuffer before = bright;
    ReadOffsetSeamParams({"20", "75"}, p);
    OffsetSeam(bright, 40, 30, p, {});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const auto i = static_cast<std::size_t>(y * 40 + x);
            const auto j = static_cast<std::size_t>(((y + 15) % 30) * 40 + (x + 20) % 40);
            const double mean = (before[i].A + before[j].A) / 2.0;
            ASSERT_EQ(bright[i].A, static_cast<std::int16_t>(std::nearbyint(mean))) << x << "," << y;
        }
}

}  // namespace
}  // namespace kelvane::ops
