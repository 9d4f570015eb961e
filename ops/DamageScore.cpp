/*
 * Scores a processed picture against its original in two passes. The first goes over every colour
 * sample the two have in common, counting those newly at an extreme and adding up signed
 * differences; the second measures neighbour differences near the edges of each picture and takes
 * their ratio. Values are divided by their own picture's Max(), so the two may differ in depth.
 */
#include "ops/DamageScore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane::ops {

namespace {

// Which extreme of its range a sample lies at: -1 the bottom, +1 the top, 0 neither.
int Extreme(const Image& picture, double value) {
    // For float pictures a NaN fails both comparisons and counts as no extreme.
    if (picture.IsInteger()) return value <= 0.0 ? -1 : value >= picture.Max() ? 1 : 0;
    return value <= 0.0 ? -1 : value >= 1.0 ? 1 : 0;
}

// The band's mean absolute neighbour difference on the 0..1 scale.
double BandDetail(const Image& picture, std::size_t band, std::size_t colour) {
    const std::size_t w = picture.width, h = picture.height, n = picture.channels;
    const double scale = 1.0 / picture.Max();
    // Adding `band` to x avoids the unsigned wrap that w - band could give. With w = 5 and a band
    // of 1, columns 0 and 4 are inside.
    auto inBand = [&](std::size_t x, std::size_t y) { return x < band || y < band || x + band >= w || y + band >= h; };
    auto step = [&](std::size_t i, std::size_t j) {
        double sum = 0;
        for (std::size_t c = 0; c < colour; ++c) sum += std::fabs(picture.At(i * n + c) - picture.At(j * n + c));
        return sum * scale;
    };
    double total = 0;
    double pairs = 0;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            if (!inBand(x, y)) continue;
            const std::size_t i = y * w + x;
            // Looking only right and down counts each neighbouring pair once.
            if (x + 1 < w && inBand(x + 1, y)) total += step(i, i + 1), pairs += 1;
            if (y + 1 < h && inBand(x, y + 1)) total += step(i, i + w), pairs += 1;
        }
    }
    return pairs > 0 ? total / (pairs * static_cast<double>(colour)) : 0.0;
}

}  // namespace

DamageScore CompareDamage(const Image& original, const Image& result, std::size_t band) {
    DamageScore score;
    if (original.width != result.width || original.height != result.height || original.width == 0 ||
        original.height == 0)
        return score;
    // At least one channel, so the divisions by `colour` below cannot be by zero.
    const std::size_t colour = std::max<std::size_t>(
        1, std::min(original.ColourChannels(), result.ColourChannels()));
    const std::size_t pixels = original.width * original.height;
    const double toOriginal = 1.0 / original.Max(), toResult = 1.0 / result.Max();

    double clipped = 0, shift = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c < colour; ++c) {
            const double before = original.At(p * original.channels + c);
            const double after = result.At(p * result.channels + c);
            const int extreme = Extreme(result, after);
            // The original's extreme on its own scale, so 255 in 8 bits and
            // 65535 in 16 bits are both the top.
            if (extreme != 0 && Extreme(original, before) != extreme) clipped += 1;
            shift += after * toResult - before * toOriginal;
        }
    }
    const double samples = static_cast<double>(pixels * colour);
    score.Clipped = clipped / samples;
    score.MeanShift = shift / samples;

    // Both pictures get the same band, or the ratio would compare different areas. For 100 x 60
    // pixels a band of 40 becomes 30; for 4 x 1 the half height is 0 and is raised to 1.
    const std::size_t b = std::max<std::size_t>(1, std::min({band, original.width / 2, original.height / 2}));
    const double before = BandDetail(original, b, colour);
    const double after = BandDetail(result, b, colour);
    if (before == 0.0) score.Detail = after == 0.0 ? 1.0 : std::numeric_limits<double>::infinity();
    else score.Detail = after / before;
    return score;
}

}  // namespace kelvane::ops
