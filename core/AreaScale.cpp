#include "core/AreaScale.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Parallel.h"

namespace kelvane {
namespace {

// The source pixels under one shrunk pixel along one axis, with their weights.
struct Span {
    int first = 0;
    int count = 0;
    std::size_t weights = 0;  // index of the first weight in the shared list
    float total = 0;          // sum of the weights: the covered length
};

// Spans of the shrunk pixels [from, from + n) over a source side of `side`.
std::vector<Span> Spans(int from, int n, int side, double scale, std::vector<float>& weights) {
    std::vector<Span> spans(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = (from + i) / scale;
        const double b = std::min((from + i + 1) / scale, static_cast<double>(side));
        Span& s = spans[static_cast<std::size_t>(i)];
        s.first = std::min(static_cast<int>(std::floor(a)), side - 1);
        const int last = std::max(s.first, std::min(static_cast<int>(std::ceil(b)) - 1, side - 1));
        s.count = last - s.first + 1;
        s.weights = weights.size();
        for (int k = s.first; k <= last; ++k) {
            const double w = std::max(0.0, std::min(k + 1.0, b) - std::max(static_cast<double>(k), a));
            weights.push_back(static_cast<float>(w));
            s.total += static_cast<float>(w);
        }
        if (s.total <= 0) {  // a pixel past the source's end: show the last source pixel
            weights.back() = 1;
            s.total = 1;
        }
    }
    return spans;
}

std::uint32_t Level(float sum, float area) {
    const float v = sum / area + 0.5f;
    return v >= 255.0f ? 255u : static_cast<std::uint32_t>(std::max(0.0f, v));
}

}  // namespace

int ScaledSide(int side, double scale) {
    // Rounding noise of the product (1024 * 0.1 stored as 102.40000000000001)
    // must not add a pixel that covers nothing.
    return std::max(1, static_cast<int>(std::ceil(side * scale - 1e-9)));
}

void AreaScale(const ImageView& source, double scale, int left, int top, int width, int height, std::uint32_t* out,
               std::size_t outStride) {
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0 || !(scale > 0)) return;
    scale = std::min(scale, 1.0);
    std::vector<float> columnWeights, rowWeights;
    const std::vector<Span> columns = Spans(left, width, source.width, scale, columnWeights);
    const std::vector<Span> rows = Spans(top, height, source.height, scale, rowWeights);
    const int x0 = columns.front().first;
    const int x1 = columns.back().first + columns.back().count;
    const std::size_t runs = static_cast<std::size_t>(x1 - x0);

    // Each shrunk row first sums its source rows, column by column, then sums
    // across each shrunk pixel's columns: every source pixel is read once (twice
    // where a box edge cuts it), whatever the scale.
    ParallelChunks(
        height,
        [&](long long begin, long long end) {
            std::vector<float> sums(runs * 4);
            for (long long j = begin; j < end; ++j) {
                const Span& row = rows[static_cast<std::size_t>(j)];
                std::fill(sums.begin(), sums.end(), 0.0f);
                for (int k = 0; k < row.count; ++k) {
                    const float w = rowWeights[row.weights + static_cast<std::size_t>(k)];
                    const std::uint32_t* in =
                        source.bits + static_cast<std::size_t>(row.first + k) * source.strideWords + x0;
                    float* s = sums.data();
                    for (std::size_t x = 0; x < runs; ++x, s += 4) {
                        const std::uint32_t p = in[x];
                        s[0] += w * static_cast<float>((p >> 16) & 255u);
                        s[1] += w * static_cast<float>((p >> 8) & 255u);
                        s[2] += w * static_cast<float>(p & 255u);
                    }
                }
                std::uint32_t* o = out + static_cast<std::size_t>(j) * outStride;
                for (int i = 0; i < width; ++i) {
                    const Span& col = columns[static_cast<std::size_t>(i)];
                    float r = 0, g = 0, b = 0;
                    const float* s = sums.data() + static_cast<std::size_t>(col.first - x0) * 4;
                    for (int k = 0; k < col.count; ++k, s += 4) {
                        const float w = columnWeights[col.weights + static_cast<std::size_t>(k)];
                        r += w * s[0];
                        g += w * s[1];
                        b += w * s[2];
                    }
                    const float area = col.total * row.total;
                    o[i] = 0xFF000000u | Level(r, area) << 16 | Level(g, area) << 8 | Level(b, area);
                }
            }
        },
        8);
}

}  // namespace kelvane
