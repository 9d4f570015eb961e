#include "ops/OffsetSeam.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/Image.h"
#include "core/Parallel.h"
#include "ops/OpsCommon.h"

namespace kelvane::ops {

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

// log2 of the channel values 1..255 (0 for 0, which is handled apart).
const std::array<double, 256> kLog2 = [] {
    std::array<double, 256> t{};
    for (int c = 1; c < 256; ++c) t[static_cast<std::size_t>(c)] = std::log2(static_cast<double>(c));
    return t;
}();

// 2^(j / 1024) for j = 0..1023.
const std::array<double, 1024> kExp2 = [] {
    std::array<double, 1024> t{};
    for (int j = 0; j < 1024; ++j) t[static_cast<std::size_t>(j)] = std::exp2(j / 1024.0);
    return t;
}();

// 2^x for |x| < 64 within 2^-49: x = k / 1024 + r with |r| <= 2^-11
// (exactly), 2^(k / 1024) from the table and the scale, 2^r from its series
// to the cube (the rest is below 2^-51). Whole numbers here are below 2^16,
// so they fit the 32 bits vector units convert to.
inline double Exp2(double x) {
    constexpr double kRound = 0x1.8p52;  // adding and removing it rounds to a whole number
    const double k = (x * 1024.0 + kRound) - kRound;
    const double r = x - k / 1024.0;
    const std::int32_t whole = static_cast<std::int32_t>(k);
    const double y = r * 0.69314718055994530942;
    const double series = 1.0 + y * (1.0 + y * (0.5 + y * (1.0 / 6)));
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>((whole >> 10) + 1023) << 52);
    return kExp2[static_cast<std::size_t>(whole & 1023)] * series * scale;
}

// A channel raised to the exponent, stored as a 32-bit float and clamped to
// 255, finite for every exponent: an overflowing power saturates and clamps
// to 255, a NaN (only a negative channel can give one) becomes 0, and a
// channel of 0 stays 0 under a negative exponent instead of turning into an
// infinite 255, so black stays black however the ring is darkened.
float PlainPower(int channel, float exponent) {
    if (channel == 1) return 1.0f;                            // 1 to any power
    if (channel == 0) return exponent == 0.0f ? 1.0f : 0.0f;  // 0^0 = 1
    const double power = std::pow(static_cast<double>(channel), static_cast<double>(exponent));
    if (power != power) return 0.0f;
    const float stored = StoreSingle(power);
    return stored > 255.0f ? 255.0f : stored;
}

// The same value for a channel of 0..255 and |exponent| < 8, usually without
// calling pow. 2^(e log2 c) is then within 2^-45 of the true power, and pow
// within a unit of double precision, so when both ends of a 2^-40 band
// around the estimate round to the same float, that float is what pow gives
// too; otherwise (about one channel in 60000) pow itself decides. Above 255
// the clamp decides whatever the last bits.
constexpr double kBand = 0x1p-40;

// The first step for `count` channels at once: each one's float, or a mark
// (NaN) where pow must decide. Plain arithmetic over arrays, so the compiler
// runs it on vectors; built for wider vectors too where the processor has
// them, with the same operations in the same order, so the same bits.
#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void EstimatedPowers(const std::int32_t* channels, const float* exponents, std::size_t count, float* out) {
    for (std::size_t i = 0; i < count; ++i) {
        const double estimate =
            Exp2(static_cast<double>(exponents[i]) * kLog2[static_cast<std::size_t>(channels[i] & 255)]);
        const float low = static_cast<float>(estimate * (1.0 - kBand));
        const float high = static_cast<float>(estimate * (1.0 + kBand));
        const bool sure = low == high || low > 255.0f;
        out[i] = sure ? std::min(low, 255.0f) : std::numeric_limits<float>::quiet_NaN();
    }
}

inline bool IsByte(int channel) { return static_cast<unsigned>(channel) <= 255u; }

// The exponent of a pixel at column x and row y; `inRing` says whether it
// lies on or outside the inner circle.
inline float RingExponent(const Ring& g, float x, float y, unsigned char& inRing) {
    const double dy = static_cast<double>(g.CenterY) - y;
    const double dx = static_cast<double>(g.CenterX) - x;
    const float dist = StoreSingle(std::sqrt(dy * dy + dx * dx));
    const float exponent = StoreSingle((static_cast<double>(dist) - g.InnerRadius) / g.RingWidth);
    inRing = dist >= g.InnerRadius;
    return StoreSingle(static_cast<double>(exponent) * g.MaxPer + 1.0);
}

// The exponent of every pixel of row y (0 outside the ring), from a record's
// X and Y, or from its slot where records keep no position.
template <class Pixel>
void RowExponents(const Pixel* row, long long width, long long y, const Ring& g, float* exponents,
                  unsigned char* inRing) {
    for (long long x = 0; x < width; ++x) {
        if constexpr (std::is_same_v<Pixel, PixelRec>)
            exponents[x] = RingExponent(g, row[x].X, row[x].Y, inRing[x]);
        else
            exponents[x] = RingExponent(g, static_cast<float>(x), static_cast<float>(y), inRing[x]);
    }
}

// Scratch for one row of BrightenRow.
struct RowScratch {
    explicit RowScratch(std::size_t width)
        : exponents(width), inRing(width), channels(3 * width), channelExponents(3 * width) {}
    std::vector<float> exponents;
    std::vector<unsigned char> inRing;
    std::vector<std::int32_t> channels;
    std::vector<float> channelExponents;
};

// Each pixel's colour as floats, brightened where the pixel lies on or
// outside the inner circle: three floats per pixel. Every channel's power is
// first estimated together (EstimatedPowers); the pixels the estimate does
// not settle (off the ring, beyond 0..255, a large exponent, black, or too
// close to a rounding edge) are then done one by one.
template <class Pixel>
void BrightenRow(const Pixel* row, long long width, long long y, const Ring& g, RowScratch& scratch, float* bright) {
    RowExponents(row, width, y, g, scratch.exponents.data(), scratch.inRing.data());
    const std::size_t n = static_cast<std::size_t>(width);
    for (std::size_t x = 0; x < n; ++x) {
        const Pixel& p = row[x];
        std::int32_t* c = &scratch.channels[3 * x];
        float* e = &scratch.channelExponents[3 * x];
        c[0] = p.R;
        c[1] = p.G;
        c[2] = p.B;
        // A large or NaN exponent is settled by pow below; 0 keeps its estimate harmless.
        const float exponent = scratch.exponents[x];
        e[0] = e[1] = e[2] = std::fabs(exponent) < 8.0f ? exponent : 0.0f;
    }
    EstimatedPowers(scratch.channels.data(), scratch.channelExponents.data(), 3 * n, bright);
    for (std::size_t x = 0; x < n; ++x) {
        const Pixel& p = row[x];
        float* out = bright + 3 * x;
        const float e = scratch.exponents[x];
        if (!scratch.inRing[x]) {
            out[0] = p.R;
            out[1] = p.G;
            out[2] = p.B;
        } else if (std::fabs(e) < 8.0f && IsByte(p.R) && IsByte(p.G) && IsByte(p.B)) {
            const int channels[3] = {p.R, p.G, p.B};
            for (int k = 0; k < 3; ++k) {
                if (channels[k] == 0) out[k] = e == 0.0f ? 1.0f : 0.0f;
                else if (out[k] != out[k]) [[unlikely]] out[k] = PlainPower(channels[k], e);
            }
        } else {
            out[0] = PlainPower(p.R, e);
            out[1] = PlainPower(p.G, e);
            out[2] = PlainPower(p.B, e);
        }
    }
}

inline std::int16_t Average(float a, float b) {
    return RoundToInt16((static_cast<double>(a) + static_cast<double>(b)) / 2.0);
}

}  // namespace

double BrightenedOnByteScale(double value, double scale, float exponent) {
    if (!(value >= 0.0 && value <= 255.0 * scale)) return value;  // beyond black or white already
    if (value == 0.0) return exponent == 0.0f ? scale : 0.0;         // 0^0 = 1; black stays black
    const double power = std::pow(value / scale, static_cast<double>(exponent));
    const double capped = power != power ? 0.0 : std::min(255.0, power);
    return StoreSingle(capped * scale);
}

void ReadOffsetSeamParams(const OffsetSeamTexts& texts, Parameters& params) {
    params.MaxPer = StoreSingle(TextToNumber(texts.MaxPer) / 100.0);
    params.DistPer = StoreSingle(TextToNumber(texts.DistPer) / 100.0);
    if (params.DistPer < 0.001f) params.DistPer = 0.001f;
}

bool HasEvenSize(float texWidth, float texHeight) {
    auto even = [](float size) {
        const float half = StoreSingle(static_cast<double>(size) / 2.0);
        return half == StoreSingle(std::floor(static_cast<double>(half)));
    };
    return even(texWidth) && even(texHeight);
}

std::vector<float> OffsetSeamExponents(const PixelBuffer& pixels, float texWidth, float texHeight,
                                       const Parameters& params) {
    std::vector<float> exponents(pixels.size());
    const long long width = static_cast<long long>(texWidth);
    if (width < 1 || pixels.empty()) return exponents;
    const Ring ring = RingOf(texWidth, texHeight, params);
    std::vector<unsigned char> inRing(static_cast<std::size_t>(width));
    for (std::size_t first = 0; first + static_cast<std::size_t>(width) <= pixels.size();
         first += static_cast<std::size_t>(width)) {
        RowExponents(pixels.data() + first, width, 0, ring, exponents.data() + first, inRing.data());
        for (std::size_t x = 0; x < inRing.size(); ++x)
            if (!inRing[x]) exponents[first + x] = std::numeric_limits<float>::quiet_NaN();
    }
    return exponents;
}

bool OffsetSeam(PixelBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                const CaptionFn& caption, const CancelFlag* cancel) {
    Announce(caption, "Kelvane - Offset Seeming");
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
        // swaps pixels, so both of a pair take the same colour, and the work
        // runs in place, row pair by row pair, with one row's scratch only.
        // Row pairs share nothing, so they are split across the cores.
        std::atomic<bool> stopped = false;
        ParallelChunks(halfHeight, [&](long long firstRow, long long endRow) {
            std::vector<float> topBright(static_cast<std::size_t>(3 * width)), bottomBright(topBright.size());
            RowScratch scratch(static_cast<std::size_t>(width));
            for (long long y = firstRow; y < endRow; ++y) {
                if (IsCancelled(cancel)) {
                    stopped = true;
                    return;
                }
                PixelRec* top = pixels.data() + y * width;
                PixelRec* bottom = pixels.data() + (y + halfHeight) * width;
                BrightenRow(top, width, y, ring, scratch, topBright.data());
                BrightenRow(bottom, width, y + halfHeight, ring, scratch, bottomBright.data());
                for (long long x = 0; x < width; ++x) {
                    const long long partner = x < halfWidth ? x + halfWidth : x - halfWidth;
                    const float* a = &topBright[static_cast<std::size_t>(3 * x)];
                    const float* b = &bottomBright[static_cast<std::size_t>(3 * partner)];
                    PixelRec& p = top[x];
                    PixelRec& q = bottom[partner];
                    // Alpha is averaged with the colour but never brightened.
                    p.A = q.A = Average(p.A, q.A);
                    p.R = q.R = Average(a[0], b[0]);
                    p.G = q.G = Average(a[1], b[1]);
                    p.B = q.B = Average(a[2], b[2]);
                }
            }
        }, 8);
        if (stopped) return false;
    }
    Announce(caption, kRestCaption);
    return true;
}

template <CompactPixel Pixel>
bool OffsetSeam(Pixel* pixels, float texWidth, float texHeight, const Parameters& params, const CaptionFn& caption,
                const CancelFlag* cancel, FloatPrecision precision) {
    using T = SampleOf<Pixel>;
    Announce(caption, "Kelvane - Offset Seeming");
    const long long width = static_cast<long long>(texWidth);
    const long long height = static_cast<long long>(texHeight);
    if (width >= 2 && height >= 2 && HasEvenSize(texWidth, texHeight)) {
        const Ring ring = RingOf(texWidth, texHeight, params);
        const long long halfWidth = width / 2, halfHeight = height / 2;
        // 16 bits: a sample v is brightened as 8 bits would brighten v / 257,
        // and averages round half to even. Float: a value in 0..1 as the 8-bit
        // channel 255 v, and averages are stored as floats (as halves at half
        // precision).
        constexpr double byteScale = std::is_floating_point_v<T> ? 1.0 / 255.0 : 257.0;
        auto bright = [&](T v, long long x, long long y) -> double {
            unsigned char inRing = 0;
            const float e = RingExponent(ring, static_cast<float>(x), static_cast<float>(y), inRing);
            return inRing ? BrightenedOnByteScale(static_cast<double>(v), byteScale, e) : static_cast<double>(v);
        };
        const bool half = precision == FloatPrecision::Half;
        auto average = [half](double a, double b) -> T {
            if constexpr (std::is_floating_point_v<T>) {
                const float mean = StoreSingle((a + b) / 2.0);
                return half ? RoundToHalf(mean) : mean;
            } else {
                return static_cast<T>(RoundHalfEven((a + b) / 2.0));
            }
        };
        // As over the records: row pairs in place, split across the cores.
        std::atomic<bool> stopped = false;
        ParallelChunks(halfHeight, [&](long long firstRow, long long endRow) {
            const std::size_t scratchWidth = sizeof(T) == 1 ? static_cast<std::size_t>(width) : 0;
            std::vector<float> topBright(3 * scratchWidth), bottomBright(topBright.size());
            RowScratch scratch(scratchWidth);
            for (long long y = firstRow; y < endRow; ++y) {
                if (IsCancelled(cancel)) {
                    stopped = true;
                    return;
                }
                Pixel* top = pixels + y * width;
                Pixel* bottom = pixels + (y + halfHeight) * width;
                if constexpr (sizeof(T) == 1) {
                    BrightenRow(top, width, y, ring, scratch, topBright.data());
                    BrightenRow(bottom, width, y + halfHeight, ring, scratch, bottomBright.data());
                }
                for (long long x = 0; x < width; ++x) {
                    const long long partner = x < halfWidth ? x + halfWidth : x - halfWidth;
                    Pixel& p = top[x];
                    Pixel& q = bottom[partner];
                    if constexpr (sizeof(T) == 1) {
                        const float* a = &topBright[static_cast<std::size_t>(3 * x)];
                        const float* b = &bottomBright[static_cast<std::size_t>(3 * partner)];
                        if constexpr (WithAlpha<Pixel>) p.A = q.A = static_cast<T>(Average(p.A, q.A));
                        p.R = q.R = static_cast<T>(Average(a[0], b[0]));
                        p.G = q.G = static_cast<T>(Average(a[1], b[1]));
                        p.B = q.B = static_cast<T>(Average(a[2], b[2]));
                    } else {
                        const long long qy = y + halfHeight;
                        if constexpr (WithAlpha<Pixel>) p.A = q.A = average(p.A, q.A);
                        const T r = average(bright(p.R, x, y), bright(q.R, partner, qy));
                        const T g = average(bright(p.G, x, y), bright(q.G, partner, qy));
                        const T b = average(bright(p.B, x, y), bright(q.B, partner, qy));
                        p.R = q.R = r;
                        p.G = q.G = g;
                        p.B = q.B = b;
                    }
                }
            }
        }, 8);
        if (stopped) return false;
    }
    Announce(caption, kRestCaption);
    return true;
}

#define KELVANE_OFFSET_SEAM(Pixel)                                                                             \
    template bool OffsetSeam(Pixel*, float, float, const Parameters&, const CaptionFn&, const CancelFlag*,     \
                             FloatPrecision);
KELVANE_FOR_EACH_COMPACT_PIXEL(KELVANE_OFFSET_SEAM)
#undef KELVANE_OFFSET_SEAM

bool OffsetSeam(FloatBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                FloatPrecision precision, const CaptionFn& caption, const CancelFlag* cancel) {
    Announce(caption, "Kelvane - Offset Seeming");
    const long long width = static_cast<long long>(texWidth);
    const long long height = static_cast<long long>(texHeight);
    if (width >= 2 && height >= 2 && HasEvenSize(texWidth, texHeight) &&
        pixels.size() >= static_cast<std::size_t>(width * height)) {
        const Ring ring = RingOf(texWidth, texHeight, params);
        const long long halfWidth = width / 2, halfHeight = height / 2;
        const bool half = precision == FloatPrecision::Half;
        auto average = [half](double a, double b) {
            const float mean = StoreSingle((a + b) / 2.0);
            return half ? RoundToHalf(mean) : mean;
        };
        // As the records' offset seam: row pairs in place, split across the cores.
        std::atomic<bool> stopped = false;
        ParallelChunks(halfHeight, [&](long long firstRow, long long endRow) {
            for (long long y = firstRow; y < endRow; ++y) {
                if (IsCancelled(cancel)) {
                    stopped = true;
                    return;
                }
                FloatPixel* top = pixels.data() + y * width;
                FloatPixel* bottom = pixels.data() + (y + halfHeight) * width;
                for (long long x = 0; x < width; ++x) {
                    const long long partner = x < halfWidth ? x + halfWidth : x - halfWidth;
                    FloatPixel& p = top[x];
                    FloatPixel& q = bottom[partner];
                    unsigned char pRing = 0, qRing = 0;
                    const float ep = RingExponent(ring, static_cast<float>(x), static_cast<float>(y), pRing);
                    const float eq = RingExponent(ring, static_cast<float>(partner),
                                                  static_cast<float>(y + halfHeight), qRing);
                    auto bright = [](float v, bool inRing, float e) {
                        return inRing ? BrightenedOnByteScale(v, 1.0 / 255.0, e) : static_cast<double>(v);
                    };
                    const float a = average(p.A, q.A);  // alpha is averaged, never brightened
                    const float r = average(bright(p.R, pRing, ep), bright(q.R, qRing, eq));
                    const float g = average(bright(p.G, pRing, ep), bright(q.G, qRing, eq));
                    const float b = average(bright(p.B, pRing, ep), bright(q.B, qRing, eq));
                    p = q = {r, g, b, a};
                }
            }
        }, 8);
        if (stopped) return false;
    }
    Announce(caption, kRestCaption);
    return true;
}

}  // namespace kelvane::ops
