#include "ops/SeamScore.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Parallel.h"

namespace kelvane::ops {

namespace {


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

// The score of a width x height picture. step(i, j) is the sum over the
// colour channels of |pixel i - pixel j| (row-major indices); `channels` is
// how many it sums. The column sums are added chunk by chunk in chunk order,
// so the result never depends on which thread finished first; for integer
// samples every sum is a whole number below 2^53, exact in double.
template <class Step>
SeamScore Score(std::size_t w, std::size_t height, double channels, const Step& step) {
    SeamScore score;
    if (w < 1 || height < 1) return score;
    constexpr long long kRowsPerChunk = 64;
    const auto h = static_cast<long long>(height);
    const std::size_t chunks = static_cast<std::size_t>((h + kRowsPerChunk - 1) / kRowsPerChunk);
    std::vector<std::vector<double>> chunkColumns(chunks);  // step from column x to x + 1
    std::vector<double> chunkSeams(chunks, 0.0);
    std::vector<double> rowSums(height - 1, 0.0);  // step from row y to y + 1
    ParallelChunks(static_cast<long long>(chunks), [&](long long firstChunk, long long endChunk) {
        for (long long c = firstChunk; c < endChunk; ++c) {
            const auto chunk = static_cast<std::size_t>(c);
            std::vector<double> columns(w - 1, 0.0);
            double seam = 0;
            for (long long y = c * kRowsPerChunk; y < std::min(h, (c + 1) * kRowsPerChunk); ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * w;
                for (std::size_t x = 0; x + 1 < w; ++x) columns[x] += step(row + x + 1, row + x);
                seam += step(row, row + w - 1);
                if (y + 1 < h) {
                    double sum = 0;
                    for (std::size_t x = 0; x < w; ++x) sum += step(row + w + x, row + x);
                    rowSums[static_cast<std::size_t>(y)] = sum;  // each row is one chunk's alone
                }
            }
            chunkColumns[chunk] = std::move(columns);
            chunkSeams[chunk] = seam;
        }
    }, 1);
    std::vector<double> columnSums(w - 1, 0.0);
    double verticalSeam = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
        for (std::size_t x = 0; x + 1 < w; ++x) columnSums[x] += chunkColumns[c][x];
        verticalSeam += chunkSeams[c];
    }
    double horizontalSeam = 0;
    const std::size_t last = (height - 1) * w;
    for (std::size_t x = 0; x < w; ++x) horizontalSeam += step(x, last + x);

    // Means over the channels and the pixels along each boundary.
    const double perColumn = channels * static_cast<double>(height);
    const double perRow = channels * static_cast<double>(w);
    for (double& sum : columnSums) sum /= perColumn;
    for (double& sum : rowSums) sum /= perRow;
    score.Vertical = Ratio(verticalSeam / perColumn, columnSums);
    score.Horizontal = Ratio(horizontalSeam / perRow, rowSums);
    return score;
}

}  // namespace

SeamScore ScoreSeams(const PixelBuffer& pixels, int width, int height) {
    if (width < 1 || height < 1 || pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    const PixelRec* p = pixels.data();
    return Score(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 3.0,
                 [p](std::size_t i, std::size_t j) {
                     return static_cast<double>(std::abs(p[i].R - p[j].R) + std::abs(p[i].G - p[j].G) +
                                                std::abs(p[i].B - p[j].B));
                 });
}

SeamScore ScoreSeams(const Image& picture) {
    if (picture.type == ChannelType::Half) return ScoreSeams(Converted(picture, ChannelType::F32));
    const std::size_t n = picture.channels, colour = std::max<std::size_t>(1, picture.ColourChannels());
    auto steps = [&](auto* samples) {
        return Score(picture.width, picture.height, static_cast<double>(colour), [=](std::size_t i, std::size_t j) {
            double sum = 0;
            for (std::size_t c = 0; c < colour; ++c)
                sum += std::fabs(static_cast<double>(samples[i * n + c]) - static_cast<double>(samples[j * n + c]));
            return sum;
        });
    };
    switch (picture.type) {
        case ChannelType::U8: return steps(picture.As<std::uint8_t>().data());
        case ChannelType::U16: return steps(picture.As<std::uint16_t>().data());
        case ChannelType::Half: break;  // widened above
        case ChannelType::F32: return steps(picture.As<float>().data());
    }
    return {};
}

}  // namespace kelvane::ops
