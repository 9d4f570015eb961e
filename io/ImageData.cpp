#include "io/ImageDetail.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

// The picture type and its conversions: plain C++, shared by the programs
// and the module that holds the OpenImageIO formats.

namespace kelvane::io {

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// One line from a library's message, which may hold several.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ';';
    while (!text.empty() && (text.back() == ';' || text.back() == ' ')) text.pop_back();
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ';' && i + 1 < text.size() && text[i + 1] != ' ') {
            line += "; ";
            continue;
        }
        line += text[i];
    }
    return line;
}

ImageResult ReadFailure(const std::string& shown, const std::string& reason) {
    ImageResult result;
    result.error = shown + ": " + (reason.empty() ? std::string("it cannot be read as a picture") : OneLine(reason));
    return result;
}

ImageResult TooLargeFailure(const std::string& shown, std::int64_t width, std::int64_t height) {
    ImageResult result;
    result.error = shown + ": the texture is " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels; at most 16,777,216 pixels are supported";
    result.tooLarge = true;
    return result;
}

namespace {

// What the writer of a format takes, deepest last.
std::vector<ChannelType> TypesTaken(std::string_view extension) {
    using T = ChannelType;
    // Half in TIFF is left out: few programs read it.
    if (extension == "tif" || extension == "tiff") return {T::U8, T::U16, T::F32};
    if (extension == "exr" || extension == "sxr" || extension == "mxr") return {T::Half, T::F32};
    if (extension == "hdr" || extension == "rgbe") return {T::F32};
    // 16-bit PNM is left out: its writer here scrambles the samples.
    if (extension == "png" || extension == "dpx" || extension == "iff") return {T::U8, T::U16};
    return {T::U8};
}

}  // namespace

// ---- the picture type ----

std::size_t BytesPerChannel(ChannelType type) {
    switch (type) {
        case ChannelType::U8: return 1;
        case ChannelType::U16:
        case ChannelType::Half: return 2;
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

float Image::Value(std::size_t x, std::size_t y, std::size_t channel) const {
    const std::size_t i = (y * width + x) * channels + channel;
    switch (type) {
        case ChannelType::U8: return static_cast<float>(As<std::uint8_t>()[i]) / 255.0f;
        case ChannelType::U16: return static_cast<float>(As<std::uint16_t>()[i]) / 65535.0f;
        case ChannelType::Half: return HalfToFloat(As<std::uint16_t>()[i]);
        case ChannelType::F32: break;
    }
    return As<float>()[i];
}

std::string ExtensionOf(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    return LowerAscii(extension.empty() ? extension : extension.substr(1));
}

ChannelType WrittenType(ChannelType type, std::string_view extension) {
    const std::vector<ChannelType> taken = TypesTaken(extension);
    const auto takes = [&](ChannelType t) { return std::find(taken.begin(), taken.end(), t) != taken.end(); };
    if (takes(type)) return type;
    const bool isFloat = type == ChannelType::Half || type == ChannelType::F32;
    if (isFloat && takes(ChannelType::F32)) return ChannelType::F32;  // half fits float exactly
    if (!isFloat && !takes(ChannelType::U8) && !takes(ChannelType::U16)) {
        // Integers into a float-only format: 8 bits fit half exactly, 16 bits need float.
        return type == ChannelType::U8 && takes(ChannelType::Half) ? ChannelType::Half : ChannelType::F32;
    }
    return takes(ChannelType::U16) ? ChannelType::U16 : ChannelType::U8;  // the deepest integer taken
}

// ---- conversions ----

std::uint8_t To8(std::uint16_t value) {
    // round(v * 255 / 65535) = round(v / 257): never a tie (v / 257 would
    // need v = 257 k + 128.5), so halves to even and halves up agree.
    return static_cast<std::uint8_t>((static_cast<unsigned>(value) * 2u + 257u) / 514u);
}

std::uint8_t To8(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::nearbyint(static_cast<double>(value) * 255.0));
}

std::uint16_t To16(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 65535;
    return static_cast<std::uint16_t>(std::nearbyint(static_cast<double>(value) * 65535.0));
}

Image Converted(const Image& image, ChannelType type) {
    if (image.type == type) return image;
    Image out = Image::Make(image.width, image.height, image.channels, type, image.hasAlpha);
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
            case ChannelType::Half: return std::uint32_t(FloatToHalf(v));
            case ChannelType::F32: break;
        }
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        return bits;
    };
    const std::size_t size = BytesPerChannel(type);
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
            for (std::size_t i = 0; i < n; ++i) put(i, store(HalfToFloat(from[i])));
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

}  // namespace kelvane::io
