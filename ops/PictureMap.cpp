/*
 * Moves samples between a picture's interleaved channels and the records or float pixels of a
 * material map, and changes a picture's channel count or float width. `MapOfPicture` sends every
 * sample through `Fill`, and `PictureOfMap` brings the pixels back through `Store`; both work by
 * the row-major pixel index, and the integer paths share the map's encoding, whose offset is added
 * on the way in and subtracted on the way out. The four conversions at the end don't use a map:
 * each hands a per-pixel function to `TakenOver`, which builds the new picture while it gives up
 * the old one's memory.
 */
#include "ops/PictureMap.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/Numbers.h"
#include "core/Parallel.h"

namespace kelvane::ops {

namespace {

// The records of a picture of 8 or 16 bits, or the values of a half or float
// one: grey goes into red, green and blue; alpha is white where the picture
// has none. Shared out by pixels, so a texture of one long row is too.
template <class Pixel, class T, class Value>
void Fill(const Image& picture, Pixel* pixels, Value value, decltype(Pixel::A) white) {
    const T* samples = picture.As<const T>().data();
    const std::size_t channels = picture.channels, width = picture.width;
    // Fewer than three colour channels means that `v[0]` is the only colour sample, so `v[1]` may
    // be alpha or the next pixel and must not be read as green.
    const bool grey = picture.ColourChannels() < 3, alpha = picture.hasAlpha;
    ParallelChunks(static_cast<long long>(picture.width * picture.height), [&](long long first, long long end) {
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(end); ++i) {
            const T* v = samples + i * channels;
            Pixel& p = pixels[i];
            p.R = value(v[0]);
            p.G = value(grey ? v[0] : v[1]);
            p.B = value(grey ? v[0] : v[2]);
            // `white` is already in stored form and bypasses `value`, which would apply the
            // encoding's offset a second time.
            p.A = alpha ? value(v[channels - 1]) : white;
            // Records also carry their 0-based position: in a picture 4 wide, pixel 5 gets X = 1
            // and Y = 1.
            if constexpr (std::is_same_v<Pixel, PixelRec>) {
                p.X = static_cast<float>(i % width);
                p.Y = static_cast<float>(i / width);
            }
        }
    }, 1 << 14);
}

// Back into a picture's samples: grey as the mean of red, green and blue
// (exact while they stay equal); `store` turns a channel into a sample and
// `mean` three of them into grey.
template <class Pixel, class T, class StoreFn, class MeanFn>
void Store(const Pixel* pixels, Image& picture, StoreFn store, MeanFn mean) {
    T* samples = picture.As<T>().data();
    const std::size_t channels = picture.channels;
    const bool grey = picture.ColourChannels() < 3, alpha = picture.hasAlpha;
    ParallelChunks(static_cast<long long>(picture.width * picture.height), [&](long long first, long long end) {
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(end); ++i) {
            const Pixel& p = pixels[i];
            T* v = samples + i * channels;
            if (grey) {
                v[0] = mean(p.R, p.G, p.B);
            } else {
                v[0] = store(p.R), v[1] = store(p.G), v[2] = store(p.B);
            }
            if (alpha) v[channels - 1] = store(p.A);
        }
    }, 1 << 14);
}

}  // namespace

MaterialMap MapOfPicture(const Image& picture, std::string name, bool normal) {
    MaterialMap map;
    map.name = std::move(name);
    map.kind = normal ? MapKind::Normal : MapKind::Colour;
    map.hasAlpha = picture.hasAlpha;
    const std::size_t count = picture.width * picture.height;
    // `sample` is passed for its type alone; its value is never read. The offset is added at 32
    // bits because a 16-bit sample can reach 65535, which an int16 can't hold until it is shifted.
    auto records = [&](const ChannelEncoding& e, auto sample) {
        using T = decltype(sample);
        map.encoding = e;
        map.pixels.resize(count);
        Fill<PixelRec, T>(picture, map.pixels.data(),
                          [&](T v) { return static_cast<std::int16_t>(static_cast<std::int32_t>(v) + e.offset); },
                          static_cast<std::int16_t>(e.max + e.offset));
    };
    switch (picture.type) {
        case ChannelType::U8: records(kEncoding8, std::uint8_t{}); break;
        case ChannelType::U16: records(kEncoding16, std::uint16_t{}); break;
        // Half samples are held as 16-bit patterns, so `FromHalf` has to widen them; `precision`
        // keeps a note of where the floats came from.
        case ChannelType::Half:
            map.isFloat = true;
            map.precision = FloatPrecision::Half;
            map.floats.resize(count);
            Fill<FloatPixel, std::uint16_t>(picture, map.floats.data(), [](std::uint16_t v) { return FromHalf(v); },
                                            1.0f);
            break;
        case ChannelType::F32:
            map.isFloat = true;
            map.floats.resize(count);
            Fill<FloatPixel, float>(picture, map.floats.data(), [](float v) { return v; }, 1.0f);
            break;
    }
    return map;
}

// `map.isFloat`, not `type`, chooses the path. A float map needs `type` to be Half or F32, since
// anything but Half is stored as float samples. The map must hold at least width * height pixels,
// because `Store` reads that many without checking.
Image PictureOfMap(const MaterialMap& map, std::size_t width, std::size_t height, std::size_t channels,
                   bool hasAlpha, ChannelType type) {
    if (map.isFloat) {
        Image picture = Image::Make(width, height, channels, type, hasAlpha);
        // Summed in double, three equal floats v give exactly 3v, and the division returns v
        // unchanged.
        auto mean = [](float r, float g, float b) {
            return StoreSingle((static_cast<double>(r) + g + b) / 3.0);
        };
        if (type == ChannelType::Half) {
            Store<FloatPixel, std::uint16_t>(map.floats.data(), picture, [](float v) { return ToHalf(v); },
                                             [&](float r, float g, float b) { return ToHalf(mean(r, g, b)); });
        } else {
            Store<FloatPixel, float>(map.floats.data(), picture, [](float v) { return v; }, mean);
        }
        return picture;
    }
    // Values clamped to 0..max, as the display clamps them.
    const ChannelEncoding e = map.encoding;
    // The offset comes off before the clamp, so the limits are in sample units: at 8 bits, 260
    // becomes 255 and -3 becomes 0.
    auto value = [e](std::int16_t stored) { return std::clamp<std::int32_t>(stored - e.offset, 0, e.max); };
    auto records = [&](auto sample) {
        using T = decltype(sample);
        Image picture =
            Image::Make(width, height, channels, sizeof(T) == 1 ? ChannelType::U8 : ChannelType::U16, hasAlpha);
        Store<PixelRec, T>(map.pixels.data(), picture, [&](std::int16_t v) { return static_cast<T>(value(v)); },
                           [&](std::int16_t r, std::int16_t g, std::int16_t b) {
                               // Each channel is clamped before the mean is taken: 300, 0, 0 at 8
                               // bits gives 255 / 3 = 85, not 100.
                               return static_cast<T>(RoundHalfEven((value(r) + value(g) + value(b)) / 3.0));
                           });
        return picture;
    };
    // The map's own encoding sets the sample width here; `type` matters only for the conversion
    // that may follow.
    Image picture = e == kEncoding8 ? records(std::uint8_t{}) : records(std::uint16_t{});
    // A half or float normal map worked on at 16 bits goes back to its type.
    return picture.type == type ? picture : Converted(picture, type);
}

namespace {

// A picture made from `from` pixel by pixel, convert(from's samples, to's
// samples, i) for pixel i, in strips of about 16 MB of `from`, each strip's
// pages given back once made: the two are never both held whole, and `from`
// is left empty.
template <class From, class To, class Convert>
Image TakenOver(Image& from, std::size_t channels, ChannelType type, bool hasAlpha, Convert convert) {
    // Made before any page of `from` is released, so a failed allocation leaves `from` whole. From
    // the second strip on, `convert` may read only pixel i: the pixels of earlier strips are
    // already given up.
    Image to = Image::Make(from.width, from.height, channels, type, hasAlpha);
    const std::size_t count = from.width * from.height;
    const std::size_t pixelBytes = from.channels * sizeof(From);
    // With four 16-bit channels a pixel takes 8 bytes, so a strip is 2097152 pixels. The minimum
    // of 1 keeps the loop advancing.
    const std::size_t strip = std::max<std::size_t>(1, (std::size_t{16} << 20) / pixelBytes);
    const From* source = from.As<const From>().data();
    To* target = to.As<To>().data();
    for (std::size_t first = 0; first < count; first += strip) {
        const std::size_t end = std::min(count, first + strip);
        // The chunk bounds count from the strip's start, so `first` is added to get the picture's
        // pixel index.
        ParallelChunks(static_cast<long long>(end - first), [&](long long a, long long b) {
            for (std::size_t i = first + static_cast<std::size_t>(a); i < first + static_cast<std::size_t>(b); ++i)
                convert(source, target, i);
        }, 1 << 14);
        // The range starts at the beginning of the data, not of the strip, so a page shared by two
        // strips lies wholly inside it the next time round.
        ReleasePages(from.data.data(), end * pixelBytes);
    }
    from = Image();
    return to;
}

// Expects one grey sample, then alpha if there is one. With alpha, pixel 5 is read from samples 10
// and 11 and written to 20 through 23.
template <class T>
Image SpreadGrey(Image& grey) {
    const std::size_t in = grey.channels, out = grey.hasAlpha ? 4 : 3;
    const bool alpha = grey.hasAlpha;
    return TakenOver<T, T>(grey, out, grey.type, alpha, [=](const T* from, T* to, std::size_t i) {
        const T* v = from + i * in;
        T* c = to + i * out;
        c[0] = c[1] = c[2] = v[0];
        if (alpha) c[3] = v[1];
    });
}

// Expects three colour samples, then alpha if there is one, which is copied and takes no part in
// the mean: 10, 20, 31 gives 61 / 3, stored as 20.
template <class T>
Image MeanOfColour(Image& colour) {
    const std::size_t in = colour.channels, out = colour.hasAlpha ? 2 : 1;
    const bool alpha = colour.hasAlpha;
    return TakenOver<T, T>(colour, out, colour.type, alpha, [=](const T* from, T* to, std::size_t i) {
        const T* c = from + i * in;
        T* v = to + i * out;
        v[0] = static_cast<T>(RoundHalfEven((static_cast<double>(c[0]) + c[1] + c[2]) / 3.0));
        if (alpha) v[1] = c[3];
    });
}

}  // namespace

Image GreyAsColour(Image& grey) {
    return grey.type == ChannelType::U8 ? SpreadGrey<std::uint8_t>(grey) : SpreadGrey<std::uint16_t>(grey);
}

// Any type but U8 is read as 16-bit integers, so half and float pictures must not be passed: the
// mean would be taken of their bit patterns.
Image ColourAsGrey(Image& colour) {
    return colour.type == ChannelType::U8 ? MeanOfColour<std::uint8_t>(colour) : MeanOfColour<std::uint16_t>(colour);
}

// Alpha is widened like the other channels. The channel count is copied into the lambda, so
// `convert` never needs the picture object that `TakenOver` empties.
Image HalfAsFloat(Image& half) {
    const std::size_t channels = half.channels;
    return TakenOver<std::uint16_t, float>(half, channels, ChannelType::F32, half.hasAlpha,
                                           [=](const std::uint16_t* from, float* to, std::size_t i) {
                                               for (std::size_t c = 0; c < channels; ++c)
                                                   to[i * channels + c] = FromHalf(from[i * channels + c]);
                                           });
}

// The same walk in the other direction; each sample shrinks from 4 bytes to 2, so precision a half
// can't hold is lost, and the float original is gone afterwards.
Image FloatAsHalf(Image& wide) {
    const std::size_t channels = wide.channels;
    return TakenOver<float, std::uint16_t>(wide, channels, ChannelType::Half, wide.hasAlpha,
                                           [=](const float* from, std::uint16_t* to, std::size_t i) {
                                               for (std::size_t c = 0; c < channels; ++c)
                                                   to[i * channels + c] = ToHalf(from[i * channels + c]);
                                           });
}

}  // namespace kelvane::ops
