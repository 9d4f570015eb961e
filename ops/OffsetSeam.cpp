#include "ops/OffsetSeam.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "ops/OpsCommon.h"

namespace kelvane {

namespace {

// The ring geometry of one run, each value a stored 32-bit float.
struct Ring {
    float CenterX = 0, CenterY = 0;
    float HalfDiag = 0, InnerRadius = 0, RingWidth = 0;
    float MaxPer = 0;
};

Ring RingOf(float texWidth, float texHeight, const Parameters& params) {
    Ring g;
    g.CenterX = StoreSingle(static_cast<double>(texWidth) / 2.0);
    g.CenterY = StoreSingle(static_cast<double>(texHeight) / 2.0);
    const double cx = g.CenterX, cy = g.CenterY;
    g.HalfDiag = StoreSingle(std::sqrt(cx * cx + cy * cy));
    g.InnerRadius = StoreSingle((1.0 - static_cast<double>(params.DistPer)) * g.HalfDiag);
    g.RingWidth = StoreSingle(static_cast<double>(g.HalfDiag) * params.DistPer);
    g.MaxPer = params.MaxPer;
    return g;
}

// log2 of the channel values 1..255, for the fast power below.
const std::array<double, 256>& Log2Table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int c = 1; c < 256; ++c) t[static_cast<std::size_t>(c)] = std::log2(static_cast<double>(c));
        return t;
    }();
    return table;
}

// A channel raised to the exponent, stored as a 32-bit float and clamped to
// 255, finite for every exponent: an overflowing power saturates and clamps
// to 255, a NaN (only a negative channel can give one) becomes 0, and a
// channel of 0 stays 0 under a negative exponent instead of turning into an
// infinite 255, so black stays black however the ring is darkened.
float PlainPower(int channel, float exponent) {
    if (channel == 1) return 1.0f;                                  // 1 to any power
    if (channel == 0) return exponent == 0.0f ? 1.0f : 0.0f;  // 0^0 = 1
    const double power = std::pow(static_cast<double>(channel), static_cast<double>(exponent));
    if (power != power) return 0.0f;
    const float stored = StoreSingle(power);
    return stored > 255.0f ? 255.0f : stored;
}

// The same value, usually without calling pow. For |e log2 c| < 64,
// 2^(e log2 c) is within 2^-44 of the true power, and pow within half a unit of double precision, so when
// both ends of a 2^-40 band around the estimate round to the same float,
// that float is what pow gives too; otherwise (a few in a hundred thousand)
// pow itself decides.
inline float Power(int channel, float exponent) {
    if (channel < 2 || channel > 255) return PlainPower(channel, exponent);
    const double x = static_cast<double>(exponent) * Log2Table()[static_cast<std::size_t>(channel)];
    if (!(x > -64.0 && x < 64.0)) return PlainPower(channel, exponent);
    const double estimate = std::exp2(x);
    constexpr double band = 0x1p-40;
    const float low = static_cast<float>(estimate * (1.0 - band));
    if (low > 255.0f) return 255.0f;  // the clamp decides, whatever pow's last bits
    const float high = static_cast<float>(estimate * (1.0 + band));
    if (low != high) return PlainPower(channel, exponent);
    return low;
}

struct Bright {
    float R, G, B;
};

// The colour of one pixel as floats, brightened when the pixel lies on or
// outside the inner circle. It depends only on the pixel's own channels and
// its X and Y.
inline Bright Brighten(const PixelRec& p, const Ring& g) {
    Bright out{static_cast<float>(p.R), static_cast<float>(p.G), static_cast<float>(p.B)};
    const double dy = static_cast<double>(g.CenterY) - p.Y;
    const double dx = static_cast<double>(g.CenterX) - p.X;
    const float dist = StoreSingle(std::sqrt(dy * dy + dx * dx));
    if (dist >= g.InnerRadius) {
        float exponent = StoreSingle((static_cast<double>(dist) - g.InnerRadius) / g.RingWidth);
        exponent = StoreSingle(static_cast<double>(exponent) * g.MaxPer + 1.0);
        out.R = Power(p.R, exponent);
        out.G = Power(p.G, exponent);
        out.B = Power(p.B, exponent);
    }
    return out;
}

inline std::int16_t Average(float a, float b) {
    return RoundToInt16((static_cast<double>(a) + static_cast<double>(b)) / 2.0);
}

}  // namespace

void ReadOffsetSeamParams(const OffsetSeamTexts& texts, Parameters& params) {
    params.MaxPer = StoreSingle(TextToNumber(texts.Per) / 100.0);
    params.DistPer = StoreSingle(TextToNumber(texts.MaxDist) / 100.0);
    if (params.DistPer < 0.001f) params.DistPer = 0.001f;
}

bool HasEvenSize(float texWidth, float texHeight) {
    auto even = [](float size) {
        const float half = StoreSingle(static_cast<double>(size) / 2.0);
        return half == StoreSingle(std::floor(static_cast<double>(half)));
    };
    return even(texWidth) && even(texHeight);
}

void OffsetSeam(PixelBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                const CaptionFn& caption) {
    ops::Announce(caption, "Kelvane - Offset Seeming");
    const long long width = static_cast<long long>(texWidth);
    const long long height = static_cast<long long>(texHeight);
    // Odd sizes have no half-shifted partner for every pixel; callers check
    // HasEvenSize first, and anything else leaves the texture alone.
    if (width >= 2 && height >= 2 && HasEvenSize(texWidth, texHeight) &&
        pixels.size() >= static_cast<std::size_t>(width * height)) {
        const Ring ring = RingOf(texWidth, texHeight, params);
        const long long halfWidth = width / 2, halfHeight = height / 2;
        // Each pixel ends as the average of its own brightened colour and
        // that of the pixel half a width and half a height away. The pairing
        // swaps pixels, so both of a pair take the same colour and the work
        // runs in place over the top half, with no working copies.
        for (long long y = 0; y < halfHeight; ++y) {
            PixelRec* top = pixels.data() + y * width;
            PixelRec* bottom = pixels.data() + (y + halfHeight) * width;
            for (long long x = 0; x < width; ++x) {
                PixelRec& p = top[x];
                PixelRec& q = bottom[x < halfWidth ? x + halfWidth : x - halfWidth];
                const Bright a = Brighten(p, ring);
                const Bright b = Brighten(q, ring);
                p.R = q.R = Average(a.R, b.R);
                p.G = q.G = Average(a.G, b.G);
                p.B = q.B = Average(a.B, b.B);
            }
        }
    }
    ops::Announce(caption, kRestCaption);
}

}  // namespace kelvane
