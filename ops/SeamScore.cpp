#include "ops/SeamScore.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <vector>

namespace kelvane {

namespace {

// Sum over the three channels of |a - b|.
long long ChannelDistance(const PixelRec& a, const PixelRec& b) {
    return std::abs(a.R - b.R) + std::abs(a.G - b.G) + std::abs(a.B - b.B);
}

// The wrap-around step measured against the strongest ordinary steps: the
// seam's mean difference over the 98th percentile of the inner boundaries'
// means. `inner` holds one mean per inner boundary and is reordered.
double Ratio(double seam, std::vector<double>& inner) {
    if (inner.empty()) return 1.0;  // one pixel across: nothing to compare with
    const std::size_t n = inner.size();
    // ceil(0.98 n) in whole numbers, so no rounding of 0.98 moves the rank.
    const std::size_t rank = std::clamp<std::size_t>((98 * n + 99) / 100, 1, n);
    std::nth_element(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(rank - 1), inner.end());
    const double p98 = inner[rank - 1];
    if (p98 == 0.0) return seam == 0.0 ? 1.0 : std::numeric_limits<double>::infinity();
    return seam / p98;
}

}  // namespace

SeamScore ScoreSeams(const PixelBuffer& pixels, int width, int height) {
    SeamScore score;
    if (width < 1 || height < 1 || pixels.size() < static_cast<std::size_t>(width) * height) return score;
    const PixelRec* p = pixels.data();
    auto at = [&](int x, int y) -> const PixelRec& { return p[static_cast<std::size_t>(y) * width + x]; };

    // Vertical seam: boundaries between columns x and x + 1, and the wrap
    // from the last column back to the first.
    {
        std::vector<long long> sums(static_cast<std::size_t>(width > 1 ? width - 1 : 0), 0);
        long long seam = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x + 1 < width; ++x) sums[static_cast<std::size_t>(x)] += ChannelDistance(at(x + 1, y), at(x, y));
            seam += ChannelDistance(at(0, y), at(width - 1, y));
        }
        const double count = 3.0 * height;
        std::vector<double> means(sums.size());
        for (std::size_t i = 0; i < sums.size(); ++i) means[i] = static_cast<double>(sums[i]) / count;
        score.Vertical = Ratio(static_cast<double>(seam) / count, means);
    }
    // Horizontal seam: the same over rows.
    {
        std::vector<double> means(static_cast<std::size_t>(height > 1 ? height - 1 : 0));
        long long seam = 0;
        for (int x = 0; x < width; ++x) seam += ChannelDistance(at(x, 0), at(x, height - 1));
        for (int y = 0; y + 1 < height; ++y) {
            long long sum = 0;
            for (int x = 0; x < width; ++x) sum += ChannelDistance(at(x, y + 1), at(x, y));
            means[static_cast<std::size_t>(y)] = static_cast<double>(sum) / (3.0 * width);
        }
        score.Horizontal = Ratio(static_cast<double>(seam) / (3.0 * width), means);
    }
    return score;
}

}  // namespace kelvane
