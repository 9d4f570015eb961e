#pragma once

// Straightforward versions of the three operations, one pixel or pair at a
// time with the pixels numbered from 1 as the operations' rules number them
// (ops/OpsCommon.h): one loop per step, the offset seam
// with its two working arrays, the speckle's candidate loop one candidate at
// a time. They take channels of any value, not only 0..255. The unit tests
// and the fuzz checks compare the fast versions with these: the same pixels
// for the same draws.

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF  // each product is rounded on its own, as in ops/
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/Pixels.h"
#include "core/EditorState.h"
#include "core/Image.h"
#include "core/Numbers.h"
#include "core/Random.h"

namespace kelvane::test {
using namespace kelvane::ops;

struct Rgb {
    int R, G, B;
    bool operator==(const Rgb&) const = default;
};

inline Rgb ColourOf(const PixelRec& p) { return {p.R, p.G, p.B}; }

// A buffer from row-major colours, with X and Y set.
inline PixelBuffer ColourBuffer(int width, int height, const std::vector<Rgb>& colours) {
    PixelBuffer buffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int i = 0; i < width * height; ++i) {
        PixelRec& p = buffer[static_cast<std::size_t>(i)];
        const Rgb& c = colours[static_cast<std::size_t>(i)];
        p.R = static_cast<std::int16_t>(c.R);
        p.G = static_cast<std::int16_t>(c.G);
        p.B = static_cast<std::int16_t>(c.B);
        p.X = static_cast<float>(i % width);
        p.Y = static_cast<float>(i / width);
    }
    return buffer;
}

// Channels drawn uniformly from [lo, hi].
inline PixelBuffer RandomBuffer(int width, int height, std::uint32_t seed, int lo = 0, int hi = 255) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> channel(lo, hi);
    std::vector<Rgb> colours(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (Rgb& c : colours) c = {channel(engine), channel(engine), channel(engine)};
    return ColourBuffer(width, height, colours);
}

// Each row one grey level, dark at the top.
inline PixelBuffer RowGradient(int width, int height) {
    std::vector<Rgb> colours(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int i = 0; i < width * height; ++i) {
        const int v = (i / width) * 256 / height;
        colours[static_cast<std::size_t>(i)] = {v, v, v};
    }
    return ColourBuffer(width, height, colours);
}

inline std::vector<float> RandomDraws(std::size_t count, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<float> draws(count);
    for (float& d : draws) d = UnitFloat((static_cast<std::uint64_t>(engine()) << 32) | engine());
    return draws;
}

inline bool SameColours(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(ColourOf(a[i]) == ColourOf(b[i]))) return false;
    return true;
}

// Every named quantity below is computed in double precision and stored as
// a 32-bit float (StoreSingle: saturating, NaN to 0) before the next step
// uses it; whole numbers round half to even. Indices count from 1.

// L for a column or a row, capped at the size across the seam.
inline float ReferenceLineReach(const Parameters& p, float r, float across) {
    const float fluctuation = StoreSingle(static_cast<double>(r) * p.Flux);
    const float lineReach = StoreSingle(p.Reach + RoundHalfEven(fluctuation));
    return std::min(lineReach, across);
}

inline void ReferenceBlend(PixelRec& p1, PixelRec& p2, float w) {
    auto blend = [w](std::int16_t& c1, std::int16_t& c2) {
        const double a = c1, b = c2;
        c1 = RoundToInt16((a * w + b) / (static_cast<double>(w) + 1));
        c2 = RoundToInt16((b * w + a) / (static_cast<double>(w) + 1));
    };
    blend(p1.R, p2.R);
    blend(p1.G, p2.G);
    blend(p1.B, p2.B);
}

// The weighted seam's walk: every pass, line and step from the edge in the
// order the seam takes them, each as the slots of the two pixels it pairs
// and their weight, pair(i1, i2, w).
template <class Pair>
void ReferenceWeightSeamWalk(float texWidth, float texHeight, const Parameters& p, SeamDirection direction,
                             RandomSource& random, Pair&& pair) {
    const float texCount = StoreSingle(static_cast<double>(texWidth) * texHeight);
    for (float pass = 1; pass <= p.Passes; pass = StoreSingle(pass + 1.0)) {
        if (TreatsHorizontal(direction)) {
            for (float c = 1; c <= texWidth; ++c) {
                random.Reseed();
                const float lineReach = ReferenceLineReach(p, random.Next(), texHeight);
                for (float k = 1; k <= lineReach; ++k) {
                    const float w = StoreSingle(k / static_cast<double>(p.Divisor) + 1);
                    const double i1 = (k - 1.0) * texWidth + c;
                    const double i2 = static_cast<double>(texCount) - texWidth + c - (k - 1.0) * texWidth;
                    pair(Slot(i1), Slot(i2), w);
                }
            }
        }
        if (TreatsVertical(direction)) {
            for (double s = 1; s <= static_cast<double>(texCount) - texWidth + 1; s += texWidth) {
                random.Reseed();
                const float lineReach = ReferenceLineReach(p, random.Next(), texWidth);
                for (float k = 1; k <= lineReach; ++k) {
                    const float w = StoreSingle(k / static_cast<double>(p.Divisor) + 1);
                    pair(Slot(s + k - 1), Slot(s + texWidth - k), w);
                }
            }
        }
    }
}

inline void ReferenceWeightSeam(PixelBuffer& px, float texWidth, float texHeight, const Parameters& p,
                                SeamDirection direction, RandomSource& random) {
    ReferenceWeightSeamWalk(texWidth, texHeight, p, direction, random,
                            [&](std::size_t i1, std::size_t i2, float w) { ReferenceBlend(px[i1], px[i2], w); });
}

struct FloatColor {
    float R = 0, G = 0, B = 0;
};

// A channel of any value to the power, with the clamp to 255: an overflowing
// power saturates and clamps, NaN (a negative channel to a fractional power,
// or a NaN exponent) gives 0, and 0 to a negative power stays 0.
inline float ReferencePower(float channel, float exponent) {
    if (channel == 0.0f && exponent < 0.0f) return 0.0f;
    const float stored = StoreSingle(std::pow(static_cast<double>(channel), static_cast<double>(exponent)));
    return stored > 255 ? 255 : stored;
}

// The offset seam with both working arrays: BrightBuf holds each colour,
// brightened on and outside the inner circle; OffsetBuf holds BrightBuf
// shifted by half the width and half the height (even sizes); each pixel
// ends as the average of the two.
inline void ReferenceOffsetSeam(PixelBuffer& px, float texWidth, float texHeight, const Parameters& p) {
    const float texCount = StoreSingle(static_cast<double>(texWidth) * texHeight);
    const std::size_t n = static_cast<std::size_t>(texCount);
    std::vector<FloatColor> brightBuf(n + 1), offsetBuf(n + 1);  // 1-based

    const float centerX = StoreSingle(texWidth / 2.0);
    const float centerY = StoreSingle(texHeight / 2.0);
    const float halfDiag =
        StoreSingle(std::sqrt(static_cast<double>(centerX) * centerX + static_cast<double>(centerY) * centerY));
    const float innerRadius = StoreSingle((1 - static_cast<double>(p.DistPer)) * halfDiag);
    const float ringWidth = StoreSingle(static_cast<double>(halfDiag) * p.DistPer);

    for (std::size_t i = 1; i <= n; ++i) {
        const PixelRec& pix = px[i - 1];
        FloatColor& b = brightBuf[i];
        b = {static_cast<float>(pix.R), static_cast<float>(pix.G), static_cast<float>(pix.B)};
        const double dy = static_cast<double>(centerY) - pix.Y, dx = static_cast<double>(centerX) - pix.X;
        const float dist = StoreSingle(std::sqrt(dy * dy + dx * dx));
        if (dist >= innerRadius) {
            float exponent = StoreSingle((static_cast<double>(dist) - innerRadius) / ringWidth);
            exponent = StoreSingle(static_cast<double>(exponent) * p.MaxPer + 1);
            b.R = ReferencePower(b.R, exponent);
            b.G = ReferencePower(b.G, exponent);
            b.B = ReferencePower(b.B, exponent);
        }
    }

    const double w = texWidth, half = std::floor(texCount / 2.0);
    for (double s = 1; s <= half; s += w) {
        for (double k = 1; k <= std::floor(w / 2); ++k) {
            const double pp = s - 1 + k, q = std::floor(texCount / 2.0 + pp + w / 2);
            offsetBuf[static_cast<std::size_t>(q)] = brightBuf[static_cast<std::size_t>(pp)];
            offsetBuf[static_cast<std::size_t>(pp)] = brightBuf[static_cast<std::size_t>(q)];
        }
        for (double k = std::floor(w / 2) + 1; k <= w; ++k) {
            const double pp = s - 1 + k, q = std::floor(texCount / 2.0 + pp - w / 2);
            offsetBuf[static_cast<std::size_t>(q)] = brightBuf[static_cast<std::size_t>(pp)];
            offsetBuf[static_cast<std::size_t>(pp)] = brightBuf[static_cast<std::size_t>(q)];
        }
    }

    for (std::size_t i = 1; i <= n; ++i) {
        PixelRec& pix = px[i - 1];
        pix.R = RoundToInt16((static_cast<double>(brightBuf[i].R) + offsetBuf[i].R) / 2);
        pix.G = RoundToInt16((static_cast<double>(brightBuf[i].G) + offsetBuf[i].G) / 2);
        pix.B = RoundToInt16((static_cast<double>(brightBuf[i].B) + offsetBuf[i].B) / 2);
    }
}

inline float ReferenceBrightness(const PixelRec& p) {
    return StoreSingle(static_cast<double>(p.R + p.G + p.B) / 3.0);
}

// Speckling one target, the candidate loop as written.
inline void ReferenceSpeckleTarget(PixelBuffer& px, float texCount, double t, bool tryLimit, const Parameters& p,
                                   RandomSource& random) {
    const float targetBright = ReferenceBrightness(px[Slot(t)]);
    const float r = random.Next();
    const double start = RoundHalfEven(StoreSingle((texCount - 1.0) * r + 1));
    float tries = 0;
    for (double c = start; c <= texCount; ++c) {
        if (c == t) continue;
        if (tryLimit) ++tries;
        const float cb = ReferenceBrightness(px[Slot(c)]);
        const float low = StoreSingle(static_cast<double>(cb) - p.MaxOff);
        const float high = StoreSingle(static_cast<double>(cb) + p.MaxOff);
        if (low < targetBright && high > targetBright) {
            PixelRec& target = px[Slot(t)];
            target.R = px[Slot(c)].R;
            target.G = px[Slot(c)].G;
            target.B = px[Slot(c)].B;
            break;
        }
        if (tryLimit && tries == p.MaxTry) break;
    }
}

inline void ReferenceSpeckle(PixelBuffer& px, float texWidth, float texHeight, const Parameters& p,
                             SeamDirection direction, RandomSource& random) {
    const float texCount = StoreSingle(static_cast<double>(texWidth) * texHeight);
    if (TreatsHorizontal(direction)) {
        for (float x = 1; x <= texWidth; ++x) {
            random.Reseed();
            const float lineReach = ReferenceLineReach(p, random.Next(), texHeight);
            for (float k = 1; k <= lineReach; ++k) {
                ReferenceSpeckleTarget(px, texCount, (k - 1.0) * texWidth + x, true, p, random);
                ReferenceSpeckleTarget(px, texCount, static_cast<double>(texCount) - texWidth + x - (k - 1.0) * texWidth,
                                       true, p, random);
            }
        }
    }
    if (TreatsVertical(direction)) {
        for (double s = 1; s <= static_cast<double>(texCount) - texWidth + 1; s += texWidth) {
            random.Reseed();
            const float lineReach = ReferenceLineReach(p, random.Next(), texWidth);
            for (float k = 1; k <= lineReach; ++k) {
                ReferenceSpeckleTarget(px, texCount, s + k - 1, false, p, random);
                ReferenceSpeckleTarget(px, texCount, s + texWidth - k, false, p, random);
            }
        }
    }
}

// ---- half and float textures ----
// The same loops over FloatBuffer: each blend and average stored as a 32-bit
// float, then as the nearest half for a half texture; nothing clamped.

inline float ReferenceStored(double value, FloatPrecision precision) {
    const float single = StoreSingle(value);
    return precision == FloatPrecision::Half ? RoundToHalf(single) : single;
}

inline void ReferenceWeightSeam(FloatBuffer& px, float texWidth, float texHeight, const Parameters& p,
                                SeamDirection direction, FloatPrecision precision, RandomSource& random) {
    auto blendPair = [&](FloatPixel& p1, FloatPixel& p2, float w) {
        auto blend = [&](float& c1, float& c2) {
            const double a = c1, b = c2;
            c1 = ReferenceStored((a * w + b) / (static_cast<double>(w) + 1), precision);
            c2 = ReferenceStored((b * w + a) / (static_cast<double>(w) + 1), precision);
        };
        blend(p1.R, p2.R);
        blend(p1.G, p2.G);
        blend(p1.B, p2.B);
        blend(p1.A, p2.A);
    };
    ReferenceWeightSeamWalk(texWidth, texHeight, p, direction, random, [&](std::size_t i1, std::size_t i2, float w) {
        if (i1 != i2) blendPair(px[i1], px[i2], w);
    });
}

// A value of 0..1 brightened as the 8-bit channel 255 v: (255 v)^e / 255,
// the power at most 255; values beyond 0..1 unchanged.
inline double ReferenceFloatPower(float value, float exponent) {
    if (!(value >= 0.0f && value <= 1.0f)) return value;
    if (value == 0.0f) return exponent == 0.0f ? 1.0 / 255.0 : 0.0;
    const double power = std::pow(value * 255.0, static_cast<double>(exponent));
    return StoreSingle((power != power ? 0.0 : std::min(255.0, power)) / 255.0);
}

// The offset seam over FloatBuffer, positions from the slots; alpha averaged.
inline void ReferenceOffsetSeam(FloatBuffer& px, float texWidth, float texHeight, const Parameters& p,
                                FloatPrecision precision) {
    const auto w = static_cast<std::size_t>(texWidth), h = static_cast<std::size_t>(texHeight);
    const float centerX = StoreSingle(texWidth / 2.0);
    const float centerY = StoreSingle(texHeight / 2.0);
    const float halfDiag =
        StoreSingle(std::sqrt(static_cast<double>(centerX) * centerX + static_cast<double>(centerY) * centerY));
    const float innerRadius = StoreSingle((1 - static_cast<double>(p.DistPer)) * halfDiag);
    const float ringWidth = StoreSingle(static_cast<double>(halfDiag) * p.DistPer);
    std::vector<std::array<double, 4>> bright(w * h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const FloatPixel& pix = px[y * w + x];
            std::array<double, 4>& b = bright[y * w + x];
            b = {pix.R, pix.G, pix.B, pix.A};
            const double dy = static_cast<double>(centerY) - static_cast<double>(y);
            const double dx = static_cast<double>(centerX) - static_cast<double>(x);
            const float dist = StoreSingle(std::sqrt(dy * dy + dx * dx));
            if (dist >= innerRadius) {
                float exponent = StoreSingle((static_cast<double>(dist) - innerRadius) / ringWidth);
                exponent = StoreSingle(static_cast<double>(exponent) * p.MaxPer + 1);
                b = {ReferenceFloatPower(pix.R, exponent), ReferenceFloatPower(pix.G, exponent),
                     ReferenceFloatPower(pix.B, exponent), pix.A};
            }
        }
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::array<double, 4>& a = bright[y * w + x];
            const std::array<double, 4>& b = bright[((y + h / 2) % h) * w + (x + w / 2) % w];
            px[y * w + x] = {ReferenceStored((a[0] + b[0]) / 2, precision), ReferenceStored((a[1] + b[1]) / 2, precision),
                             ReferenceStored((a[2] + b[2]) / 2, precision), ReferenceStored((a[3] + b[3]) / 2, precision)};
        }
}

// Collects the captions an operation announces.
struct CaptionLog {
    std::vector<std::string> seen;
    CaptionFn Fn() {
        return [this](std::string_view text) { seen.emplace_back(text); };
    }
};

}  // namespace kelvane::test
