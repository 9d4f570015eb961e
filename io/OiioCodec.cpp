#include "io/OiioCodec.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "core/Parallel.h"
#include "core/PictureLimits.h"
#include "io/ImageDetail.h"

namespace kelvane::io {
namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// The formats read and written: those texture artists work in. The
// library's other readers (film, science and icon formats, camera raw, ...)
// are refused by name: each is code that a hostile file can reach, for
// pictures no texture comes in. Nothing is written that could not be read
// back.
bool IsRead(std::string_view format) {
    for (std::string_view f : {"png", "jpeg", "targa", "tiff", "openexr", "psd", "dds", "webp", "hdr", "gif", "bmp"})
        if (format == f) return true;
    return false;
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
            if (comma > e) pairs.emplace_back(format, LowerAscii(entry.substr(e, comma - e)));
            e = comma + 1;
        }
    }
    return pairs;
}

// The format OpenImageIO reads a file of this name as, by its extension, or "".
std::string FormatOfName(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return {};
    const std::string extension = LowerAscii(name.substr(dot + 1));
    static const std::vector<std::pair<std::string, std::string>> pairs = FormatExtensions();  // fixed once loaded
    for (const auto& [format, e] : pairs)
        if (e == extension) return format;
    return {};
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
            const std::string name = LowerAscii(spec.channel_name(c));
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

// The size a GIF's header claims for its canvas, or 0 for another format.
// The GIF reader allocates the whole canvas as it opens the file, before
// any size can be checked, so a GIF is measured from its first ten bytes.
// The reader takes any file that starts "GIF", whatever version follows.
std::int64_t GifCanvasPixels(std::span<const unsigned char> head, std::int64_t& width, std::int64_t& height) {
    if (head.size() < 10 || std::memcmp(head.data(), "GIF", 3) != 0) return 0;
    width = head[6] | head[7] << 8;
    height = head[8] | head[9] << 8;
    return width * height;
}

// The reader a file's first bytes call for, by the signature its format
// starts with, or "" for a format without one (TGA) or bytes no reader here
// claims. Only this reader, or else the one the name's extension calls for,
// is asked to open the file: letting the library try every reader on bytes
// that its own reader refused reaches readers that stop the whole program on
// bad input (the RLA reader asserts on a damaged GIF).
std::string ReaderFor(std::span<const unsigned char> head) {
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return head.size() >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
    };
    using namespace std::string_view_literals;
    if (starts("\x89PNG\r\n\x1a\n"sv)) return "png";
    if (starts("\xFF\xD8\xFF"sv)) return "jpeg";
    if (starts("GIF"sv)) return "gif";
    if (starts("II*\0"sv) || starts("MM\0*"sv)) return "tiff";
    if (starts("\x76\x2F\x31\x01"sv)) return "openexr";
    if (starts("8BPS"sv)) return "psd";
    if (starts("DDS "sv)) return "dds";
    if (starts("RIFF"sv) && starts("WEBP"sv, 8)) return "webp";
    if (starts("#?RADIANCE"sv) || starts("#?RGBE"sv)) return "hdr";
    // Film and science formats (DPX, Cineon, SGI, FITS, ...) are read by
    // their extension only: the DPX reader too stops the program on forged
    // headers, so bytes that merely start like one are not sent to it.
    return {};
}

// For one EXR read, OpenEXR unpacks the file's blocks on a pool of one
// thread for every core: the decoder, the only caller, holds the library to
// one thread (it runs a decoder for each picture read at once), and so read
// a 4096 x 4096 half EXR on one core. The pool's threads share the decoder's
// one heap, as its address space is bounded per picture and each heap of
// their own would reserve 64 MB of it; afterwards the pool is as it was.
class EveryCoreForExr {
public:
    EveryCoreForExr() {
        mallopt(M_ARENA_MAX, 1);
        OIIO::getattribute("exr_threads", saved_);
        OIIO::attribute("exr_threads", static_cast<int>(kelvane::AvailableCores()));
    }
    ~EveryCoreForExr() { OIIO::attribute("exr_threads", saved_); }
    EveryCoreForExr(const EveryCoreForExr&) = delete;
    EveryCoreForExr& operator=(const EveryCoreForExr&) = delete;

private:
    int saved_ = 1;
};

// The library's share of a picture read (0 to 1), handed on as rows done:
// the picture's channels may be read in several passes, this one from
// `before` on, `share` of the whole. It never stops the read: a stop ends the
// whole decoder.
struct RowsTold {
    const RowsDoneFn& rows;
    std::size_t height;
    double before = 0, share = 1;
};

bool TellRows(void* data, float portion) {
    const auto& told = *static_cast<const RowsTold*>(data);
    const double done = told.before + told.share * std::clamp(static_cast<double>(portion), 0.0, 1.0);
    told.rows(std::min(told.height, static_cast<std::size_t>(done * static_cast<double>(told.height))));
    return false;
}

// Reads channels [begin, end) of the picture into `data`, its pixels
// `xstride` bytes apart, telling the rows as they come: a tiled file through
// the library's read of the whole picture, which tells them a row of tiles
// at a time; a file of scanlines a sixty-fourth of its rows at a time,
// rounded up to whole strips of the file's (which the reader decodes whole).
bool ReadChannels(ImageInput& in, const ImageSpec& spec, int begin, int end, TypeDesc desc, std::byte* data,
                  OIIO::stride_t xstride, RowsTold& told) {
    const OIIO::ProgressCallback tell = told.rows ? TellRows : nullptr;
    if (spec.tile_width > 0 || !told.rows)
        return in.read_image(0, 0, begin, end, desc, data, xstride, OIIO::AutoStride, OIIO::AutoStride, tell, &told);
    const int perStrip = std::max(1, spec.get_int_attribute("tiff:RowsPerStrip", 64));
    const int rows = (std::max(1, spec.height / 64) + perStrip - 1) / perStrip * perStrip;
    const OIIO::stride_t ystride = xstride * spec.width;
    for (int y = 0; y < spec.height; y += rows) {
        const int next = std::min(spec.height, y + rows);
        if (!in.read_scanlines(0, 0, spec.y + y, spec.y + next, 0, begin, end, desc, data + y * ystride, xstride,
                               ystride))
            return false;
        TellRows(&told, static_cast<float>(next) / static_cast<float>(spec.height));
    }
    return true;
}

// Opens the bytes with OpenImageIO, checks the header and reads the first
// picture. `name` is a stand-in whose extension names the format where the
// bytes carry no signature; no reader opens anything by it.
ImageResult ReadThroughOiio(const std::string& name, OIIO::Filesystem::IOProxy* proxy, const std::string& shown,
                            std::span<const unsigned char> head, const PictureMadeFn& made, const RowsDoneFn& rows) {
    if (std::int64_t w = 0, h = 0; GifCanvasPixels(head, w, h) > static_cast<std::int64_t>(kMaxPicturePixels))
        return TooLargeFailure(shown, w, h);
    ImageSpec config;
    // Alpha as the file stores it: no premultiplying on the way in.
    config.attribute("oiio:UnassociatedAlpha", 1);
    // The readers look for the bytes in the configuration.
    config.attribute("oiio:ioproxy", TypeDesc::PTR, &proxy);
    // Made before the reader, so the pool goes back once the reader is closed.
    std::optional<EveryCoreForExr> exrThreads;
    std::unique_ptr<ImageInput> in;
    try {
        const std::string reader = ReaderFor(head);
        const std::string format = reader.empty() ? FormatOfName(name) : reader;
        if (format.empty()) return ReadFailure(shown, "it is not a picture in a format that can be read");
        if (!IsRead(format)) return ReadFailure(shown, format + " files are not read");
        if (format == "openexr") exrThreads.emplace();
        in = ImageInput::create(format, false, &config, proxy);
        if (ImageSpec opened; in && !in->open(name, opened, config)) {
            std::string reason = in->geterror();
            if (reason.empty()) reason = std::string("it cannot be read as ") + in->format_name();
            return ReadFailure(shown, reason);
        }
    } catch (const std::bad_alloc&) {
        return ReadFailure(shown, "there is not enough memory to open it");
    }
    if (!in) {
        std::string reason = OIIO::geterror();
        // No reader took the bytes: the library's message would name the
        // stand-in name they were given under.
        if (proxy && reason.find("\"" + name + "\"") != std::string::npos) reason = "it is not a picture in a format that can be read";
        return ReadFailure(shown, reason);
    }
    const ImageSpec spec = in->spec();
    const std::int64_t width = spec.width, height = spec.height;
    if (width <= 0 || height <= 0 || spec.nchannels <= 0)
        return ReadFailure(shown, "the picture has no pixels (" + std::to_string(width) + " x " + std::to_string(height) +
                                  ")");
    if (ExceedsPixels(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), kMaxPicturePixels))
        return TooLargeFailure(shown, width, height);
    if (spec.depth > 1) return ReadFailure(shown, "it holds a volume, not a flat picture");

    const ChannelPick pick = PickChannels(spec);
    const ChannelType type = PickType(spec, pick);
    ImageResult result;
    Image& image = result.image;
    try {
        image = Image::Make(static_cast<std::size_t>(width), static_cast<std::size_t>(height), pick.channels.size(),
                            type, pick.hasAlpha);
    } catch (const std::bad_alloc&) {
        return ReadFailure(shown, "out of memory for its pixels");
    }
    if (made) made(image);
    // Samples of the file's own type are asked for as such: the library
    // then reads them straight into the picture, where for any other type it
    // converts through a buffer of many rows (256 by default, 25 GB for a
    // 16777216 x 1 picture of 16 bits).
    const bool native = spec.channelformats.empty() && DescOf(type) == spec.format;
    const TypeDesc desc = native ? TypeDesc::UNKNOWN : DescOf(type);
    const std::size_t sample = BytesPerChannel(type);
    const auto xstride = static_cast<OIIO::stride_t>(sample * image.channels);
    const bool contiguous = pick.channels.back() - pick.channels.front() + 1 == static_cast<int>(pick.channels.size()) &&
                            std::is_sorted(pick.channels.begin(), pick.channels.end());
    RowsTold told{rows, image.height};
    bool read = true;
    if (contiguous) {
        read = ReadChannels(*in, spec, pick.channels.front(), pick.channels.back() + 1, desc, image.data.data(), xstride,
                            told);
    } else {
        told.share = 1.0 / static_cast<double>(pick.channels.size());
        for (std::size_t k = 0; k < pick.channels.size() && read; ++k) {
            const int c = pick.channels[k];
            told.before = static_cast<double>(k) * told.share;
            read = ReadChannels(*in, spec, c, c + 1, desc, image.data.data() + k * sample, xstride, told);
        }
    }
    // A reader that reports trouble but returns pixels (a JPEG cut short,
    // filled with grey) has not read the picture the file was meant to hold.
    if (!read || in->has_error()) {
        std::string reason = in->geterror();
        if (reason.empty()) reason = "its pixels cannot be read";
        return ReadFailure(shown, reason);
    }
    return result;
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
// that take neither; nothing when the picture can be written as it is.
std::optional<Image> Reshaped(const Image& image, bool keepAlpha, bool greyAsRgb) {
    const std::size_t colours = image.ColourChannels();
    const bool alpha = image.hasAlpha && keepAlpha;
    const std::size_t outColours = colours == 1 && greyAsRgb ? 3 : colours;
    if (alpha == image.hasAlpha && outColours == colours) return std::nullopt;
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

// The rows written, told to a RowsFn; once it has said stop, the writer is
// stopped too (the library's progress callback stops the write by returning true).
struct WriteTold {
    const RowsFn& rows;
    std::uint64_t width, height;
    bool stopped = false;

    bool Stop(std::uint64_t done) {
        stopped = stopped || !KeepGoing(rows, {width, height, std::min(done, height)});
        return stopped;
    }
};

bool AskRows(void* data, float portion) {
    auto& told = *static_cast<WriteTold*>(data);
    return told.Stop(static_cast<std::uint64_t>(std::clamp(static_cast<double>(portion), 0.0, 1.0) *
                                                static_cast<double>(told.height)));
}

// Writes a picture the writer takes at another type a strip of rows at a
// time, each converted on its way: the picture is never held whole at both
// types (a 4096 x 4096 half RGB picture written as float TIFF took a
// 192 MB copy). The same samples as converting it whole. The rows are told
// after each strip.
bool WriteConverted(ImageOutput& out, const Image& image, ChannelType type, WriteTold& told) {
    return ForEachConvertedStrip(image, type, [&](const Image& strip, std::size_t y) {
        return out.write_scanlines(static_cast<int>(y), static_cast<int>(y + strip.height), 0, DescOf(type),
                                   strip.data.data()) &&
               !told.Stop(y + strip.height);
    });
}

std::string WriteThroughOiio(const Image& image, std::string_view extension, const std::string& exr,
                             std::vector<unsigned char>& bytes, const RowsFn& rows) {
    const std::string name = "picture." + std::string(extension);
    OIIO::Filesystem::IOVecOutput proxy(bytes);
    std::unique_ptr<ImageOutput> out = ImageOutput::create(name, &proxy);
    if (!out) return OneLine(OIIO::geterror());
    // Grey is written as grey only where the format has it; elsewhere as
    // RGB (DPX's writer would stop the program on grey and alpha).
    const bool greyAsRgb = !TakesGrey(extension);
    // Copies are made only where the writer needs other channels or another type.
    const std::optional<Image> reshaped = Reshaped(image, out->supports("alpha") != 0, greyAsRgb);
    const Image& shaped = reshaped ? *reshaped : image;
    const ChannelType type = WrittenType(image.type, extension);
    // Room for about the samples as written up front, so a large file is
    // not copied as the buffer grows (untouched room costs no memory).
    const std::size_t written = shaped.Samples() * BytesPerChannel(type);
    bytes.reserve(written + written / 16 + 65536);

    ImageSpec spec(static_cast<int>(shaped.width), static_cast<int>(shaped.height), static_cast<int>(shaped.channels),
                   DescOf(type));
    spec.channelnames = ChannelNames(shaped.channels, shaped.hasAlpha);
    spec.alpha_channel = shaped.hasAlpha ? static_cast<int>(shaped.channels) - 1 : -1;
    // The alpha values are the file's: not divided out on the way in.
    spec.attribute("oiio:UnassociatedAlpha", 1);
    if (type == ChannelType::U8 || type == ChannelType::U16)
        spec.attribute("oiio:BitsPerSample", static_cast<int>(BytesPerChannel(type) * 8));
    if (std::string_view(out->format_name()) == "openexr") spec.attribute("compression", exr);
    if (!out->open(name, spec)) return OneLine(out->geterror());
    WriteTold told{rows, shaped.width, shaped.height};
    const bool wrote = type == shaped.type
                           ? out->write_image(DescOf(type), shaped.data.data(), OIIO::AutoStride, OIIO::AutoStride,
                                              OIIO::AutoStride, rows ? AskRows : nullptr, &told)
                           : WriteConverted(*out, shaped, type, told);
    if (told.stopped) return std::string(kWritingStopped);
    if (!wrote) return OneLine(out->geterror());
    if (!out->close()) return OneLine(out->geterror());
    return {};
}

// The library's readers throw on some damaged files (the GIF reader's
// canvas of more than 2^31 pixels overflows into a request no vector can
// hold); such a file is refused like any other, and nothing thrown leaves
// the module.
template <class Run>
ImageResult Guarded(const std::string& shown, Run run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return ReadFailure(shown, "there is not enough memory to read it");
    } catch (const std::exception& e) {
        return ReadFailure(shown, std::string("the picture library could not read it (") + e.what() + ")");
    }
}

ImageResult ReadBytes(std::span<const std::byte> bytes, const std::string& format, const std::string& shown,
                      const PictureMadeFn& made, const RowsDoneFn& rows) {
    OIIO::Filesystem::IOMemReader proxy(bytes.data(), bytes.size());
    const std::span<const unsigned char> raw(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const std::string name = format.empty() ? std::string("memory") : "picture." + LowerAscii(format);
    return Guarded(shown, [&] { return ReadThroughOiio(name, &proxy, shown, raw, made, rows); });
}

std::string Write(const Image& image, const std::string& extension, const std::string& exr,
                  std::vector<unsigned char>& bytes, const RowsFn& rows) {
    try {
        return WriteThroughOiio(image, extension, exr, bytes, rows);
    } catch (const std::bad_alloc&) {
        return "there is not enough memory to write it";
    } catch (const std::exception& e) {
        return std::string("the picture library could not write it (") + e.what() + ")";
    }
}

std::vector<std::string> ReadableExtensions() {
    std::vector<std::string> extensions;
    for (const auto& [format, extension] : FormatExtensions())
        if (IsRead(format)) extensions.push_back(extension);
    return extensions;
}

// The formats whose writers encode into memory, so that what reaches the
// disk is checked byte for byte.
std::vector<std::string> WritableExtensions() {
    std::vector<std::string> extensions;
    std::string outputs;
    OIIO::getattribute("output_format_list", outputs);
    for (const auto& [format, extension] : FormatExtensions()) {
        if (!IsRead(format) || IsLeftOutWriter(format) || IsLeftOutForWriting(extension)) continue;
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
    return extensions;
}

bool KeepsAlpha(const std::string& extension) {
    const std::unique_ptr<ImageOutput> out = ImageOutput::create("picture." + extension);
    OIIO::geterror();
    return out && out->supports("alpha");
}

}  // namespace
}  // namespace kelvane::io

extern "C" const kelvane::io::OiioCodec* kelvane_oiio_codec() {
    static const kelvane::io::OiioCodec codec = [] {
        // Every size our textures can have passes; the pixel count is refused
        // from the header before this limit matters.
        OIIO::attribute("limits:imagesize_MB", 0);
        // Rows converted on the way in go in buffers of about 64 MB, never
        // fewer than this many rows (256 by default, whatever their length).
        OIIO::attribute("read_chunk", 1);
        OIIO::attribute("imagebuf:print_uncaught_errors", 0);
        // One reader per file, chosen by its signature or name (ReaderFor).
        OIIO::attribute("try_all_readers", 0);
        using namespace kelvane::io;
        return OiioCodec{kOiioCodecVersion, sizeof(OiioCodec), ReadBytes, Write, ReadableExtensions, WritableExtensions,
                         KeepsAlpha};
    }();
    return &codec;
}
