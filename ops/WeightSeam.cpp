#include "ops/WeightSeam.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "ops/OpsCommon.h"

namespace kelvane {

namespace {

// The weight of step k and what the blend divides by. The weight depends on
// k and the divisor only, so one table serves every line of a run.
struct StepWeight {
    double w = 0;    // the stored 32-bit weight k / Divisor + 1
    double den = 0;  // w + 1, exact in double
    double inv = 0;  // 1 / den
};

std::vector<StepWeight> StepWeights(long long maxSteps, float divisor) {
    std::vector<StepWeight> table(static_cast<std::size_t>(maxSteps) + 1);
    for (long long k = 1; k <= maxSteps; ++k) {
        StepWeight& s = table[static_cast<std::size_t>(k)];
        s.w = ops::Store(static_cast<double>(k) / static_cast<double>(divisor) + 1.0);
        s.den = s.w + 1.0;
        s.inv = 1.0 / s.den;
    }
    return table;
}

// round((a w + b) / (w + 1)) half to even. The product with the reciprocal
// is within a few units in the last place of the true quotient, so it picks
// the same whole number unless it lies within 1e-6 of a half; there the exact
// quotient decides, and ties such as 1.5 and 2.5 come out as the division
// gives them.
inline std::int16_t BlendChannel(double own, double other, const StepWeight& s) {
    const double numerator = own * s.w + other;
    double q = numerator * s.inv;
    if (std::fabs(std::fabs(q - ops::RoundEven(q)) - 0.5) < 1e-6) q = numerator / s.den;
    return ops::ToChannel(q);
}

// Each pixel keeps weight w for itself and 1 for its partner; both read
// before either is written (they are one pixel in an odd middle line).
inline void BlendPair(PixelRec& p1, PixelRec& p2, const StepWeight& s) {
    const double r1 = p1.R, g1 = p1.G, b1 = p1.B;
    const double r2 = p2.R, g2 = p2.G, b2 = p2.B;
    p1.R = BlendChannel(r1, r2, s);
    p2.R = BlendChannel(r2, r1, s);
    p1.G = BlendChannel(g1, g2, s);
    p2.G = BlendChannel(g2, g1, s);
    p1.B = BlendChannel(b1, b2, s);
    p2.B = BlendChannel(b2, b1, s);
}

}  // namespace

void ReadWeightSeamParams(const WeightSeamTexts& texts, float texWidth, float texHeight, Parameters& params) {
    params.Flux = ops::Store(TextToNumber(texts.Flux));
    params.Divisor = ops::Store(TextToNumber(texts.Div) / 10.0);
    params.Passes = ops::Store(TextToNumber(texts.Passes));
    // A negative divisor would make the blend extrapolate (and divide by zero
    // where w + 1 meets 0), so it is raised to 0.001 like 0: blends stay
    // averages and channels stay within the values blended.
    if (!(params.Divisor > 0.0f)) params.Divisor = 0.001f;
    params.Reach = ops::BoundedReach(texts.Reach, texWidth, texHeight);
}

void WeightSeam(PixelBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                SeamDirection direction, RandomSource& random, const CaptionFn& caption) {
    const long long width = static_cast<long long>(texWidth);
    const long long height = static_cast<long long>(texHeight);
    const bool usable = width >= 1 && height >= 1 && pixels.size() >= static_cast<std::size_t>(width * height);
    // Parameters that bypassed ReadWeightSeamParams get the same divisor rule.
    const float divisor = params.Divisor > 0.0f ? params.Divisor : 0.001f;
    const std::vector<StepWeight> weights = StepWeights(usable ? std::max(width, height) : 0, divisor);
    const std::string passesText = NumberToText(params.Passes);
    std::vector<long long> columnSteps(usable ? static_cast<std::size_t>(width) : 0);
    PixelRec* px = pixels.data();

    for (double pass = 1; pass <= params.Passes; ++pass) {
        ops::Announce(caption, "Kelvane - Seeming Pass " + NumberToText(ops::Store(pass)) + " of " + passesText);
        if (!usable) continue;

        if (TreatsHorizontal(direction)) {
            // Each column touches only its own pixels, so drawing every
            // column's reach first and then sweeping row pair by row pair
            // keeps each column's step order and gives the same pixels as
            // finishing one column before the next, with row-major access.
            long long deepest = 0;
            for (long long c = 0; c < width; ++c) {
                random.Reseed();
                const float r = random.Next();
                columnSteps[static_cast<std::size_t>(c)] = ops::LineSteps(params.Reach, params.Flux, r, texHeight);
                deepest = std::max(deepest, columnSteps[static_cast<std::size_t>(c)]);
            }
            for (long long k = 1; k <= deepest; ++k) {
                const StepWeight& s = weights[static_cast<std::size_t>(k)];
                PixelRec* nearRow = px + (k - 1) * width;
                PixelRec* farRow = px + (height - k) * width;
                for (long long c = 0; c < width; ++c)
                    if (columnSteps[static_cast<std::size_t>(c)] >= k) BlendPair(nearRow[c], farRow[c], s);
            }
        }

        if (TreatsVertical(direction)) {
            for (long long y = 0; y < height; ++y) {
                random.Reseed();
                const float r = random.Next();
                const long long steps = ops::LineSteps(params.Reach, params.Flux, r, texWidth);
                PixelRec* row = px + y * width;
                for (long long k = 1; k <= steps; ++k)
                    BlendPair(row[k - 1], row[width - k], weights[static_cast<std::size_t>(k)]);
            }
        }
    }
    ops::Announce(caption, kRestCaption);
}

}  // namespace kelvane
