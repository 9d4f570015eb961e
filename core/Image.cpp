/*
 * Makes, copies, reads and converts pictures held as raw bytes, whose sample type is a run-time
 * field. That field picks the typed view of the bytes in each read, so it must always agree with
 * what was stored. Conversions visit samples one by one, passing through float unless both ends
 * are integers, and carry alpha like any other channel. The strip walker copies a few rows at a
 * time into a small picture of the source's type and puts that through the same conversion, so
 * whole and piecewise results agree.
 */
#include "core/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace kelvane {

std::size_t BytesPerChannel(ChannelType type) {
    switch (type) {
        case ChannelType::U8: return 1;
        case ChannelType::U16:
        case ChannelType::Half: return 2;
        // Float leaves the switch for the return below it, so the function ends in a return
        // whatever the value.
        case ChannelType::F32: break;
    }
    return 4;
}

const char* ChannelTypeName(ChannelType type) {
    switch (type) {
        case ChannelType::U8: return "8-bit";
        case ChannelType::U16: return "16-bit";
        case ChannelType::Half: return "half";
        case ChannelType::F32: break;
    }
    return "float";
}

Image Image::Make(std::size_t width, std::size_t height, std::size_t channels, ChannelType type, bool hasAlpha) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.type = type;
    image.hasAlpha = hasAlpha;
    image.data.resize(width * height * channels * BytesPerChannel(type));
    return image;
}

void CopyPicture(const Image& from, Image& to) {
    // Only the byte count decides reuse, not the shape: a 4 x 2 and a 2 x 4 picture of the same
    // format share a buffer size, and the fields set at the end give the bytes their new meaning.
    if (to.data.size() != from.data.size()) {
        ZeroedBuffer<std::byte> bytes(from.data.size());
        to.data.swap(bytes);
    }
    if (!from.data.empty()) std::memcpy(to.data.data(), from.data.data(), from.data.size());
    to.width = from.width;
    to.height = from.height;
    to.channels = from.channels;
    to.type = from.type;
    to.hasAlpha = from.hasAlpha;
}

float Image::Value(std::size_t x, std::size_t y, std::size_t channel) const {
    // Example: in an RGB picture 4 wide, channel 1 of pixel (2, 1) is sample (1 * 4 + 2) * 3 + 1 =
    // 19.
    const std::size_t i = (y * width + x) * channels + channel;
    switch (type) {
        case ChannelType::U8: return static_cast<float>(As<std::uint8_t>()[i]) / 255.0f;
        case ChannelType::U16: return static_cast<float>(As<std::uint16_t>()[i]) / 65535.0f;
        case ChannelType::Half: return FromHalf(As<std::uint16_t>()[i]);
        case ChannelType::F32: break;
    }
    return As<float>()[i];
}

double Image::At(std::size_t i) const {
    switch (type) {
        case ChannelType::U8: return As<std::uint8_t>()[i];
        case ChannelType::U16: return As<std::uint16_t>()[i];
        case ChannelType::Half: return FromHalf(As<std::uint16_t>()[i]);
        case ChannelType::F32: break;
    }
    return As<float>()[i];
}

// ---- conversions between sample types ----

std::uint8_t To8(std::uint16_t value) {
    // round(v * 255 / 65535) = round(v / 257): never a tie (v / 257 would
    // need v = 257 k + 128.5), so halves to even and halves up agree.
    return static_cast<std::uint8_t>((static_cast<unsigned>(value) * 2u + 257u) / 514u);
}

// The product is taken in double, where it is exact, so a tie is seen as one: 0.5 gives 127.5,
// which goes to the even 128. Both ends return before the cast, so infinities never reach it.
std::uint8_t To8(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::nearbyint(static_cast<double>(value) * 255.0));
}

// Like the 8-bit form, the negated test sends NaN to 0. Example: 0.5 gives 32767.5, stored as
// 32768.
std::uint16_t To16(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 65535;
    return static_cast<std::uint16_t>(std::nearbyint(static_cast<double>(value) * 65535.0));
}

Image Converted(const Image& image, ChannelType type) {
    if (image.type == type) return image;
    Image out = Image::Make(image.width, image.height, image.channels, type, image.hasAlpha);
    // Takes integer samples only. Half bits are also std::uint16_t and would be scaled as integers
    // here, so the half case below widens them with FromHalf instead.
    const auto asFloat = [&](auto v) -> float {
        using V = decltype(v);
        if constexpr (std::is_same_v<V, std::uint8_t>) return static_cast<float>(v) / 255.0f;
        else return static_cast<float>(v) / 65535.0f;
    };
    auto store = [&](float v) {
        // From a float value to the target type.
        switch (type) {
            case ChannelType::U8: return std::uint32_t(To8(v));
            case ChannelType::U16: return std::uint32_t(To16(v));
            case ChannelType::Half: return std::uint32_t(ToHalf(v));
            case ChannelType::F32: break;
        }
        // The float's own bits are kept, so negative values and values above 1 survive a
        // conversion to F32, while the integer targets clamp them.
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        return bits;
    };
    const std::size_t size = BytesPerChannel(type);
    // Here i counts samples, not bytes; the word carries the target sample in its low 8, 16 or 32
    // bits.
    auto put = [&](std::size_t i, std::uint32_t word) {
        if (size == 1) {
            out.data[i] = static_cast<std::byte>(word);
        } else if (size == 2) {
            const auto half16 = static_cast<std::uint16_t>(word);
            std::memcpy(out.data.data() + i * 2, &half16, 2);
        } else {
            std::memcpy(out.data.data() + i * 4, &word, 4);
        }
    };
    const std::size_t n = image.Samples();
    switch (image.type) {
        case ChannelType::U8: {
            const auto from = image.As<std::uint8_t>();
            // Multiplying by 257 repeats the byte: 0x80 becomes 0x8080 and 255 becomes 65535. To8
            // brings each such value back to the byte it came from.
            for (std::size_t i = 0; i < n; ++i)
                put(i, type == ChannelType::U16 ? std::uint32_t(from[i]) * 257u : store(asFloat(from[i])));
            break;
        }
        case ChannelType::U16: {
            const auto from = image.As<std::uint16_t>();
            for (std::size_t i = 0; i < n; ++i)
                put(i, type == ChannelType::U8 ? std::uint32_t(To8(from[i])) : store(asFloat(from[i])));
            break;
        }
        case ChannelType::Half: {
            const auto from = image.As<std::uint16_t>();
            for (std::size_t i = 0; i < n; ++i) put(i, store(FromHalf(from[i])));
            break;
        }
        case ChannelType::F32: {
            const auto from = image.As<float>();
            for (std::size_t i = 0; i < n; ++i) put(i, store(from[i]));
            break;
        }
    }
    return out;
}

bool ForEachConvertedStrip(const Image& image, ChannelType type,
                           const std::function<bool(const Image& strip, std::size_t firstRow)>& fn) {
    constexpr std::size_t kStripBytes = std::size_t{16} << 20;  // of converted samples
    const std::size_t rowSamples = image.width * image.channels;
    const std::size_t rowBytes = rowSamples * BytesPerChannel(image.type);
    // Example: RGBA 4096 wide going to float takes 65536 bytes a row, so 256 rows make a strip.
    // The inner maxima avoid a division by zero for empty rows and keep the clamp's upper bound
    // from falling below its lower one.
    const std::size_t rows =
        std::clamp<std::size_t>(kStripBytes / std::max<std::size_t>(1, rowSamples * BytesPerChannel(type)), 1,
                                std::max<std::size_t>(1, image.height));
    Image strip;
    for (std::size_t y = 0; y < image.height; y += rows) {
        const std::size_t count = std::min(rows, image.height - y);
        // The strip is allocated on the first pass and again only if the last strip is shorter:
        // 600 rows at 256 a strip go as 256, 256 and 88.
        if (strip.height != count) strip = Image::Make(image.width, count, image.channels, image.type, image.hasAlpha);
        std::memcpy(strip.data.data(), image.data.data() + y * rowBytes, count * rowBytes);
        // The converted strip is a temporary that ends with this call, so fn must not keep a
        // reference to it.
        if (!fn(Converted(strip, type), y)) return false;
    }
    return true;
}

}  // namespace kelvane
