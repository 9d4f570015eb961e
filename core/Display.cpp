#include "core/Display.h"

#include <algorithm>
#include <cmath>

#include "core/Parallel.h"

namespace kelvane {
namespace {

// One source pixel of a view pixel's area along one axis, with the length of
// it the area covers.
struct Tap {
    int index = 0;
    float weight = 0;
};

// The taps of view pixels [from, from + n) along an axis of `tiles` tiles of
// `side` texture pixels, read from a copy whose pixel m stands for texture
// pixels [m * factor, (m + 1) * factor) of each tile (cut at the tile's edge).
struct Axis {
    std::vector<std::size_t> first;  // view pixel i's taps: taps[first[i] .. first[i + 1])
    std::vector<float> total;        // and the length they cover
    std::vector<Tap> taps;
    int lowest = 0;  // the copy's pixels any tap reads
    int highest = 0;
};

Axis MakeAxis(int from, int n, int tiles, int side, int factor, double scale) {
    Axis axis;
    const int cells = (side + factor - 1) / factor;
    const double end = static_cast<double>(tiles) * side;
    axis.first.reserve(static_cast<std::size_t>(n) + 1);
    axis.lowest = cells - 1;
    for (int i = 0; i < n; ++i) {
        const std::size_t start = axis.taps.size();
        axis.first.push_back(start);
        const double a = (from + i) / scale;
        const double b = std::min((from + i + 1) / scale, end);
        float total = 0;
        // Walks [a, b) cell by cell; the subtraction of the whole tiles before
        // x is exact, so at factor 1 the weights are AreaScale's to the bit.
        for (double x = a; x < b;) {
            const double tileStart = std::floor(x / side) * side;
            const int m = std::min(static_cast<int>((x - tileStart) / factor), cells - 1);
            const double cellEnd = tileStart + std::min(static_cast<double>(m + 1) * factor, static_cast<double>(side));
            const double segment = std::min(b, cellEnd);
            if (segment <= x) break;
            const auto w = static_cast<float>(segment - x);
            axis.taps.push_back({m, w});
            total += w;
            x = segment;
        }
        if (total <= 0) {  // a view pixel past the display's end shows its last pixel
            axis.taps.resize(start);
            axis.taps.push_back({cells - 1, 1.0f});
            total = 1;
        }
        axis.total.push_back(total);
        for (std::size_t k = start; k < axis.taps.size(); ++k) {
            axis.lowest = std::min(axis.lowest, axis.taps[k].index);
            axis.highest = std::max(axis.highest, axis.taps[k].index);
        }
    }
    axis.first.push_back(axis.taps.size());
    return axis;
}

// A straight-alpha word as colour times alpha and 255 - alpha. Opaque words
// keep their levels as they are.
inline void Premultiply(std::uint32_t w, float* s) {
    const std::uint32_t a = w >> 24;
    const auto r = static_cast<float>((w >> 16) & 255u), g = static_cast<float>((w >> 8) & 255u),
               b = static_cast<float>(w & 255u);
    if (a == 255u) {
        s[0] = r, s[1] = g, s[2] = b, s[3] = 0;
        return;
    }
    const float f = static_cast<float>(a) / 255.0f;
    s[0] = r * f, s[1] = g * f, s[2] = b * f, s[3] = static_cast<float>(255u - a);
}

inline void Unpack(std::uint32_t w, float* s) {
    s[0] = static_cast<float>((w >> 16) & 255u);
    s[1] = static_cast<float>((w >> 8) & 255u);
    s[2] = static_cast<float>(w & 255u);
    s[3] = static_cast<float>(w >> 24);
}

inline std::uint32_t Byte(float v) { return v >= 255.0f ? 255u : static_cast<std::uint32_t>(std::max(0.0f, v)); }

inline std::uint32_t Pack(const float* mean) {
    return Byte(mean[3] + 0.5f) << 24 | Byte(mean[0] + 0.5f) << 16 | Byte(mean[1] + 0.5f) << 8 | Byte(mean[2] + 0.5f);
}

// A straight-alpha word over the checkerboard colour `under`.
inline std::uint32_t Over(std::uint32_t w, std::uint32_t under) {
    const std::uint32_t a = w >> 24;
    if (a == 255u) return w;
    auto mix = [&](int shift) {
        const std::uint32_t c = (w >> shift) & 255u, k = (under >> shift) & 255u;
        return ((c * a + k * (255u - a) + 127u) / 255u) << shift;
    };
    return 0xFF000000u | mix(16) | mix(8) | mix(0);
}

// Adds a row's columns to the opaque sums (red and blue in one word's halves,
// green in another), or sets them from it when it is the block's first, and
// gives the AND of its words, whose top byte is 255 when all are opaque.
// Plain loops the compiler runs on vectors, built for wider ones too where
// the processor has them: a large texture's display reads every pixel after
// each change.
#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
std::uint32_t AddOpaqueColumns(const std::uint32_t* __restrict in, std::size_t n, bool first,
                               std::uint32_t* __restrict redBlue, std::uint32_t* __restrict green) {
    std::uint32_t all = 0xFFFFFFFFu;
    if (first) {
        for (std::size_t x = 0; x < n; ++x) all &= in[x], redBlue[x] = in[x] & 0x00FF00FFu, green[x] = (in[x] >> 8) & 255u;
    } else {
        for (std::size_t x = 0; x < n; ++x) all &= in[x], redBlue[x] += in[x] & 0x00FF00FFu, green[x] += (in[x] >> 8) & 255u;
    }
    return all;
}

// The first `whole` quarter pixels of four opaque rows' sums, each the mean
// of its 16 pixels: (255 s + 2040) / 4080 is (s + 8) / 16.
#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void OpaqueBlocks(const std::uint32_t* __restrict redBlue, const std::uint32_t* __restrict green, int whole,
                  std::uint32_t* __restrict out) {
    for (int x = 0; x < whole; ++x) {
        const std::size_t c = static_cast<std::size_t>(x) * 4;
        const std::uint32_t rb = redBlue[c] + redBlue[c + 1] + redBlue[c + 2] + redBlue[c + 3];
        const std::uint32_t g = green[c] + green[c + 1] + green[c + 2] + green[c + 3];
        out[x] = ((rb >> 16) + 8u) / 16u << 16 | (g + 8u) / 16u << 8 | ((rb & 0xFFFFu) + 8u) / 16u;
    }
}

}  // namespace

void TiledDisplay::Rebuild(const DisplaySource* source) {
    // The copies of a texture of the same quarter size are made again in the
    // memory they have: an operation's result needs no fresh pages.
    const bool sameSize = source && !levels_.empty() && levels_.front().width == (source->Width() + 3) / 4 &&
                          levels_.front().height == (source->Height() + 3) / 4;
    if (!sameSize) levels_.clear();
    source_ = source;
    levelsMade_ = quarterMade_ = false;
}

void TiledDisplay::SizeLevels() const {
    if (!levels_.empty()) return;
    // The quarter, then halves of the last until one is a few hundred pixels a side.
    const int w = source_->Width(), h = source_->Height();
    levels_.push_back({4, (w + 3) / 4, (h + 3) / 4, {}});
    while (std::max(levels_.back().width, levels_.back().height) > 256) {
        const Level& fine = levels_.back();
        levels_.push_back({fine.factor * 2, (fine.width + 1) / 2, (fine.height + 1) / 2, {}});
    }
}

void TiledDisplay::MakeLevels(bool withQuarter) const {
    levelsMade_ = true;
    quarterMade_ = withQuarter;
    const int w = source_->Width(), h = source_->Height();
    SizeLevels();
    // The quarter is the largest copy by far (a sixteenth of the texture's
    // pixels): unless a view reads it, its rows live only in the band being
    // made, and neither its memory nor its trip to memory is paid.
    for (std::size_t l = withQuarter ? 0 : 1; l < levels_.size(); ++l)
        levels_[l].words.resize(static_cast<std::size_t>(levels_[l].width) * static_cast<std::size_t>(levels_[l].height));
    const Level& quarter = levels_.front();

    // One pass over the texture in bands of the coarsest copy's rows: a band's
    // rows of every copy come from its own texture rows, so each thread makes
    // them while the finer rows they halve are still in its cache.
    const int band = levels_.back().factor;
    const auto bands = static_cast<std::size_t>((h + band - 1) / band);
    const int quarterPer = band / 4;
    const auto quarterWidth = static_cast<std::size_t>(quarter.width);
    struct Scratch {
        std::vector<std::uint32_t> rows, sums, quarter;
    };
    std::vector<Scratch> scratch(std::min<std::size_t>(bands, ParallelThreads()));
    ParallelFor(bands, static_cast<unsigned>(scratch.size()), [&](std::size_t b, std::size_t worker) {
        Scratch& own = scratch[worker];
        if (own.rows.empty()) {
            own.rows.resize(static_cast<std::size_t>(w) * 4), own.sums.resize(static_cast<std::size_t>(w) * 4);
            if (!withQuarter) own.quarter.resize(static_cast<std::size_t>(quarterPer) * quarterWidth);
        }
        // Quarter row y, in the copy or in the band's own rows.
        const int quarterFirst = static_cast<int>(b) * quarterPer;
        auto quarterRow = [&](int y) {
            return withQuarter ? levels_.front().words.data() + static_cast<std::size_t>(y) * quarterWidth
                               : own.quarter.data() + static_cast<std::size_t>(y - quarterFirst) * quarterWidth;
        };
        for (std::size_t l = 0; l < levels_.size(); ++l) {
            const int per = band / levels_[l].factor;
            const int first = static_cast<int>(b) * per, last = std::min(levels_[l].height, first + per);
            for (int y = first; y < last; ++y) {
                if (l == 0)
                    QuarterRow(y, own.rows, own.sums, quarterRow(y));
                else if (l == 1)
                    HalveRow(levels_[0], quarterRow(2 * y), levels_[1], y);
                else
                    HalveRow(levels_[l - 1],
                             levels_[l - 1].words.data() + static_cast<std::size_t>(2 * y) * static_cast<std::size_t>(levels_[l - 1].width),
                             levels_[l], y);
            }
        }
    });
}

void TiledDisplay::QuarterRow(int y, std::vector<std::uint32_t>& rows, std::vector<std::uint32_t>& sums,
                              std::uint32_t* out) const {
    // Each pixel the mean of its block, in integers (colour times alpha, and
    // 255 - alpha): first each column's sums over the block's rows, then each
    // block's columns.
    const int w = source_->Width(), h = source_->Height();
    const auto n = static_cast<std::size_t>(w);
    const Level& quarter = levels_.front();
    const int y0 = y * 4, y1 = std::min(h, y0 + 4);
    const int whole = y1 - y0 == 4 ? w / 4 : 0;  // blocks of all 16 pixels

    // Opaque rows, as textures mostly are: colour times 255 is 255 times the
    // colour's sum, so the columns add red and blue in one word's halves and
    // green in another's (16 levels of 255 fit in 16 bits). Whether the rows
    // are opaque is known only once they are summed; the rare ones that are
    // not are summed again below, with their alpha.
    std::uint32_t* __restrict redBlue = sums.data();
    std::uint32_t* __restrict greens = redBlue + n;
    std::uint32_t opaque = 0xFF000000u;
    for (int sy = y0; sy < y1; ++sy) {
        std::uint32_t* row = rows.data() + static_cast<std::size_t>(sy - y0) * n;
        source_->Row(sy, std::span<std::uint32_t>(row, n));
        opaque &= AddOpaqueColumns(row, n, sy == y0, redBlue, greens);
    }
    if (opaque == 0xFF000000u) {
        OpaqueBlocks(redBlue, greens, whole, out);
        for (int x = whole; x < quarter.width; ++x) {
            const auto c0 = static_cast<std::size_t>(x) * 4, c1 = std::min(n, c0 + 4);
            std::uint32_t rb = 0, g = 0;
            for (std::size_t c = c0; c < c1; ++c) rb += redBlue[c], g += greens[c];
            const std::uint32_t r = rb >> 16, b = rb & 0xFFFFu;
            const std::uint32_t colour = 255u * static_cast<std::uint32_t>((c1 - c0) * static_cast<std::size_t>(y1 - y0));
            out[x] = (255u * r + colour / 2) / colour << 16 | (255u * g + colour / 2) / colour << 8 |
                     (255u * b + colour / 2) / colour;
        }
        return;
    }

    // Restricted, as the planes and the rows never overlap, so the sums go
    // several columns at a time.
    std::uint32_t* __restrict red = sums.data();
    std::uint32_t* __restrict green = red + n;
    std::uint32_t* __restrict blue = green + n;
    std::uint32_t* __restrict clear = blue + n;
    for (std::size_t x = 0; x < n; ++x) red[x] = green[x] = blue[x] = clear[x] = 0;
    for (int r = 0; r < y1 - y0; ++r) {
        const std::uint32_t* __restrict in = rows.data() + static_cast<std::size_t>(r) * n;
        for (std::size_t x = 0; x < n; ++x) {
            const std::uint32_t p = in[x], a = p >> 24;
            red[x] += ((p >> 16) & 255u) * a, green[x] += ((p >> 8) & 255u) * a, blue[x] += (p & 255u) * a;
            clear[x] += 255u - a;
        }
    }
    for (int x = 0; x < whole; ++x) {  // divisors the compiler knows
        const auto c = static_cast<std::size_t>(x) * 4;
        auto block = [&](const std::uint32_t* plane) { return plane[c] + plane[c + 1] + plane[c + 2] + plane[c + 3]; };
        out[x] = (block(clear) + 8u) / 16u << 24 | (block(red) + 2040u) / 4080u << 16 |
                 (block(green) + 2040u) / 4080u << 8 | (block(blue) + 2040u) / 4080u;
    }
    for (int x = whole; x < quarter.width; ++x) {
        const auto c0 = static_cast<std::size_t>(x) * 4, c1 = std::min(n, c0 + 4);
        std::uint32_t s[4] = {0, 0, 0, 0};
        for (std::size_t c = c0; c < c1; ++c) s[0] += red[c], s[1] += green[c], s[2] += blue[c], s[3] += clear[c];
        const auto count = static_cast<std::uint32_t>((c1 - c0) * static_cast<std::size_t>(y1 - y0));
        const std::uint32_t colour = 255u * count;
        out[x] = (s[3] + count / 2) / count << 24 | (s[0] + colour / 2) / colour << 16 |
                 (s[1] + colour / 2) / colour << 8 | (s[2] + colour / 2) / colour;
    }
}

void TiledDisplay::HalveRow(const Level& fine, const std::uint32_t* top, Level& coarse, int y) const {
    // Each fine pixel weighted by the texture area it stands for.
    const int w = source_->Width(), h = source_->Height();
    auto cover = [&](int cell, int side) {
        return static_cast<float>(std::min(side, (cell + 1) * fine.factor) - cell * fine.factor);
    };
    std::uint32_t* out = coarse.words.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(coarse.width);
    // Where all four fine pixels stand for whole blocks their weights are one
    // power of two, so the float mean is exactly the four levels' sum over 4
    // and, rounded, (sum + 2) / 4: done on every byte of the words at once.
    const int whole = (y * 2 + 2) * fine.factor <= h ? w / (fine.factor * 2) : 0;
    const std::uint32_t* bottom = top + fine.width;
    for (int x = 0; x < whole; ++x) {
        const std::uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
        constexpr std::uint32_t kEven = 0x00FF00FFu, kHalf = 0x00020002u;
        const std::uint32_t even = (a & kEven) + (b & kEven) + (c & kEven) + (d & kEven) + kHalf;
        const std::uint32_t odd = (a >> 8 & kEven) + (b >> 8 & kEven) + (c >> 8 & kEven) + (d >> 8 & kEven) + kHalf;
        out[x] = (even >> 2 & kEven) | (odd >> 2 & kEven) << 8;
    }
    for (int x = whole; x < coarse.width; ++x) {
        float sum[4] = {0, 0, 0, 0}, area = 0;
        for (int fy = y * 2; fy < std::min(fine.height, y * 2 + 2); ++fy)
            for (int fx = x * 2; fx < std::min(fine.width, x * 2 + 2); ++fx) {
                const float weight = cover(fx, w) * cover(fy, h);
                float p[4];
                Unpack(top[static_cast<std::size_t>(fy - y * 2) * static_cast<std::size_t>(fine.width) +
                           static_cast<std::size_t>(fx)],
                       p);
                for (int c = 0; c < 4; ++c) sum[c] += weight * p[c];
                area += weight;
            }
        const float mean[4] = {sum[0] / area, sum[1] / area, sum[2] / area, sum[3] / area};
        out[x] = Pack(mean);
    }
}

std::size_t TiledDisplay::Bytes() const {
    std::size_t bytes = 0;
    for (const Level& l : levels_) bytes += l.words.capacity() * sizeof(std::uint32_t);
    return bytes;
}

const TiledDisplay::Level* TiledDisplay::LevelFor(int tiles, double scale) const {
    // Null is the texture itself.
    const long long w = source_->Width(), h = source_->Height();
    const bool exact = tiles * w * h <= kExactReads && tiles * std::max(w, h) <= kExactSide;
    if (exact || 4 * scale > 1.0) return nullptr;
    SizeLevels();
    const Level* chosen = &levels_.front();
    for (const Level& l : levels_)
        if (2 * l.factor * scale <= 1.0) chosen = &l;
    const bool quarter = chosen == &levels_.front();
    if (!levelsMade_ || (quarter && !quarterMade_)) MakeLevels(quarter);
    return chosen;
}

void TiledDisplay::Draw(int tiles, double scale, int left, int top, int width, int height, std::uint32_t* out,
                        std::size_t outStride) const {
    if (!source_ || width <= 0 || height <= 0 || tiles <= 0 || !(scale > 0)) return;
    if (source_->Width() <= 0 || source_->Height() <= 0) return;
    if (scale >= 1.0)
        DrawNearest(tiles, scale, left, top, width, height, out, outStride);
    else
        DrawAveraged(LevelFor(tiles, scale), tiles, scale, left, top, width, height, out, outStride);
}

void TiledDisplay::DrawNearest(int tiles, double scale, int left, int top, int width, int height,
                               std::uint32_t* out, std::size_t outStride) const {
    const int w = source_->Width(), h = source_->Height();
    auto texel = [&](int view, int side) {
        const auto d = static_cast<long long>(std::floor((view + 0.5) / scale));
        return static_cast<int>(std::clamp(d, 0ll, static_cast<long long>(tiles) * side - 1) % side);
    };
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) columns[static_cast<std::size_t>(i)] = texel(left + i, w);
    ParallelChunks(height, [&](long long begin, long long end) {
        std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
        int have = -1;
        for (long long j = begin; j < end; ++j) {
            const int vy = top + static_cast<int>(j);
            const int ty = texel(vy, h);
            if (ty != have) source_->Row(ty, row), have = ty;
            std::uint32_t* o = out + static_cast<std::size_t>(j) * outStride;
            for (int i = 0; i < width; ++i)
                o[i] = Over(row[static_cast<std::size_t>(columns[static_cast<std::size_t>(i)])], CheckerAt(left + i, vy));
        }
    }, 16);
}

void TiledDisplay::DrawAveraged(const Level* level, int tiles, double scale, int left, int top, int width,
                                int height, std::uint32_t* out, std::size_t outStride) const {
    const int w = source_->Width(), h = source_->Height();
    const int factor = level ? level->factor : 1;
    const Axis columns = MakeAxis(left, width, tiles, w, factor, scale);
    const Axis rows = MakeAxis(top, height, tiles, h, factor, scale);
    const int x0 = columns.lowest;
    const auto runs = static_cast<std::size_t>(columns.highest - x0 + 1);

    // Each view row first sums its source rows, column by column, then sums
    // across each view pixel's columns, as AreaScale does. The rows go out
    // kRowsEach at a time to whichever thread is free, so a thread the
    // system holds back on a busy machine delays no more than its piece.
    constexpr long long kRowsEach = 16;
    const auto pieces = static_cast<std::size_t>((height + kRowsEach - 1) / kRowsEach);
    ParallelFor(pieces, 0, [&](std::size_t piece) {
        const long long begin = static_cast<long long>(piece) * kRowsEach;
        const long long end = std::min<long long>(height, begin + kRowsEach);
        std::vector<float> sums(runs * 4);
        std::vector<std::uint32_t> row(level ? 0 : static_cast<std::size_t>(w));
        int have = -1;
        for (long long j = begin; j < end; ++j) {
            std::fill(sums.begin(), sums.end(), 0.0f);
            const auto jj = static_cast<std::size_t>(j);
            for (std::size_t k = rows.first[jj]; k < rows.first[jj + 1]; ++k) {
                const Tap tap = rows.taps[k];
                float* s = sums.data();
                if (level) {
                    const std::uint32_t* in = level->words.data() +
                                              static_cast<std::size_t>(tap.index) * static_cast<std::size_t>(level->width) +
                                              static_cast<std::size_t>(x0);
                    for (std::size_t x = 0; x < runs; ++x, s += 4) {
                        float p[4];
                        Unpack(in[x], p);
                        s[0] += tap.weight * p[0], s[1] += tap.weight * p[1], s[2] += tap.weight * p[2],
                            s[3] += tap.weight * p[3];
                    }
                } else {
                    if (tap.index != have) source_->Row(tap.index, row), have = tap.index;
                    const std::uint32_t* in = row.data() + x0;
                    for (std::size_t x = 0; x < runs; ++x, s += 4) {
                        float p[4];
                        Premultiply(in[x], p);
                        s[0] += tap.weight * p[0], s[1] += tap.weight * p[1], s[2] += tap.weight * p[2],
                            s[3] += tap.weight * p[3];
                    }
                }
            }
            std::uint32_t* o = out + jj * outStride;
            const int vy = top + static_cast<int>(j);
            for (int i = 0; i < width; ++i) {
                const auto ii = static_cast<std::size_t>(i);
                float r = 0, g = 0, b = 0, t = 0;
                for (std::size_t k = columns.first[ii]; k < columns.first[ii + 1]; ++k) {
                    const Tap tap = columns.taps[k];
                    const float* s = sums.data() + static_cast<std::size_t>(tap.index - x0) * 4;
                    r += tap.weight * s[0];
                    g += tap.weight * s[1];
                    b += tap.weight * s[2];
                    t += tap.weight * s[3];
                }
                const float area = columns.total[ii] * rows.total[jj];
                // What shows through, 0 where the texture is opaque, lights the checkerboard.
                const float through = t / area / 255.0f;
                const std::uint32_t under = CheckerAt(left + i, vy);
                auto channel = [&](float sum, int shift) {
                    return Byte(sum / area + through * static_cast<float>((under >> shift) & 255u) + 0.5f) << shift;
                };
                o[i] = 0xFF000000u | channel(r, 16) | channel(g, 8) | channel(b, 0);
            }
        }
    });
}

void DrawTile(const DisplaySource& source, Surface& tile) {
    const int w = source.Width(), h = source.Height();
    tile.ResizeForOverwrite(w, h);
    // The surface's memory comes on first access: once, here, not from every thread.
    std::uint32_t* bits = tile.Bits();
    ParallelChunks(h, [&](long long begin, long long end) {
        for (long long y = begin; y < end; ++y)
            source.Row(static_cast<int>(y), std::span<std::uint32_t>(bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(w),
                                                                     static_cast<std::size_t>(w)));
    }, 64);
}

}  // namespace kelvane
