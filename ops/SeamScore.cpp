#include "ops/SeamScore.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include "core/Parallel.h"

namespace kelvane::ops {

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
    if (width < 1 || height < 1 || pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return score;
    const PixelRec* p = pixels.data();
    const auto w = static_cast<std::size_t>(width);

    // One pass over the rows, split across the cores. Each chunk sums the
    // column steps of its own rows; the sums are whole numbers, so adding the
    // chunks' parts in any order gives the same totals.
    std::vector<long long> columnSums(w - 1, 0);  // step from column x to x + 1
    std::vector<long long> rowSums(static_cast<std::size_t>(height - 1), 0);  // step from row y to y + 1
    long long verticalSeam = 0;
    std::mutex merge;
    ParallelChunks(height, [&](long long begin, long long end) {
        std::vector<long long> columns(w - 1, 0);
        long long seam = 0;
        for (long long y = begin; y < end; ++y) {
            const PixelRec* row = p + static_cast<std::size_t>(y) * w;
            for (std::size_t x = 0; x + 1 < w; ++x) columns[x] += ChannelDistance(row[x + 1], row[x]);
            seam += ChannelDistance(row[0], row[w - 1]);
            if (y + 1 < height) {
                const PixelRec* next = row + w;
                long long sum = 0;
                for (std::size_t x = 0; x < w; ++x) sum += ChannelDistance(next[x], row[x]);
                rowSums[static_cast<std::size_t>(y)] = sum;  // each row is one chunk's alone
            }
        }
        std::lock_guard lock(merge);
        for (std::size_t x = 0; x + 1 < w; ++x) columnSums[x] += columns[x];
        verticalSeam += seam;
    }, 64);
    long long horizontalSeam = 0;
    const PixelRec* last = p + static_cast<std::size_t>(height - 1) * w;
    for (std::size_t x = 0; x < w; ++x) horizontalSeam += ChannelDistance(p[x], last[x]);

    // Means over the three channels and the pixels along each boundary.
    const double perColumn = 3.0 * height;
    const double perRow = 3.0 * width;
    std::vector<double> columnMeans(columnSums.size());
    for (std::size_t i = 0; i < columnSums.size(); ++i) columnMeans[i] = static_cast<double>(columnSums[i]) / perColumn;
    std::vector<double> rowMeans(rowSums.size());
    for (std::size_t i = 0; i < rowSums.size(); ++i) rowMeans[i] = static_cast<double>(rowSums[i]) / perRow;
    score.Vertical = Ratio(static_cast<double>(verticalSeam) / perColumn, columnMeans);
    score.Horizontal = Ratio(static_cast<double>(horizontalSeam) / perRow, rowMeans);
    return score;
}

}  // namespace kelvane::ops
