#include "ops/WeightSeam.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Image.h"
#include "ops/OpsCommon.h"

namespace kelvane::ops {

namespace {

// The weight of step k and what the blend divides by. The weight depends on
// k and the divisor only, so one table serves every line of a run.
struct StepWeight {
    double w = 0;    // the stored 32-bit weight k / Divisor + 1
    double den = 0;  // w + 1, exact in double
    double inv = 0;  // 1 / den
    const std::int16_t* shifts = nullptr;  // see ByteShifts, once built
};

// round((a w + b) / (w + 1)) half to even. The product with the reciprocal
// is within a few units in the last place of the true quotient, so it picks
// the same whole number unless it lies within 1e-6 of a half; there the exact
// quotient decides, and ties such as 1.5 and 2.5 come out as the division
// gives them. With w >= 1 the quotient lies between a and b, so it fits the
// channel and the 2^52 rounding trick.
inline std::int16_t BlendChannel(double own, double other, const StepWeight& s) {
    constexpr double kRound = 0x1.8p52;  // adding and removing it rounds to a whole number
    const double numerator = own * s.w + other;
    const double q = numerator * s.inv;
    double whole = (q + kRound) - kRound;
    if (std::fabs(std::fabs(q - whole) - 0.5) < 1e-6) [[unlikely]]
        whole = RoundHalfEven(numerator / s.den);
    return static_cast<std::int16_t>(whole);
}

// For channels of 0..255 the blend becomes a table look-up. The quotient is
// (a w + b) / (w + 1) = b + (a - b) w / (w + 1). For a weight below 2^24 the
// double quotient is never on the wrong side of a half (the exact value is
// either a half exactly or at least 2^-26 from one), so rounding it equals
// rounding the exact value, which is b plus the rounded shift, except at a
// tie, where the parity of b picks the even neighbour. Entry 2 (d + 255) + p
// holds the shift for a - b = d and b of parity p.
constexpr int kShiftEntries = 2 * 511;

void BuildByteShifts(const StepWeight& s, std::int16_t* shifts) {
    for (int d = -255; d <= 255; ++d) {
        const double q = (d * s.w) / s.den;
        const double below = std::floor(q);
        std::int16_t even, odd;
        if (q - below == 0.5) {  // a tie: b + below + (0 or 1), whichever is even
            const int m = static_cast<int>(below);
            even = static_cast<std::int16_t>(m % 2 == 0 ? m : m + 1);
            odd = static_cast<std::int16_t>(m % 2 != 0 ? m : m + 1);
        } else {
            even = odd = static_cast<std::int16_t>(RoundHalfEven(q));
        }
        shifts[2 * (d + 255)] = even;
        shifts[2 * (d + 255) + 1] = odd;
    }
}

inline bool AllBytes(const PixelRec& p) {
    return (static_cast<unsigned>(p.R) | static_cast<unsigned>(p.G) | static_cast<unsigned>(p.B) |
            static_cast<unsigned>(p.A)) <= 255u;
}

inline std::int16_t Shifted(int own, int other, const std::int16_t* shifts) {
    return static_cast<std::int16_t>(other + shifts[2 * (own - other + 255) + (other & 1)]);
}

// Each pixel keeps weight w for itself and 1 for its partner; both read
// before either is written (they are one pixel in an odd middle line).
inline void BlendPair(PixelRec& p1, PixelRec& p2, const StepWeight& s) {
    const int r1 = p1.R, g1 = p1.G, b1 = p1.B, a1 = p1.A;
    const int r2 = p2.R, g2 = p2.G, b2 = p2.B, a2 = p2.A;
    if (s.shifts && AllBytes(p1) && AllBytes(p2)) {
        p1.R = Shifted(r1, r2, s.shifts);
        p2.R = Shifted(r2, r1, s.shifts);
        p1.G = Shifted(g1, g2, s.shifts);
        p2.G = Shifted(g2, g1, s.shifts);
        p1.B = Shifted(b1, b2, s.shifts);
        p2.B = Shifted(b2, b1, s.shifts);
        p1.A = Shifted(a1, a2, s.shifts);
        p2.A = Shifted(a2, a1, s.shifts);
        return;
    }
    p1.R = BlendChannel(r1, r2, s);
    p2.R = BlendChannel(r2, r1, s);
    p1.G = BlendChannel(g1, g2, s);
    p2.G = BlendChannel(g2, g1, s);
    p1.B = BlendChannel(b1, b2, s);
    p2.B = BlendChannel(b2, b1, s);
    p1.A = BlendChannel(a1, a2, s);
    p2.A = BlendChannel(a2, a1, s);
}

// The same over a picture's own samples, blended as the channel values of a
// map's records (16-bit samples shifted by -32768), so every pair takes the
// same path and gives the same value; a record without alpha counts as
// opaque, white, where the choice of path reads alpha.
template <class Pixel>
inline void BlendSamples(Pixel& p1, Pixel& p2, const StepWeight& s) {
    using T = SampleOf<Pixel>;
    constexpr int offset = sizeof(T) == 1 ? 0 : -32768;
    constexpr int white = (sizeof(T) == 1 ? 255 : 65535) + offset;
    auto byte = [](int v) { return static_cast<unsigned>(v) <= 255u; };
    auto put = [](int v) { return static_cast<T>(v - offset); };
    const int r1 = p1.R + offset, g1 = p1.G + offset, b1 = p1.B + offset;
    const int r2 = p2.R + offset, g2 = p2.G + offset, b2 = p2.B + offset;
    int a1 = white, a2 = white;
    if constexpr (WithAlpha<Pixel>) a1 = p1.A + offset, a2 = p2.A + offset;
    if (s.shifts && byte(r1) && byte(g1) && byte(b1) && byte(a1) && byte(r2) && byte(g2) && byte(b2) && byte(a2)) {
        p1.R = put(Shifted(r1, r2, s.shifts));
        p2.R = put(Shifted(r2, r1, s.shifts));
        p1.G = put(Shifted(g1, g2, s.shifts));
        p2.G = put(Shifted(g2, g1, s.shifts));
        p1.B = put(Shifted(b1, b2, s.shifts));
        p2.B = put(Shifted(b2, b1, s.shifts));
        if constexpr (WithAlpha<Pixel>) {
            p1.A = put(Shifted(a1, a2, s.shifts));
            p2.A = put(Shifted(a2, a1, s.shifts));
        }
        return;
    }
    p1.R = put(BlendChannel(r1, r2, s));
    p2.R = put(BlendChannel(r2, r1, s));
    p1.G = put(BlendChannel(g1, g2, s));
    p2.G = put(BlendChannel(g2, g1, s));
    p1.B = put(BlendChannel(b1, b2, s));
    p2.B = put(BlendChannel(b2, b1, s));
    if constexpr (WithAlpha<Pixel>) {
        p1.A = put(BlendChannel(a1, a2, s));
        p2.A = put(BlendChannel(a2, a1, s));
    }
}

// The weights of one run, built as deeper steps are first needed: a line
// reaches at most Reach + Flux steps, far fewer than the texture's longer
// side on a thin texture, so nothing is sized by the texture.
class StepWeights {
public:
    explicit StepWeights(float divisor) : divisor_(divisor), steps_(1) {}

    // Makes the weights and tables of steps 1..deepest available.
    void Prepare(long long deepest) {
        if (deepest <= built_) return;
        steps_.resize(static_cast<std::size_t>(deepest) + 1);
        shifts_.resize(static_cast<std::size_t>(deepest) * kShiftEntries);
        for (long long k = 1; k <= deepest; ++k) {  // the buffers may have moved
            StepWeight& s = steps_[static_cast<std::size_t>(k)];
            std::int16_t* table = &shifts_[static_cast<std::size_t>(k - 1) * kShiftEntries];
            if (k > built_) {
                s.w = StoreSingle(static_cast<double>(k) / static_cast<double>(divisor_) + 1.0);
                s.den = s.w + 1.0;
                s.inv = 1.0 / s.den;
                if (s.w < 0x1p24) BuildByteShifts(s, table);
            }
            s.shifts = s.w < 0x1p24 ? table : nullptr;
        }
        built_ = deepest;
    }

    const StepWeight& operator[](long long k) const { return steps_[static_cast<std::size_t>(k)]; }

private:
    float divisor_;
    std::vector<StepWeight> steps_;
    std::vector<std::int16_t> shifts_;
    long long built_ = 0;
};

// Lines are drawn and blended this many at a time, so the reaches held stay
// small whatever the texture's length.
constexpr long long kLinesPerBlock = 4096;

}  // namespace

void ReadWeightSeamParams(const WeightSeamTexts& texts, float texWidth, float texHeight, Parameters& params) {
    params.Flux = StoreSingle(TextToNumber(texts.Flux));
    params.Divisor = StoreSingle(TextToNumber(texts.Divisor) / 10.0);
    params.Passes = StoreSingle(TextToNumber(texts.Passes));
    // A negative divisor would make the blend extrapolate (and divide by zero
    // where w + 1 meets 0), so it is raised to 0.001 like 0: blends stay
    // averages and channels stay within the values blended.
    if (!(params.Divisor > 0.0f)) params.Divisor = 0.001f;
    params.Reach = ops::BoundedReach(texts.Reach, texWidth, texHeight);
}

namespace {

// The seam over records of any kind; blend(p1, p2, s) blends one pair.
template <class Pixel, class Blend>
bool RunWeightSeam(Pixel* px, std::size_t size, float texWidth, float texHeight, const Parameters& params,
                   SeamDirection direction, RandomSource& random, const CaptionFn& caption, const CancelFlag* cancel,
                   Blend&& blend) {
    const long long width = static_cast<long long>(texWidth);
    const long long height = static_cast<long long>(texHeight);
    const bool usable = width >= 1 && height >= 1 && size >= static_cast<std::size_t>(width * height);
    // Parameters that bypassed ReadWeightSeamParams get the same divisor rule.
    const float divisor = params.Divisor > 0.0f ? params.Divisor : 0.001f;
    StepWeights weights(divisor);
    const std::string passesText = NumberToText(params.Passes);
    std::vector<long long> steps;
    // The steps of the next `count` lines into `steps`, and their weights
    // ready: the deepest step, or -1 when `cancel` stopped the drawing.
    auto drawBlock = [&](long long count, float across) {
        steps.resize(static_cast<std::size_t>(count));
        const long long deepest = ops::DrawLineSteps(random, params.Reach, params.Flux, across, steps, cancel);
        if (deepest > 0) weights.Prepare(deepest);
        return deepest;
    };

    // The passes p = 1, 2, ... with p <= Passes, counted whole: a double
    // counter stops growing at 2^53 and would never pass a larger Passes.
    const unsigned long long passes = ops::WholeCount(params.Passes);
    for (unsigned long long done = 0; done < passes; ++done) {
        if (IsCancelled(cancel)) return false;
        const double pass = static_cast<double>(done + 1);
        Announce(caption, "Kelvane - Seeming Pass " + NumberToText(StoreSingle(pass)) + " of " + passesText);
        if (!usable) continue;

        if (TreatsHorizontal(direction)) {
            // Each column touches only its own pixels, so drawing a block of
            // columns' reaches first and then sweeping row pair by row pair
            // keeps each column's step order and gives the same pixels as
            // finishing one column before the next, with row-major access.
            for (long long first = 0; first < width; first += kLinesPerBlock) {
                const long long count = std::min(kLinesPerBlock, width - first);
                const long long deepest = drawBlock(count, texHeight);
                if (deepest < 0) return false;
                for (long long k = 1; k <= deepest; ++k) {
                    if (IsCancelled(cancel)) return false;
                    // The middle row of an odd height is its own partner and keeps its value.
                    if (2 * k == height + 1) continue;
                    const StepWeight& s = weights[k];
                    Pixel* nearRow = px + (k - 1) * width + first;
                    Pixel* farRow = px + (height - k) * width + first;
                    for (long long c = 0; c < count; ++c)
                        if (steps[static_cast<std::size_t>(c)] >= k) blend(nearRow[c], farRow[c], s);
                }
            }
        }

        if (TreatsVertical(direction)) {
            // Rows draw nothing between their reaches, so a block of them is
            // drawn first (same order); knowing them lets the loop fetch the
            // rows ahead, whose two short runs each sit on their own memory pages.
            constexpr long long kAhead = 8;
            // The middle column of an odd width is its own partner and keeps its value.
            const long long middle = width % 2 == 1 ? (width + 1) / 2 : 0;
            for (long long first = 0; first < height; first += kLinesPerBlock) {
                const long long count = std::min(kLinesPerBlock, height - first);
                const long long deepest = drawBlock(count, texWidth);
                if (deepest < 0) return false;
                // One column is its own partner in every row: the rows' draws are made, no pixel changes.
                if (width < 2) continue;
                for (long long i = 0; i < count; ++i) {
                    if (IsCancelled(cancel)) return false;
                    if (i + kAhead < count) {
                        const Pixel* ahead = px + (first + i + kAhead) * width;
                        const long long reach = steps[static_cast<std::size_t>(i + kAhead)];
                        for (long long k = 0; k < reach; k += 4) {
                            ops::Prefetch(ahead + k);
                            ops::Prefetch(ahead + width - 1 - k);
                        }
                    }
                    const long long reach = steps[static_cast<std::size_t>(i)];
                    Pixel* row = px + (first + i) * width;
                    for (long long k = 1; k <= reach; ++k)
                        if (k != middle) blend(row[k - 1], row[width - k], weights[k]);
                }
            }
        }
    }
    Announce(caption, kRestCaption);
    return true;
}

}  // namespace

bool WeightSeam(PixelBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                SeamDirection direction, RandomSource& random, const CaptionFn& caption,
                const CancelFlag* cancel) {
    return RunWeightSeam(pixels.data(), pixels.size(), texWidth, texHeight, params, direction, random, caption,
                         cancel, [](PixelRec& p1, PixelRec& p2, const StepWeight& s) { BlendPair(p1, p2, s); });
}

template <CompactPixel Pixel>
bool WeightSeam(Pixel* pixels, float texWidth, float texHeight, const Parameters& params, SeamDirection direction,
                RandomSource& random, const CaptionFn& caption, const CancelFlag* cancel, FloatPrecision precision) {
    const std::size_t count = static_cast<std::size_t>(texWidth) * static_cast<std::size_t>(texHeight);
    if constexpr (std::is_floating_point_v<SampleOf<Pixel>>) {
        const bool half = precision == FloatPrecision::Half;
        auto value = [half](double own, double other, const StepWeight& s) {
            const float blended = StoreSingle((own * s.w + other) / s.den);
            return half ? RoundToHalf(blended) : blended;
        };
        return RunWeightSeam(pixels, count, texWidth, texHeight, params, direction, random, caption, cancel,
                             [&](Pixel& p1, Pixel& p2, const StepWeight& s) {
                                 const Pixel a = p1, b = p2;
                                 p1.R = value(a.R, b.R, s), p2.R = value(b.R, a.R, s);
                                 p1.G = value(a.G, b.G, s), p2.G = value(b.G, a.G, s);
                                 p1.B = value(a.B, b.B, s), p2.B = value(b.B, a.B, s);
                                 if constexpr (WithAlpha<Pixel>) p1.A = value(a.A, b.A, s), p2.A = value(b.A, a.A, s);
                             });
    } else {
        return RunWeightSeam(pixels, count, texWidth, texHeight, params, direction, random, caption, cancel,
                             [](Pixel& p1, Pixel& p2, const StepWeight& s) { BlendSamples(p1, p2, s); });
    }
}

#define KELVANE_WEIGHT_SEAM(Pixel)                                                                       \
    template bool WeightSeam(Pixel*, float, float, const Parameters&, SeamDirection, RandomSource&,      \
                             const CaptionFn&, const CancelFlag*, FloatPrecision);
KELVANE_FOR_EACH_COMPACT_PIXEL(KELVANE_WEIGHT_SEAM)
#undef KELVANE_WEIGHT_SEAM

bool WeightSeam(FloatBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                SeamDirection direction, FloatPrecision precision, RandomSource& random, const CaptionFn& caption,
                const CancelFlag* cancel) {
    const bool half = precision == FloatPrecision::Half;
    auto value = [half](double own, double other, const StepWeight& s) {
        const float blended = StoreSingle((own * s.w + other) / s.den);
        return half ? RoundToHalf(blended) : blended;
    };
    return RunWeightSeam(pixels.data(), pixels.size(), texWidth, texHeight, params, direction, random, caption,
                         cancel, [&](FloatPixel& p1, FloatPixel& p2, const StepWeight& s) {
                             const FloatPixel a = p1, b = p2;
                             p1 = {value(a.R, b.R, s), value(a.G, b.G, s), value(a.B, b.B, s), value(a.A, b.A, s)};
                             p2 = {value(b.R, a.R, s), value(b.G, a.G, s), value(b.B, a.B, s), value(b.A, a.A, s)};
                         });
}

}  // namespace kelvane::ops
