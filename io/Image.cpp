#include "io/Image.h"

#include <OpenImageIO/filesystem.h>
#include <Imath/half.h>
#include <OpenImageIO/imageio.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <iterator>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/EditorState.h"
#include "io/AtomicFile.h"
#include "io/DamageCheck.h"
#include "io/LibraryMessages.h"
#include "io/QtDecode.h"

namespace kelvane::io {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// Formats OpenImageIO lists that are no picture files: a generator of empty
// pictures, video and volume containers, a terminal preview.
bool IsLeftOut(std::string_view format) {
    return format == "null" || format == "ffmpeg" || format == "openvdb" || format == "term";
}

// Formats whose writer here does not give back what it was given (JPEG 2000
// files the reader then refuses).
bool IsLeftOutWriter(std::string_view format) { return format == "jpeg2000"; }

// Extensions of writable formats whose names promise what we do not write:
// one-bit, grey-only and float PNM (the last has no writer), and the
// mip-mapped texture flavours of TIFF.
bool IsLeftOutForWriting(std::string_view extension) {
    for (std::string_view e : {"pbm", "pgm", "pfm", "tx", "env", "sm", "vsm", "z"})
        if (extension == e) return true;
    return false;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// OpenImageIO's "format:ext,ext;format:ext" list as (format, extension) pairs.
std::vector<std::pair<std::string, std::string>> FormatExtensions() {
    std::string list;
    OIIO::getattribute("extension_list", list);
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        const std::string entry = list.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos) continue;
        const std::string format = entry.substr(0, colon);
        std::size_t e = colon + 1;
        while (e <= entry.size()) {
            std::size_t comma = entry.find(',', e);
            if (comma == std::string::npos) comma = entry.size();
            if (comma > e) pairs.emplace_back(format, Lower(entry.substr(e, comma - e)));
            e = comma + 1;
        }
    }
    return pairs;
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

ImageResult Failure(const std::string& shown, const std::string& reason) {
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

ChannelType TypeOf(TypeDesc format) {
    switch (format.basetype) {
        case TypeDesc::UINT8:
        case TypeDesc::INT8: return ChannelType::U8;
        case TypeDesc::UINT16:
        case TypeDesc::INT16: return ChannelType::U16;
        case TypeDesc::HALF: return ChannelType::Half;
        default: return ChannelType::F32;
    }
}

TypeDesc DescOf(ChannelType type) {
    switch (type) {
        case ChannelType::U8: return TypeDesc::UINT8;
        case ChannelType::U16: return TypeDesc::UINT16;
        case ChannelType::Half: return TypeDesc::HALF;
        case ChannelType::F32: break;
    }
    return TypeDesc::FLOAT;
}

int Rank(ChannelType type) { return static_cast<int>(type); }

// The channels a picture of the file keeps, in order, and whether the last is alpha.
struct ChannelPick {
    std::vector<int> channels;
    bool hasAlpha = false;
};

ChannelPick PickChannels(const ImageSpec& spec) {
    ChannelPick pick;
    const int n = spec.nchannels;
    if (n <= 4) {
        for (int c = 0; c < n; ++c) pick.channels.push_back(c);
        pick.hasAlpha = n == 2 || n == 4;
        return pick;
    }
    auto named = [&](std::string_view want) {
        for (int c = 0; c < n; ++c) {
            const std::string name = Lower(spec.channel_name(c));
            if (name == want) return c;
        }
        return -1;
    };
    const int r = named("r"), g = named("g"), b = named("b");
    if (r >= 0 && g >= 0 && b >= 0) {
        pick.channels = {r, g, b};
    } else {
        pick.channels = {0, 1, 2};
    }
    int alpha = spec.alpha_channel;
    if (alpha < 0) alpha = named("a");
    if (alpha < 0) alpha = named("alpha");
    if (alpha >= 0 && std::find(pick.channels.begin(), pick.channels.end(), alpha) == pick.channels.end()) {
        pick.channels.push_back(alpha);
        pick.hasAlpha = true;
    }
    return pick;
}

ChannelType PickType(const ImageSpec& spec, const ChannelPick& pick) {
    if (spec.channelformats.empty()) return TypeOf(spec.format);
    ChannelType type = ChannelType::U8;
    for (int c : pick.channels) {
        const ChannelType t = TypeOf(spec.channelformat(c));
        if (Rank(t) > Rank(type)) type = t;
    }
    return type;
}

// Opens with OpenImageIO, checks the header and reads the first picture.
// `proxy` is the file's bytes when they are in memory.
// The size a GIF's header claims for its canvas, or 0 for another format.
// The GIF reader allocates the whole canvas as it opens the file, before
// any size can be checked, so a GIF is measured from its first ten bytes.
std::int64_t GifCanvasPixels(std::span<const unsigned char> head, std::int64_t& width, std::int64_t& height) {
    if (head.size() < 10 || std::memcmp(head.data(), "GIF8", 4) != 0) return 0;
    width = head[6] | head[7] << 8;
    height = head[8] | head[9] << 8;
    return width * height;
}

ImageResult ReadThroughOiio(const std::string& name, OIIO::Filesystem::IOProxy* proxy, const std::string& shown,
                            std::span<const unsigned char> head) {
    if (std::int64_t w = 0, h = 0; static_cast<double>(GifCanvasPixels(head, w, h)) > kMaxTexturePixels)
        return TooLargeFailure(shown, w, h);
    ImageSpec config;
    // Alpha as the file stores it: no premultiplying on the way in.
    config.attribute("oiio:UnassociatedAlpha", 1);
    // The readers look for the bytes in the configuration when one is given.
    if (proxy) config.attribute("oiio:ioproxy", TypeDesc::PTR, &proxy);
    std::unique_ptr<ImageInput> in;
    try {
        in = ImageInput::open(name, &config, proxy);
    } catch (const std::bad_alloc&) {
        return Failure(shown, "there is not enough memory to open it");
    }
    if (!in) {
        std::string reason = OIIO::geterror();
        // No reader took the bytes: the library's message would name the
        // stand-in name they were given under.
        if (proxy && reason.find("\"" + name + "\"") != std::string::npos) reason = "it is not a picture in a format that can be read";
        return Failure(shown, reason);
    }
    const ImageSpec spec = in->spec();
    const std::int64_t width = spec.width, height = spec.height;
    if (width <= 0 || height <= 0 || spec.nchannels <= 0)
        return Failure(shown, "the picture has no pixels (" + std::to_string(width) + " x " + std::to_string(height) +
                                  ")");
    if (static_cast<double>(width) * static_cast<double>(height) > kMaxTexturePixels)
        return TooLargeFailure(shown, width, height);
    if (spec.depth > 1) return Failure(shown, "it holds a volume, not a flat picture");

    const ChannelPick pick = PickChannels(spec);
    const ChannelType type = PickType(spec, pick);
    ImageResult result;
    Image& image = result.image;
    try {
        image = Image::Make(static_cast<std::size_t>(width), static_cast<std::size_t>(height), pick.channels.size(),
                            type, pick.hasAlpha);
    } catch (const std::bad_alloc&) {
        return Failure(shown, "out of memory for its pixels");
    }
    const TypeDesc desc = DescOf(type);
    const std::size_t sample = BytesPerChannel(type);
    const auto xstride = static_cast<OIIO::stride_t>(sample * image.channels);
    const bool contiguous = pick.channels.back() - pick.channels.front() + 1 == static_cast<int>(pick.channels.size()) &&
                            std::is_sorted(pick.channels.begin(), pick.channels.end());
    bool read = true;
    if (contiguous) {
        read = in->read_image(0, 0, pick.channels.front(), pick.channels.back() + 1, desc, image.data.data(), xstride);
    } else {
        for (std::size_t k = 0; k < pick.channels.size() && read; ++k) {
            const int c = pick.channels[k];
            read = in->read_image(0, 0, c, c + 1, desc, image.data.data() + k * sample, xstride);
        }
    }
    // A reader that reports trouble but returns pixels (a JPEG cut short,
    // filled with grey) has not read the picture the file was meant to hold.
    if (!read || in->has_error()) {
        std::string reason = in->geterror();
        if (reason.empty()) reason = "its pixels cannot be read";
        return Failure(shown, reason);
    }
    return result;
}

// Windows bitmaps go through Qt's reader and the bitmap checks.
bool IsBitmap(std::span<const std::byte> head) {
    return head.size() >= 2 && head[0] == std::byte{'B'} && head[1] == std::byte{'M'};
}

Image FromQImage(const QImage& decoded) {
    const bool alpha = decoded.hasAlphaChannel();
    // One pass from Qt's 32-bit words (what its bitmap reader gives) to the
    // interleaved channels; other formats are converted to them first.
    const QImage words =
        decoded.format() == (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)
            ? decoded
            : decoded.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const std::size_t channels = alpha ? 4 : 3;
    Image image = Image::Make(static_cast<std::size_t>(words.width()), static_cast<std::size_t>(words.height()),
                              channels, ChannelType::U8, alpha);
    std::uint8_t* to = image.As<std::uint8_t>().data();
    for (std::size_t y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(words.constScanLine(static_cast<int>(y)));
        for (std::size_t x = 0; x < image.width; ++x, to += channels) {
            to[0] = static_cast<std::uint8_t>(qRed(row[x]));
            to[1] = static_cast<std::uint8_t>(qGreen(row[x]));
            to[2] = static_cast<std::uint8_t>(qBlue(row[x]));
            if (alpha) to[3] = static_cast<std::uint8_t>(qAlpha(row[x]));
        }
    }
    return image;
}

ImageResult ReadBitmap(const QByteArray& bytes, const std::string& shown) {
    const PictureResult decoded = DecodeWithQt(bytes, QString::fromStdString(shown), false);
    ImageResult result;
    result.tooLarge = decoded.tooLarge;
    if (!decoded.ok()) {
        result.error = decoded.error.toStdString();
        return result;
    }
    result.image = FromQImage(decoded.image);
    return result;
}

// A file's bytes: mapped where the system can, read otherwise.
class FileBytes {
public:
    explicit FileBytes(const std::filesystem::path& path) {
#ifndef _WIN32
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            reason_ = std::strerror(errno);
            return;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0) {
            void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                mapped_ = mapped;
                size_ = static_cast<std::size_t>(info.st_size);
                bytes_ = QByteArray::fromRawData(static_cast<const char*>(mapped), static_cast<qsizetype>(size_));
                ::close(fd);
                ok_ = true;
                return;
            }
        }
        ::close(fd);
#endif
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            reason_ = std::strerror(errno);
            return;
        }
        std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad()) {
            reason_ = "it cannot be read";
            return;
        }
        bytes_ = QByteArray(all.data(), static_cast<qsizetype>(all.size()));
        ok_ = true;
    }
    ~FileBytes() {
#ifndef _WIN32
        bytes_ = QByteArray();
        if (mapped_) ::munmap(mapped_, size_);
#endif
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    bool ok() const { return ok_; }
    const std::string& reason() const { return reason_; }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    std::string reason_;
    void* mapped_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

bool StartsWithBitmapMagic(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    char head[2] = {};
    return file.read(head, 2) && head[0] == 'B' && head[1] == 'M';
}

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

bool TakesGrey(std::string_view extension) {
    for (std::string_view e : {"png", "tif", "tiff", "exr", "sxr", "mxr", "tga", "tpic", "jpg", "jpe", "jpeg", "jif",
                               "jfif", "jfi"})
        if (extension == e) return true;
    return false;
}

std::vector<std::string> ChannelNames(std::size_t channels, bool hasAlpha) {
    std::vector<std::string> names;
    if (channels - (hasAlpha ? 1 : 0) == 1) {
        names.push_back("Y");
    } else {
        names = {"R", "G", "B"};
    }
    if (hasAlpha) names.push_back("A");
    return names;
}

// A picture without its alpha channel, or with grey made RGB, for writers
// that take neither.
Image Reshaped(const Image& image, bool keepAlpha, bool greyAsRgb) {
    const std::size_t colours = image.ColourChannels();
    const bool alpha = image.hasAlpha && keepAlpha;
    const std::size_t outColours = colours == 1 && greyAsRgb ? 3 : colours;
    if (alpha == image.hasAlpha && outColours == colours) return image;
    const std::size_t outChannels = outColours + (alpha ? 1 : 0);
    Image out = Image::Make(image.width, image.height, outChannels, image.type, alpha);
    const std::size_t sample = BytesPerChannel(image.type);
    const std::size_t pixels = image.width * image.height;
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::byte* from = image.data.data() + p * image.channels * sample;
        std::byte* to = out.data.data() + p * outChannels * sample;
        for (std::size_t c = 0; c < outColours; ++c)
            std::memcpy(to + c * sample, from + (colours == 1 ? 0 : c) * sample, sample);
        if (alpha) std::memcpy(to + outColours * sample, from + colours * sample, sample);
    }
    return out;
}

std::string WriteBitmapBytes(const Image& image, QByteArray& bytes) {
    const Image eight = image.type == ChannelType::U8 ? Image() : Converted(image, ChannelType::U8);
    const Image& in = image.type == ChannelType::U8 ? image : eight;
    QImage picture(static_cast<int>(in.width), static_cast<int>(in.height), QImage::Format_RGB32);
    if (picture.isNull()) return "out of memory";
    const std::uint8_t* from = in.As<std::uint8_t>().data();
    const bool grey = in.ColourChannels() == 1;
    for (std::size_t y = 0; y < in.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(static_cast<int>(y)));
        for (std::size_t x = 0; x < in.width; ++x, from += in.channels)
            row[x] = grey ? qRgb(from[0], from[0], from[0]) : qRgb(from[0], from[1], from[2]);
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An opaque 32-bit picture is stored with 24 bits per pixel.
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(picture)) return writer.errorString().toStdString();
    return {};
}

std::string WriteThroughOiio(const Image& image, std::string_view extension, std::vector<unsigned char>& bytes) {
    const std::string name = "picture." + std::string(extension);
    OIIO::Filesystem::IOVecOutput proxy(bytes);
    std::unique_ptr<ImageOutput> out = ImageOutput::create(name, &proxy);
    if (!out) return OneLine(OIIO::geterror());
    // Grey is written as grey only where the format has it; elsewhere as
    // RGB (DPX's writer would stop the program on grey and alpha).
    const bool greyAsRgb = !TakesGrey(extension);
    const Image shaped = Reshaped(image, out->supports("alpha") != 0, greyAsRgb);
    const ChannelType type = WrittenType(image.type, extension);
    const Image converted = type == shaped.type ? Image() : Converted(shaped, type);
    const Image& pixels = type == shaped.type ? shaped : converted;

    ImageSpec spec(static_cast<int>(pixels.width), static_cast<int>(pixels.height), static_cast<int>(pixels.channels),
                   DescOf(type));
    spec.channelnames = ChannelNames(pixels.channels, pixels.hasAlpha);
    spec.alpha_channel = pixels.hasAlpha ? static_cast<int>(pixels.channels) - 1 : -1;
    // The alpha values are the file's: not divided out on the way in.
    spec.attribute("oiio:UnassociatedAlpha", 1);
    if (type == ChannelType::U8 || type == ChannelType::U16)
        spec.attribute("oiio:BitsPerSample", static_cast<int>(BytesPerChannel(type) * 8));
    if (!out->open(name, spec)) return OneLine(out->geterror());
    if (!out->write_image(DescOf(type), pixels.data.data())) return OneLine(out->geterror());
    if (!out->close()) return OneLine(out->geterror());
    return {};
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

// ---- reading ----

ImageResult ReadImage(const std::filesystem::path& path) {
    QuietImageLibraries();
    const std::string shown = ShownName(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        if (std::filesystem::exists(path, error)) return Failure(shown, "it is not a file");
        return Failure(shown, "there is no such file");
    }
    if (StartsWithBitmapMagic(path)) {
        const FileBytes file(path);
        if (!file.ok()) return Failure(shown, file.reason());
        return ReadBitmap(file.bytes(), shown);
    }
    // Damage a decoder would take for a picture, or chase for minutes or
    // gigabytes, is refused before any decoder sees the file.
    if (const std::string damage = FindFileDamage(path); !damage.empty()) return Failure(shown, damage);
    unsigned char head[16] = {};
    std::ifstream start(path, std::ios::binary);
    start.read(reinterpret_cast<char*>(head), sizeof head);
    const std::span<const unsigned char> first(head, static_cast<std::size_t>(std::max<std::streamsize>(0, start.gcount())));
#ifdef _WIN32
    const std::u8string utf8 = path.u8string();
    return ReadThroughOiio(std::string(utf8.begin(), utf8.end()), nullptr, shown, first);
#else
    return ReadThroughOiio(path.string(), nullptr, shown, first);
#endif
}

ImageResult ReadImageFromMemory(std::span<const std::byte> bytes, std::string_view name) {
    QuietImageLibraries();
    const std::string shown(name);
    if (bytes.empty()) return Failure(shown, "there are no bytes");
    if (IsBitmap(bytes))
        return ReadBitmap(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size())),
                          shown);
    const std::span<const unsigned char> raw(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (const std::string damage = FindDamage(raw); !damage.empty()) return Failure(shown, damage);
    OIIO::Filesystem::IOMemReader proxy(bytes.data(), bytes.size());
    // A name without an extension: every reader that takes bytes in memory is
    // asked whether the content is its format.
    return ReadThroughOiio("memory", &proxy, shown, raw);
}

// ---- writing ----

std::string ExtensionOf(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    return Lower(extension.empty() ? extension : extension.substr(1));
}

const std::vector<std::string>& ReadableExtensionList() {
    static const std::vector<std::string> list = [] {
        QuietImageLibraries();
        std::vector<std::string> extensions{"bmp"};
        for (const auto& [format, extension] : FormatExtensions())
            if (!IsLeftOut(format)) extensions.push_back(extension);
        std::sort(extensions.begin(), extensions.end());
        extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
        return extensions;
    }();
    return list;
}

const std::vector<std::string>& WritableExtensionList() {
    // The formats whose writers encode into memory, so that what reaches the
    // disk is checked byte for byte; bitmaps are written by Qt.
    static const std::vector<std::string> list = [] {
        QuietImageLibraries();
        std::vector<std::string> extensions{"bmp"};
        std::string outputs;
        OIIO::getattribute("output_format_list", outputs);
        for (const auto& [format, extension] : FormatExtensions()) {
            if (IsLeftOut(format) || IsLeftOutWriter(format) || IsLeftOutForWriting(extension)) continue;
            if (("," + outputs + ",").find("," + format + ",") == std::string::npos) continue;
            if (extension == "dib") {  // a bitmap: written by Qt as .bmp is
                extensions.push_back(extension);
                continue;
            }
            // Asked as WriteImage asks: by a name with the extension.
            const std::unique_ptr<ImageOutput> out = ImageOutput::create("picture." + extension);
            if (out && out->supports("ioproxy")) extensions.push_back(extension);
        }
        OIIO::geterror();  // nothing of the probing is kept
        std::sort(extensions.begin(), extensions.end());
        extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
        return extensions;
    }();
    return list;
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

std::string WriteImage(const Image& image, const std::filesystem::path& path) {
    QuietImageLibraries();
    const std::string failure = "cannot write " + ShownName(path) + ": ";
    const std::string extension = ExtensionOf(path);
    const std::vector<std::string>& writable = WritableExtensionList();
    if (std::find(writable.begin(), writable.end(), extension) == writable.end()) {
        std::string list;
        for (const std::string& e : writable) list += (list.empty() ? "." : ", .") + e;
        return failure + (extension.empty() ? std::string("the name has no extension")
                                            : "\"." + extension + "\" is not a format that can be written") +
               "; the extensions that can be written are " + list;
    }
    if (image.Empty() || image.channels > 4 || image.data.size() != image.Samples() * BytesPerChannel(image.type))
        return failure + "there is no picture";

    std::string reason;
    if (extension == "bmp" || extension == "dib") {
        QByteArray bytes;
        reason = WriteBitmapBytes(image, bytes);
        if (reason.empty())
            reason = ReplaceFileContents(path, std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    } else {
        std::vector<unsigned char> bytes;
        reason = WriteThroughOiio(image, extension, bytes);
        if (reason.empty()) reason = ReplaceFileContents(path, std::as_bytes(std::span(bytes)));
    }
    return reason.empty() ? std::string() : failure + reason;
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

float HalfToFloat(std::uint16_t bits) {
    Imath::half h;
    h.setBits(bits);
    return static_cast<float>(h);
}

std::uint16_t FloatToHalf(float value) { return Imath::half(value).bits(); }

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

Image ToRgba8(const Image& image) {
    const Image eight = image.type == ChannelType::U8 ? Image() : Converted(image, ChannelType::U8);
    const Image& in = image.type == ChannelType::U8 ? image : eight;
    Image out = Image::Make(in.width, in.height, 4, ChannelType::U8, true);
    const std::uint8_t* from = in.As<std::uint8_t>().data();
    std::uint8_t* to = out.As<std::uint8_t>().data();
    const std::size_t pixels = in.width * in.height, colours = in.ColourChannels();
    for (std::size_t p = 0; p < pixels; ++p, from += in.channels, to += 4) {
        to[0] = from[0];
        to[1] = from[colours == 1 ? 0 : 1];
        to[2] = from[colours == 1 ? 0 : 2];
        to[3] = in.hasAlpha ? from[colours] : 255;
    }
    return out;
}

Image FromRgba8(const Image& rgba8, std::size_t channels, bool hasAlpha) {
    Image out = Image::Make(rgba8.width, rgba8.height, channels, ChannelType::U8, hasAlpha);
    const std::size_t colours = hasAlpha ? channels - 1 : channels;
    const std::uint8_t* from = rgba8.As<std::uint8_t>().data();
    std::uint8_t* to = out.As<std::uint8_t>().data();
    const std::size_t pixels = rgba8.width * rgba8.height;
    for (std::size_t p = 0; p < pixels; ++p, from += 4, to += channels) {
        if (colours == 1) {
            const unsigned sum = unsigned(from[0]) + from[1] + from[2];
            // sum / 3 rounded: a remainder of 1 rounds down, 2 up; no halves.
            to[0] = static_cast<std::uint8_t>((sum + 1) / 3);
        } else {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
        if (hasAlpha) to[colours] = from[3];
    }
    return out;
}

bool LosesDepthIn8Bits(const Image& image) {
    const auto floatLoses = [](float v) {
        if (!(v >= 0.0f && v <= 1.0f)) return true;
        const float back = static_cast<float>(To8(v)) / 255.0f;
        return back != v;
    };
    switch (image.type) {
        case ChannelType::U8: return false;
        case ChannelType::U16:
            for (std::uint16_t v : image.As<std::uint16_t>())
                if (v % 257 != 0) return true;
            return false;
        case ChannelType::Half:
            for (std::uint16_t v : image.As<std::uint16_t>()) {
                const float f = HalfToFloat(v);
                if (!(f >= 0.0f && f <= 1.0f) || FloatToHalf(static_cast<float>(To8(f)) / 255.0f) != v) return true;
            }
            return false;
        case ChannelType::F32:
            for (float v : image.As<float>())
                if (floatLoses(v)) return true;
            return false;
    }
    return false;
}

}  // namespace kelvane::io
