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
    const bool grey = picture.ColourChannels() < 3, alpha = picture.hasAlpha;
    ParallelChunks(static_cast<long long>(picture.width * picture.height), [&](long long first, long long end) {
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(end); ++i) {
            const T* v = samples + i * channels;
            Pixel& p = pixels[i];
            p.R = value(v[0]);
            p.G = value(grey ? v[0] : v[1]);
            p.B = value(grey ? v[0] : v[2]);
            p.A = alpha ? value(v[channels - 1]) : white;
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

Image PictureOfMap(const MaterialMap& map, std::size_t width, std::size_t height, std::size_t channels,
                   bool hasAlpha, ChannelType type) {
    if (map.isFloat) {
        Image picture = Image::Make(width, height, channels, type, hasAlpha);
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
    auto value = [e](std::int16_t stored) { return std::clamp<std::int32_t>(stored - e.offset, 0, e.max); };
    auto records = [&](auto sample) {
        using T = decltype(sample);
        Image picture =
            Image::Make(width, height, channels, sizeof(T) == 1 ? ChannelType::U8 : ChannelType::U16, hasAlpha);
        Store<PixelRec, T>(map.pixels.data(), picture, [&](std::int16_t v) { return static_cast<T>(value(v)); },
                           [&](std::int16_t r, std::int16_t g, std::int16_t b) {
                               return static_cast<T>(RoundHalfEven((value(r) + value(g) + value(b)) / 3.0));
                           });
        return picture;
    };
    Image picture = e == kEncoding8 ? records(std::uint8_t{}) : records(std::uint16_t{});
    // A half or float normal map worked on at 16 bits goes back to its type.
    return picture.type == type ? picture : Converted(picture, type);
}

namespace {

template <class T>
void SpreadGrey(const Image& grey, Image& colour) {
    const T* from = grey.As<const T>().data();
    T* to = colour.As<T>().data();
    const std::size_t in = grey.channels, out = colour.channels;
    const bool alpha = grey.hasAlpha;
    ParallelChunks(static_cast<long long>(grey.width * grey.height), [&](long long first, long long end) {
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(end); ++i) {
            const T* v = from + i * in;
            T* c = to + i * out;
            c[0] = c[1] = c[2] = v[0];
            if (alpha) c[3] = v[1];
        }
    }, 1 << 14);
}

template <class T>
void MeanOfColour(const Image& colour, Image& grey) {
    const T* from = colour.As<const T>().data();
    T* to = grey.As<T>().data();
    const std::size_t in = colour.channels, out = grey.channels;
    const bool alpha = grey.hasAlpha;
    ParallelChunks(static_cast<long long>(grey.width * grey.height), [&](long long first, long long end) {
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(end); ++i) {
            const T* c = from + i * in;
            T* v = to + i * out;
            v[0] = static_cast<T>(RoundHalfEven((static_cast<double>(c[0]) + c[1] + c[2]) / 3.0));
            if (alpha) v[1] = c[3];
        }
    }, 1 << 14);
}

}  // namespace

Image GreyAsColour(const Image& grey) {
    Image colour = Image::Make(grey.width, grey.height, grey.hasAlpha ? 4 : 3, grey.type, grey.hasAlpha);
    if (grey.type == ChannelType::U8) SpreadGrey<std::uint8_t>(grey, colour);
    else SpreadGrey<std::uint16_t>(grey, colour);
    return colour;
}

Image ColourAsGrey(const Image& colour) {
    Image grey = Image::Make(colour.width, colour.height, colour.hasAlpha ? 2 : 1, colour.type, colour.hasAlpha);
    if (colour.type == ChannelType::U8) MeanOfColour<std::uint8_t>(colour, grey);
    else MeanOfColour<std::uint16_t>(colour, grey);
    return grey;
}

}  // namespace kelvane::ops
