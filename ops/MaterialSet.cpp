#include "ops/MaterialSet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Image.h"
#include "core/Numbers.h"
#include "core/Parallel.h"
#include "ops/OffsetSeam.h"
#include "ops/OpsCommon.h"
#include "ops/Periodize.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"

namespace kelvane::ops {

namespace {

// One call the guide's run made on its random source: a Reseed(), a Next()
// and its number, or a Skip() over `count` lines (one entry for the millions
// of lines a thin texture's seam passes over).
struct Draw {
    enum Kind : std::uint8_t { kReseed, kNext, kSkip } kind = kNext;
    float value = 0;
    std::size_t count = 0;
};

// Passes the guide's calls through and keeps them.
class RecordingRandom : public RandomSource {
public:
    explicit RecordingRandom(RandomSource& source) : source_(source) {}
    void Reseed() override {
        source_.Reseed();
        draws_.push_back({Draw::kReseed, 0, 0});
    }
    float Next() override {
        const float r = source_.Next();
        draws_.push_back({Draw::kNext, r, 0});
        return r;
    }
    void Skip(std::size_t n) override {
        source_.Skip(n);
        draws_.push_back({Draw::kSkip, 0, n});
    }
    const std::vector<Draw>& Draws() const { return draws_; }

private:
    RandomSource& source_;
    std::vector<Draw> draws_;
};

// Gives a companion's run the guide's draws again, call for call. The runs
// take the same path, so the calls come in the same order; anything else is
// a fault here, not in the input.
class ReplayRandom : public RandomSource {
public:
    explicit ReplayRandom(const std::vector<Draw>& draws) : draws_(draws) {}
    void Reseed() override { Take(Draw::kReseed); }
    float Next() override { return Take(Draw::kNext).value; }
    void Skip(std::size_t n) override {
        if (Take(Draw::kSkip).count != n) Left();
    }

private:
    const Draw& Take(Draw::Kind kind) {
        if (at_ >= draws_.size() || draws_[at_].kind != kind) Left();
        return draws_[at_++];
    }
    [[noreturn]] static void Left() { throw std::logic_error("a companion's run left the guide's draws"); }
    const std::vector<Draw>& draws_;
    std::size_t at_ = 0;
};

// Keeps the numbers drawn since the last Clear(): one per line of a sweep.
class LineLog : public RandomSource {
public:
    explicit LineLog(RandomSource& source) : source_(source) {}
    void Reseed() override { source_.Reseed(); }
    float Next() override {
        const float r = source_.Next();
        values_.push_back(r);
        return r;
    }
    // Lines passed over are those no draw changes, so 0 stands for theirs.
    void Skip(std::size_t n) override {
        source_.Skip(n);
        values_.insert(values_.end(), n, 0.0f);
    }
    void Clear() { values_.clear(); }
    const std::vector<float>& Values() const { return values_; }

private:
    RandomSource& source_;
    std::vector<float> values_;
};

// Runs fn(i) for i in [first, count) on up to `threads` threads (0: one per
// core); the calling thread takes `first` (the guide, where it is one of
// them, so its captions come from the caller's thread).
template <class Fn>
void ForEachMap(std::size_t first, std::size_t count, unsigned threads, Fn&& fn) {
    if (first < count) ParallelFor(count - first, threads, [&](std::size_t i) { fn(first + i); });
}

std::string SizeText(std::size_t width, std::size_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

inline double Decode(std::int32_t code, double max) { return 2.0 * code / max - 1.0; }

inline std::int32_t Encode(double n, std::int32_t max) {
    const double code = RoundHalfEven((n + 1.0) * 0.5 * max);
    return static_cast<std::int32_t>(std::clamp(code, 0.0, static_cast<double>(max)));
}

// Unit length, pointing out of the surface, encoded. One square root and one
// division per vector: this runs for every pixel a sweep blends.
void StoreVector(double x, double y, double z, std::int32_t max, std::int32_t& r, std::int32_t& g, std::int32_t& b) {
    if (!(z > 0.0)) z = 0.0;
    const double squared = x * x + y * y + z * z;
    if (!(squared > 0.0)) {
        x = 0.0, y = 0.0, z = 1.0;
    } else {
        const double inverse = 1.0 / std::sqrt(squared);
        x *= inverse, y *= inverse, z *= inverse;
    }
    r = Encode(x, max);
    g = Encode(y, max);
    b = Encode(z, max);
}

inline std::int16_t Stored(std::int32_t code, const ChannelEncoding& e) {
    return static_cast<std::int16_t>(code + e.offset);
}

// The pixels a sweep blended: in each line, the first `steps` from either
// end (all of it once they meet). The horizontal sweep's lines are columns,
// visited row by row so the memory is read in order.
void NormaliseSweep(MaterialMap& map, std::size_t width, std::size_t height, const Parameters& params,
                    bool columns, const std::vector<float>& lineDraws) {
    const std::size_t lines = columns ? width : height;
    const std::size_t across = columns ? height : width;
    if (lineDraws.size() != lines) throw std::logic_error("a sweep drew one number per line");
    std::vector<std::size_t> steps(lines);
    std::size_t deepest = 0;
    for (std::size_t line = 0; line < lines; ++line) {
        steps[line] = static_cast<std::size_t>(
            LineSteps(params.Reach, params.Flux, lineDraws[line], static_cast<float>(across)));
        deepest = std::max(deepest, steps[line]);
    }
    // Position `at` of a line of `n` steps is blended when within n of either end.
    auto blended = [across](std::size_t n, std::size_t at) { return at < n || at + n >= across; };
    PixelRec* px = map.pixels.data();
    if (columns) {
        for (std::size_t y = 0; y < height; ++y) {
            if (!blended(deepest, y)) continue;
            PixelRec* row = px + y * width;
            for (std::size_t x = 0; x < width; ++x)
                if (blended(steps[x], y)) NormalisePixel(row[x], map.encoding);
        }
    } else {
        for (std::size_t y = 0; y < height; ++y) {
            PixelRec* row = px + y * width;
            for (std::size_t x = 0; x < width; ++x) {
                if (!blended(steps[y], x)) {
                    x = width - steps[y] - 1;  // on to the far end (the loop adds one)
                    continue;
                }
                NormalisePixel(row[x], map.encoding);
            }
        }
    }
}

// The weighted seam over one map. Normal maps run sweep by sweep on the same
// source, so the draws come in the guide's order; after each sweep the pixels
// it blended are made unit length again. False when `cancel` stopped it.
bool WeightMap(MaterialMap& map, float texWidth, float texHeight, const Parameters& params, SeamDirection direction,
               RandomSource& random, const CaptionFn& caption, const CancelFlag* cancel) {
    if (map.isFloat)
        return WeightSeam(map.floats, texWidth, texHeight, params, direction, map.precision, random, caption, cancel);
    if (map.kind == MapKind::Colour)
        return WeightSeam(map.pixels, texWidth, texHeight, params, direction, random, caption, cancel);
    const auto width = static_cast<std::size_t>(texWidth);
    const auto height = static_cast<std::size_t>(texHeight);
    Parameters onePass = params;
    onePass.Passes = 1;
    LineLog log(random);
    const std::string passesText = NumberToText(params.Passes);
    for (double pass = 1; pass <= params.Passes; ++pass) {
        Announce(caption, "Kelvane - Seeming Pass " + NumberToText(StoreSingle(pass)) + " of " + passesText);
        if (TreatsHorizontal(direction)) {
            log.Clear();
            if (!WeightSeam(map.pixels, texWidth, texHeight, onePass, SeamDirection::Horizontal, log, {}, cancel))
                return false;
            NormaliseSweep(map, width, height, params, true, log.Values());
        }
        if (TreatsVertical(direction)) {
            log.Clear();
            if (!WeightSeam(map.pixels, texWidth, texHeight, onePass, SeamDirection::Vertical, log, {}, cancel))
                return false;
            NormaliseSweep(map, width, height, params, false, log.Values());
        }
    }
    Announce(caption, kRestCaption);
    return true;
}

// The offset seam's average for maps the single-map operation does not take:
// 16-bit colour maps (brightened on the 8-bit scale) and normal maps (the
// normalised sum of the two vectors, alpha averaged).
void OffsetOwnMap(MaterialMap& map, float texWidth, float texHeight, const Parameters& params) {
    const auto width = static_cast<std::size_t>(texWidth);
    const auto height = static_cast<std::size_t>(texHeight);
    const std::size_t halfWidth = width / 2, halfHeight = height / 2;
    const ChannelEncoding e = map.encoding;
    const double max = e.max;
    const bool normal = map.kind == MapKind::Normal;
    std::vector<float> exponents;
    if (!normal) exponents = OffsetSeamExponents(map.pixels, texWidth, texHeight, params);
    // A channel value brightened as the 8-bit picture's would be.
    const double scale = max / 255.0;
    auto bright = [&](std::int16_t stored, float exponent) -> double {
        const double v = static_cast<double>(stored) - e.offset;
        return std::isnan(exponent) ? v : BrightenedOnByteScale(v, scale, exponent);
    };
    auto average = [&](double a, double b) {
        return static_cast<std::int16_t>(RoundHalfEven((a + b) / 2.0) + e.offset);
    };
    ParallelChunks(static_cast<long long>(halfHeight), [&](long long firstRow, long long endRow) {
        for (auto y = static_cast<std::size_t>(firstRow); y < static_cast<std::size_t>(endRow); ++y) {
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t partner = x < halfWidth ? x + halfWidth : x - halfWidth;
                const std::size_t i = y * width + x, j = (y + halfHeight) * width + partner;
                PixelRec& p = map.pixels[i];
                PixelRec& q = map.pixels[j];
                const std::int16_t alpha = average(p.A - e.offset, q.A - e.offset);
                if (normal) {
                    std::int32_t r, g, b;
                    StoreVector(Decode(p.R - e.offset, max) + Decode(q.R - e.offset, max),
                                Decode(p.G - e.offset, max) + Decode(q.G - e.offset, max),
                                Decode(p.B - e.offset, max) + Decode(q.B - e.offset, max), e.max, r, g, b);
                    p.R = q.R = Stored(r, e);
                    p.G = q.G = Stored(g, e);
                    p.B = q.B = Stored(b, e);
                } else {
                    const float ep = exponents[i], eq = exponents[j];
                    const std::int16_t r = average(bright(p.R, ep), bright(q.R, eq));
                    const std::int16_t g = average(bright(p.G, ep), bright(q.G, eq));
                    const std::int16_t b = average(bright(p.B, ep), bright(q.B, eq));
                    p.R = q.R = r;
                    p.G = q.G = g;
                    p.B = q.B = b;
                }
                p.A = q.A = alpha;
            }
        }
    }, 8);
}

// Periodizes one map through an interleaved copy at its own depth, on the
// threads its worker's share of the cores allows.
template <class T>
void PeriodizeAs(MaterialMap& map, std::size_t width, std::size_t height, ChannelType type, SeamDirection direction,
                 const CaptionFn& caption, const CancelFlag* cancel) {
    const std::size_t channels = map.hasAlpha ? 4 : 3;
    const std::int32_t offset = map.encoding.offset;
    Image picture = Image::Make(width, height, channels, type, map.hasAlpha);
    T* values = picture.As<T>().data();
    for (std::size_t i = 0; i < width * height; ++i) {
        const PixelRec& p = map.pixels[i];
        T* v = &values[i * channels];
        v[0] = static_cast<T>(p.R - offset);
        v[1] = static_cast<T>(p.G - offset);
        v[2] = static_cast<T>(p.B - offset);
        if (channels == 4) v[3] = static_cast<T>(p.A - offset);
    }
    Periodize(picture, direction, 0, caption, cancel);
    values = picture.As<T>().data();
    for (std::size_t i = 0; i < width * height; ++i) {
        PixelRec& p = map.pixels[i];
        const T* v = &values[i * channels];
        p.R = static_cast<std::int16_t>(v[0] + offset);
        p.G = static_cast<std::int16_t>(v[1] + offset);
        p.B = static_cast<std::int16_t>(v[2] + offset);
        if (channels == 4) p.A = static_cast<std::int16_t>(v[3] + offset);
        if (map.kind == MapKind::Normal) NormalisePixel(p, map.encoding);
    }
}

// Periodizes a half or float map through an interleaved float copy.
void PeriodizeFloats(MaterialMap& map, std::size_t width, std::size_t height, SeamDirection direction,
                     const CaptionFn& caption, const CancelFlag* cancel) {
    const std::size_t channels = map.hasAlpha ? 4 : 3;
    Image picture = Image::Make(width, height, channels, ChannelType::F32, map.hasAlpha);
    float* values = picture.As<float>().data();
    for (std::size_t i = 0; i < width * height; ++i) {
        const FloatPixel& p = map.floats[i];
        float* v = &values[i * channels];
        v[0] = p.R, v[1] = p.G, v[2] = p.B;
        if (channels == 4) v[3] = p.A;
    }
    Periodize(picture, direction, 0, caption, cancel);
    const bool half = map.precision == FloatPrecision::Half;
    auto stored = [half](float v) { return half ? RoundToHalf(v) : v; };
    for (std::size_t i = 0; i < width * height; ++i) {
        FloatPixel& p = map.floats[i];
        const float* v = &values[i * channels];
        p.R = stored(v[0]), p.G = stored(v[1]), p.B = stored(v[2]);
        if (channels == 4) p.A = stored(v[3]);
    }
}

// Copies source to target, in order, as the guide's speckle made them.
// Channels only: a record's position stays its own.
template <class Pixel>
void ReplayMoves(Pixel* px, const std::vector<SpeckleMove>& moves) {
    for (const SpeckleMove& move : moves) {
        Pixel& target = px[move.target];
        const Pixel& source = px[move.source];
        target.R = source.R;
        target.G = source.G;
        target.B = source.B;
        target.A = source.A;
    }
}

}  // namespace

std::string CheckMaterial(const MaterialSet& set, float texWidth, float texHeight) {
    if (set.maps.empty()) return "a material needs a guide map";
    const MaterialMap& guide = set.maps.front();
    if (!(texWidth >= 1.0f && texHeight >= 1.0f) || texWidth != std::floor(texWidth) ||
        texHeight != std::floor(texHeight))
        return guide.name + ": no pixels to work on";
    const auto width = static_cast<std::size_t>(texWidth);
    const auto height = static_cast<std::size_t>(texHeight);
    for (std::size_t i = 0; i < set.maps.size(); ++i) {
        const MaterialMap& map = set.maps[i];
        if (map.isFloat && map.kind != MapKind::Colour) return map.name + ": a normal map holds 8 or 16-bit codes";
        if (!map.isFloat && map.encoding != kEncoding8 && map.encoding != kEncoding16)
            return map.name + ": channels of 0.." + std::to_string(map.encoding.max) + " stored from " +
                   std::to_string(map.encoding.offset) + " are neither 8-bit nor 16-bit";
        const std::size_t pixels = map.isFloat ? map.floats.size() : map.pixels.size();
        if (pixels != width * height) {
            if (i == 0) return map.name + ": " + std::to_string(pixels) + " pixels for " + SizeText(width, height);
            return map.name + ": " + std::to_string(pixels) + " pixels, not the " +
                   SizeText(width, height) + " of the guide " + guide.name;
        }
    }
    return {};
}

std::string MaterialWeightSeam(MaterialSet& set, float texWidth, float texHeight, const Parameters& params,
                               SeamDirection direction, RandomSource& random, const CaptionFn& caption,
                               unsigned threads, const CancelFlag* cancel) {
    if (std::string error = CheckMaterial(set, texWidth, texHeight); !error.empty()) return error;
    // Alone, the guide's draws need no keeping.
    if (set.maps.size() == 1) {
        WeightMap(set.maps[0], texWidth, texHeight, params, direction, random, caption, cancel);
        return {};
    }
    RecordingRandom recorder(random);
    if (!WeightMap(set.maps[0], texWidth, texHeight, params, direction, recorder, caption, cancel)) return {};
    ForEachMap(1, set.maps.size(), threads, [&](std::size_t i) {
        ReplayRandom replay(recorder.Draws());
        WeightMap(set.maps[i], texWidth, texHeight, params, direction, replay, {}, cancel);
    });
    return {};
}

std::string MaterialSpeckle(MaterialSet& set, float texWidth, float texHeight, const Parameters& params,
                            SeamDirection direction, RandomSource& random, const CaptionFn& caption,
                            unsigned threads, const CancelFlag* cancel) {
    if (std::string error = CheckMaterial(set, texWidth, texHeight); !error.empty()) return error;
    std::vector<SpeckleMove> moves;
    std::size_t first = 1;  // the first map the moves are replayed over
    MaterialMap& guide = set.maps[0];
    if (!guide.isFloat && guide.encoding == kEncoding8) {
        // Alone, an 8-bit guide's copies need no list (2^25 of them on a thin texture).
        std::vector<SpeckleMove>* list = set.maps.size() > 1 ? &moves : nullptr;
        if (!Speckle(guide.pixels, texWidth, texHeight, params, direction, random, caption, cancel, list)) return {};
    } else {
        // A deeper guide decides on its 8-bit values, where MaxOff means what
        // it means for any picture, and then follows its own decisions.
        PixelBuffer eight(static_cast<std::size_t>(texWidth) * static_cast<std::size_t>(texHeight));
        if (guide.isFloat) {
            auto to8 = [](float v) { return static_cast<std::int16_t>(To8(v)); };
            for (std::size_t i = 0; i < eight.size(); ++i) {
                const FloatPixel& v = guide.floats[i];
                eight[i].R = to8(v.R), eight[i].G = to8(v.G), eight[i].B = to8(v.B), eight[i].A = to8(v.A);
            }
        } else {
            // A 16-bit record holds v - 32768, so v is always 0..65535.
            auto to8 = [&](std::int16_t v) {
                return static_cast<std::int16_t>(To8(static_cast<std::uint16_t>(v - guide.encoding.offset)));
            };
            for (std::size_t i = 0; i < eight.size(); ++i) {
                const PixelRec& v = guide.pixels[i];
                eight[i].R = to8(v.R), eight[i].G = to8(v.G), eight[i].B = to8(v.B), eight[i].A = to8(v.A);
            }
        }
        if (!Speckle(eight, texWidth, texHeight, params, direction, random, caption, cancel, &moves)) return {};
        first = 0;
    }
    // In order: a target may later be the source of another move.
    ForEachMap(first, set.maps.size(), threads, [&](std::size_t i) {
        MaterialMap& map = set.maps[i];
        if (map.isFloat) ReplayMoves(map.floats.data(), moves);
        else ReplayMoves(map.pixels.data(), moves);
    });
    return {};
}

std::string MaterialOffsetSeam(MaterialSet& set, float texWidth, float texHeight, const Parameters& params,
                               const CaptionFn& caption, unsigned threads, const CancelFlag* cancel) {
    if (std::string error = CheckMaterial(set, texWidth, texHeight); !error.empty()) return error;
    if (!HasEvenSize(texWidth, texHeight)) return std::string(kOddSizeMessage);
    auto run = [&](MaterialMap& map, const CaptionFn& announce) {
        if (map.isFloat) return OffsetSeam(map.floats, texWidth, texHeight, params, map.precision, announce, cancel);
        if (map.kind == MapKind::Colour && map.encoding == kEncoding8)
            return OffsetSeam(map.pixels, texWidth, texHeight, params, announce, cancel);
        Announce(announce, "Kelvane - Offset Seeming");
        if (IsCancelled(cancel)) return false;
        OffsetOwnMap(map, texWidth, texHeight, params);
        Announce(announce, kRestCaption);
        return true;
    };
    if (!run(set.maps[0], caption)) return {};
    ForEachMap(1, set.maps.size(), threads, [&](std::size_t i) { run(set.maps[i], {}); });
    return {};
}

std::string MaterialPeriodize(MaterialSet& set, float texWidth, float texHeight, SeamDirection direction,
                              const CaptionFn& caption, unsigned threads, const CancelFlag* cancel) {
    if (std::string error = CheckMaterial(set, texWidth, texHeight); !error.empty()) return error;
    const auto width = static_cast<std::size_t>(texWidth);
    const auto height = static_cast<std::size_t>(texHeight);
    // Nothing is decided here, so the guide runs beside its companions.
    ForEachMap(0, set.maps.size(), threads, [&](std::size_t i) {
        MaterialMap& map = set.maps[i];
        const CaptionFn& announce = i == 0 ? caption : CaptionFn{};
        if (map.isFloat) {
            PeriodizeFloats(map, width, height, direction, announce, cancel);
        } else if (map.encoding == kEncoding16) {
            PeriodizeAs<std::uint16_t>(map, width, height, ChannelType::U16, direction, announce, cancel);
        } else {
            PeriodizeAs<std::uint8_t>(map, width, height, ChannelType::U8, direction, announce, cancel);
        }
    });
    return {};
}

void NormaliseCode(std::int32_t max, std::int32_t& r, std::int32_t& g, std::int32_t& b) {
    const double m = max;
    StoreVector(Decode(r, m), Decode(g, m), Decode(b, m), max, r, g, b);
}

void NormalisePixel(PixelRec& p, const ChannelEncoding& encoding) {
    std::int32_t r = p.R - encoding.offset, g = p.G - encoding.offset, b = p.B - encoding.offset;
    NormaliseCode(encoding.max, r, g, b);
    p.R = Stored(r, encoding);
    p.G = Stored(g, encoding);
    p.B = Stored(b, encoding);
}

double NormalLength(const PixelRec& p, const ChannelEncoding& encoding) {
    const double m = encoding.max;
    const double x = Decode(p.R - encoding.offset, m), y = Decode(p.G - encoding.offset, m),
                 z = Decode(p.B - encoding.offset, m);
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace kelvane::ops
