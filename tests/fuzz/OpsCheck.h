#pragma once

// The three operations on small textures with parameter texts of any kind,
// as the fields or the settings file may hold them. Whatever the texts, an
// operation stays inside the buffer, leaves X and Y alone and gives the same
// result for the same draws. Where the weighted seam's and the speckle's
// results are fully specified (no line reaching past the texture; for the
// seam a positive Divisor), they must equal a plain step-by-step version, and
// the seam's blends stay within the range blended; so must the offset seam
// on channels of 0..255.
// Returns "" or a description of the first broken invariant.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/EditorState.h"
#include "core/Numbers.h"
#include "tests/support/Pixels.h"
#include "core/Random.h"
#include "ops/OffsetSeam.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"

namespace kelvane::fuzz {

using test::PixelAt;
using test::Slot;
using namespace kelvane::ops;

namespace detail {

// The weighted seam exactly as its steps read, one pair at a time, 1-based.
inline void PlainWeightSeam(PixelBuffer& px, float width, float height, const Parameters& p, SeamDirection d,
                            RandomSource& random) {
    const double count = static_cast<double>(width) * height;
    auto blend = [&](double i1, double i2, float w) {
        PixelRec& a = px[Slot(i1)];
        PixelRec& b = px[Slot(i2)];
        for (std::int16_t PixelRec::*c : {&PixelRec::R, &PixelRec::G, &PixelRec::B}) {
            const double x = a.*c, y = b.*c;
            a.*c = RoundToInt16((x * w + y) / (static_cast<double>(w) + 1));
            b.*c = RoundToInt16((y * w + x) / (static_cast<double>(w) + 1));
        }
    };
    auto lineReach = [&] {
        random.Reseed();
        const float r = random.Next();
        return StoreSingle(p.Reach + RoundHalfEven(StoreSingle(static_cast<double>(r) * p.Flux)));
    };
    for (float pass = 1; pass <= p.Passes; pass = StoreSingle(pass + 1.0)) {
        if (TreatsHorizontal(d))
            for (double c = 1; c <= width; ++c) {
                const float l = lineReach();
                for (double k = 1; k <= l; ++k)
                    blend((k - 1) * width + c, count - width + c - (k - 1) * width,
                          StoreSingle(k / p.Divisor + 1));
            }
        if (TreatsVertical(d))
            for (double s = 1; s <= count - width + 1; s += width) {
                const float l = lineReach();
                for (double k = 1; k <= l; ++k) blend(s + k - 1, s + width - k, StoreSingle(k / p.Divisor + 1));
            }
    }
}

// The speckle exactly as its steps read, one candidate at a time, 1-based.
inline void PlainSpeckle(PixelBuffer& px, float width, float height, const Parameters& p, SeamDirection d,
                         RandomSource& random) {
    const double count = static_cast<double>(width) * height;
    auto brightness = [](const PixelRec& q) {
        return StoreSingle(static_cast<double>(static_cast<int>(q.R) + q.G + q.B) / 3.0);
    };
    auto speckle = [&](double t, bool limited) {
        PixelRec& target = px[Slot(t)];
        const float tb = brightness(target);
        const double start = RoundHalfEven(StoreSingle((count - 1) * random.Next() + 1));
        double tries = 0;
        for (double c = start; c <= count; ++c) {
            if (c == t) continue;
            if (limited) ++tries;
            const PixelRec& candidate = px[Slot(c)];
            const float cb = brightness(candidate);
            if (StoreSingle(cb - static_cast<double>(p.MaxOff)) < tb && StoreSingle(cb + static_cast<double>(p.MaxOff)) > tb) {
                target.R = candidate.R, target.G = candidate.G, target.B = candidate.B;
                break;
            }
            if (limited && tries == p.MaxTry) break;
        }
    };
    auto lineReach = [&] {
        random.Reseed();
        const float r = random.Next();
        return StoreSingle(p.Reach + RoundHalfEven(StoreSingle(static_cast<double>(r) * p.Flux)));
    };
    if (TreatsHorizontal(d))
        for (double x = 1; x <= width; ++x) {
            const float l = lineReach();
            for (double k = 1; k <= l; ++k) {
                speckle((k - 1) * width + x, true);
                speckle(count - width + x - (k - 1) * width, true);
            }
        }
    if (TreatsVertical(d))
        for (double s = 1; s <= count - width + 1; s += width) {
            const float l = lineReach();
            for (double k = 1; k <= l; ++k) {
                speckle(s + k - 1, false);
                speckle(s + width - k, false);
            }
        }
}

// The offset seam as its steps read: brighten the ring, shift by half the
// size, average; channels of 0..255 (below 0 a fractional power is undefined).
inline void PlainOffsetSeam(PixelBuffer& px, float width, float height, const Parameters& p) {
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const float cx = StoreSingle(width / 2.0), cy = StoreSingle(height / 2.0);
    const float half = StoreSingle(std::sqrt(static_cast<double>(cx) * cx + static_cast<double>(cy) * cy));
    const float inner = StoreSingle((1 - static_cast<double>(p.DistPer)) * half);
    const float ring = StoreSingle(static_cast<double>(half) * p.DistPer);
    std::vector<std::array<float, 3>> bright(px.size()), offset(px.size());
    for (std::size_t i = 0; i < px.size(); ++i) {
        std::array<float, 3>& b = bright[i];
        b = {static_cast<float>(px[i].R), static_cast<float>(px[i].G), static_cast<float>(px[i].B)};
        const double dy = static_cast<double>(cy) - px[i].Y, dx = static_cast<double>(cx) - px[i].X;
        const float dist = StoreSingle(std::sqrt(dy * dy + dx * dx));
        if (!(dist >= inner)) continue;
        float exponent = StoreSingle((static_cast<double>(dist) - inner) / ring);
        exponent = StoreSingle(static_cast<double>(exponent) * p.MaxPer + 1);
        // Black stays black under a negative exponent (not 0^-e = infinity, clamped to white).
        for (float& c : b)
            c = c == 0 ? (exponent == 0 ? 1.0f : 0.0f)
                       : StoreSingle(std::pow(static_cast<double>(c), static_cast<double>(exponent)));
        for (float& c : b)
            if (c > 255) c = 255;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            offset[test::SlotAt(x, y, w)] = bright[test::SlotAt((x + w / 2) % w, (y + h / 2) % h, w)];
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i].R = RoundToInt16((static_cast<double>(bright[i][0]) + offset[i][0]) / 2);
        px[i].G = RoundToInt16((static_cast<double>(bright[i][1]) + offset[i][1]) / 2);
        px[i].B = RoundToInt16((static_cast<double>(bright[i][2]) + offset[i][2]) / 2);
    }
}

inline std::string SameCoordinates(const PixelBuffer& px, int width) {
    const auto w = static_cast<std::size_t>(width);
    for (std::size_t i = 0; i < px.size(); ++i)
        if (px[i].X != static_cast<float>(i % w) || px[i].Y != static_cast<float>(i / w))
            return "record " + std::to_string(i + 1) + " has a changed X or Y";
    return "";
}

inline std::string Channels(const PixelRec& p) {
    return std::to_string(p.R) + "," + std::to_string(p.G) + "," + std::to_string(p.B);
}

inline bool SameChannels(const PixelBuffer& a, const PixelBuffer& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PixelRec& x, const PixelRec& y) { return x.R == y.R && x.G == y.G && x.B == y.B; });
}

}  // namespace detail

// Bytes: operation, seam direction, width - 1, height - 1, a seed byte (its
// top bit asks for channels beyond 0..255, as a run with a negative Divisor
// leaves them), then up to five parameter texts each ended by a line feed,
// then the pixels' channel values (cycled; two bytes each when wide).
inline std::string CheckOperationBytes(std::string_view bytes) {
    if (bytes.size() < 5) return "";
    const int op = static_cast<unsigned char>(bytes[0]) % 3;
    const SeamDirection direction = static_cast<SeamDirection>(static_cast<unsigned char>(bytes[1]) % 3);
    const int width = static_cast<unsigned char>(bytes[2]) % 16 + 1;
    const int height = static_cast<unsigned char>(bytes[3]) % 16 + 1;
    const std::uint64_t seed = static_cast<unsigned char>(bytes[4]) & 0x7f;
    const bool wide = (static_cast<unsigned char>(bytes[4]) & 0x80) != 0;
    std::string_view rest = bytes.substr(5);
    std::string texts[5] = {"32", "8", "4", "8", "4"};
    for (std::string& text : texts) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) break;
        text = std::string(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }

    const float w = static_cast<float>(width), h = static_cast<float>(height);
    PixelBuffer input(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const auto across = static_cast<std::size_t>(width);
    for (std::size_t i = 0; i < input.size(); ++i) {
        auto byte = [&](std::size_t at) { return static_cast<unsigned char>(rest[at % rest.size()]); };
        auto channel = [&](std::size_t j) -> std::int16_t {
            if (rest.empty()) return 0;
            if (!wide) return byte(3 * i + j);
            return static_cast<std::int16_t>(byte(6 * i + 2 * j) | byte(6 * i + 2 * j + 1) << 8);
        };
        input[i] = {channel(0), channel(1), channel(2), static_cast<float>(i % across), static_cast<float>(i / across)};
    }

    Parameters params;
    auto run = [&](PixelBuffer& px) {
        SeededRandom random(seed);
        if (op == 0) WeightSeam(px, w, h, params, direction, random, {});
        if (op == 1) OffsetSeam(px, w, h, params, {});
        if (op == 2) Speckle(px, w, h, params, direction, random, {});
    };
    if (op == 0) ReadWeightSeamParams({texts[0], texts[1], texts[2], texts[3]}, w, h, params);
    if (op == 1) {
        ReadOffsetSeamParams({texts[0], texts[1]}, params);
        if (!HasEvenSize(w, h)) return "";  // the window shows its message instead
    }
    if (op == 2) {
        params.Divisor = StoreSingle(TextToNumber(texts[4]) / 10);
        ReadSpeckleParams({texts[0], texts[1], texts[2], texts[3]}, w, h, params);
    }
    const float all[] = {params.Reach, params.Flux, params.Divisor, params.Passes,
                         params.MaxPer, params.DistPer, params.MaxOff, params.MaxTry};
    for (float v : all)
        if (!std::isfinite(v)) return "a parameter read from the texts is not finite";
    // Only the cost of a run is limited here, not what it may meet.
    if (op == 0 && params.Passes > 16) return "";

    PixelBuffer first = input, second = input;
    run(first);
    run(second);
    if (first.size() != input.size()) return "the buffer changed its size";
    if (std::string broken = detail::SameCoordinates(first, width); !broken.empty()) return broken;
    if (!detail::SameChannels(first, second)) return "two runs with the same draws differ";
    if (op == 1) {
        if (wide) return "";
        PixelBuffer plain = input;
        detail::PlainOffsetSeam(plain, w, h, params);
        for (std::size_t i = 0; i < plain.size(); ++i)
            if (first[i].R != plain[i].R || first[i].G != plain[i].G || first[i].B != plain[i].B)
                return "the offset seam differs from the plain power and average first at record " +
                       std::to_string(i + 1) + ": " + detail::Channels(first[i]) + " instead of " +
                       detail::Channels(plain[i]);
        return "";
    }

    // Lines reaching past the texture are the implementer's choice; short
    // of that both operations are fully defined by their steps and draws.
    const bool withinTexture =
        params.Reach + std::max(0.0, std::ceil(static_cast<double>(params.Flux))) <= std::min(width, height);
    if (op == 2) {
        if (!withinTexture) return "";
        PixelBuffer plain = input;
        SeededRandom random(seed);
        detail::PlainSpeckle(plain, w, h, params, direction, random);
        for (std::size_t i = 0; i < plain.size(); ++i)
            if (first[i].R != plain[i].R || first[i].G != plain[i].G || first[i].B != plain[i].B)
                return "the speckle differs from the candidate-by-candidate search first at record " +
                       std::to_string(i + 1) + ": " + detail::Channels(first[i]) + " instead of " +
                       detail::Channels(plain[i]);
        return "";
    }
    if (!(params.Divisor > 0)) return "";

    std::int16_t least = 32767, most = -32768;
    for (const PixelRec& p : input) {
        least = std::min({least, p.R, p.G, p.B});
        most = std::max({most, p.R, p.G, p.B});
    }
    for (const PixelRec& p : first)
        if (std::min({p.R, p.G, p.B}) < least || std::max({p.R, p.G, p.B}) > most)
            return "a blended channel left the range of the channels blended";

    if (!withinTexture) return "";
    PixelBuffer plain = input;
    SeededRandom random(seed);
    detail::PlainWeightSeam(plain, w, h, params, direction, random);
    if (!detail::SameChannels(first, plain)) {
        for (std::size_t i = 0; i < plain.size(); ++i)
            if (first[i].R != plain[i].R || first[i].G != plain[i].G || first[i].B != plain[i].B)
                return "the weighted seam differs from the step-by-step blend first at record " + std::to_string(i + 1) +
                       ": " + detail::Channels(first[i]) + " instead of " + detail::Channels(plain[i]);
    }
    return "";
}

}  // namespace kelvane::fuzz
