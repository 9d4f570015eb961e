#include "io/ImageDetail.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

// What the readers and writers share on both sides of the OpenImageIO
// module: messages, extensions, the types each writer takes.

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

ImageResult TooLargeFailure(const std::string& shown, std::int64_t width, std::int64_t height,
                            std::uint64_t bound) {
    ImageResult result;
    result.error = shown + ": the texture is " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels; at most " + GroupedCount(bound) + " pixels are supported";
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

}  // namespace kelvane::io
