#include "io/Image.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Memory.h"
#include "core/Parallel.h"
#include "io/FileNames.h"
#include "io/DamageCheck.h"
#include "io/Exr.h"
#include "io/Decoder.h"
#include "io/ImageDetail.h"
#include "io/LibraryMessages.h"
#include "io/OiioCodec.h"
#include "io/Bmp.h"
#include "io/Png.h"
#include "io/Tga.h"
#include "io/QtDecode.h"

// Reading and writing: the usual Windows bitmaps here (io/Bmp.h), other
// bitmaps read through Qt, PNG through libpng and zlib (io/Png.h), the usual
// Targa files here (io/Tga.h), the usual EXR files through OpenEXR (io/Exr.h), every other format through the OpenImageIO
// table (io/OiioCodec.h), which is loaded only when such a picture comes.

namespace kelvane::io {
namespace {

ImageResult Failure(const std::string& shown, const std::string& reason) { return ReadFailure(shown, reason); }

// The extensions of Windows bitmaps: Qt reads and writes them, so they are
// known without loading the picture library.
bool IsBitmapExtension(std::string_view extension) { return extension == "bmp" || extension == "dib"; }

// The formats read and written here (bitmaps, PNG, Targa, EXR), known
// without the picture library.
constexpr std::string_view kOwnExtensions[] = {"bmp", "dib", "exr", "png", "tga"};

bool IsOwnExtension(std::string_view extension) {
    return std::find(std::begin(kOwnExtensions), std::end(kOwnExtensions), extension) != std::end(kOwnExtensions);
}

std::vector<std::string> SortedUnique(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// The refusal the structure check calls for: a size from the header over
// the limit, or damage; nothing when the file may go to its decoder.
std::optional<ImageResult> Refusal(const PictureCheck& check, const std::string& shown, std::uint64_t bound) {
    if (check.width > 0 && check.height > 0 &&
        ExceedsPixels(static_cast<std::uint64_t>(check.width), static_cast<std::uint64_t>(check.height), bound))
        return TooLargeFailure(shown, check.width, check.height, bound);
    if (!check.damage.empty()) return Failure(shown, check.damage);
    return std::nullopt;
}

// Our own formats and those of one of the module's lists (none where it
// cannot be loaded), sorted.
std::vector<std::string> ExtensionList(std::vector<std::string> (*OiioCodec::*moduleList)()) {
    QuietImageLibraries();
    const OiioCodec* codec = Oiio().codec;
    std::vector<std::string> list = codec ? (codec->*moduleList)() : std::vector<std::string>();
    list.insert(list.end(), std::begin(kOwnExtensions), std::end(kOwnExtensions));
    return SortedUnique(std::move(list));
}

// Whether an extension is ours or on `list`; ours are known without making
// the list, which loads the picture library.
bool IsListed(std::string_view extension, const std::vector<std::string>& (*list)()) {
    if (IsOwnExtension(extension)) return true;
    return std::binary_search(list().begin(), list().end(), extension);
}

// Windows bitmaps go through Qt's reader and the bitmap checks.
bool IsBitmap(std::span<const std::byte> head) {
    return head.size() >= 2 && head[0] == std::byte{'B'} && head[1] == std::byte{'M'};
}

// Runs fn(y, x, count) over every pixel of a width x height picture, in runs
// of `count` pixels of row y from column x, shared out across the cores by
// pixels rather than rows, so a picture of one long row is shared out too.
template <class Fn>
void ForEachRun(std::size_t width, std::size_t height, Fn&& fn) {
    if (width == 0) return;
    ParallelChunks(static_cast<long long>(width * height), [&](long long first, long long end) {
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(end);) {
            const std::size_t y = i / width, x = i % width;
            const std::size_t count = std::min(static_cast<std::size_t>(end) - i, width - x);
            fn(y, x, count);
            i += count;
        }
    }, 1 << 14);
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
    std::uint8_t* const all = image.As<std::uint8_t>().data();
    ForEachRun(image.width, image.height, [&](std::size_t y, std::size_t x, std::size_t count) {
        const auto* from = reinterpret_cast<const QRgb*>(words.constScanLine(static_cast<int>(y))) + x;
        std::uint8_t* to = all + (y * image.width + x) * channels;
        for (std::size_t k = 0; k < count; ++k, to += channels) {
            to[0] = static_cast<std::uint8_t>(qRed(from[k]));
            to[1] = static_cast<std::uint8_t>(qGreen(from[k]));
            to[2] = static_cast<std::uint8_t>(qBlue(from[k]));
            if (alpha) to[3] = static_cast<std::uint8_t>(qAlpha(from[k]));
        }
    });
    return image;
}

ImageResult ReadBitmap(const QByteArray& bytes, const std::string& shown, std::uint64_t bound,
                       const RowsFn& rows = {}) {
    ImageResult result;
    // The usual bitmaps straight from their bytes on every core, their rows
    // told as they are done; the rest through Qt's reader and the bitmap checks.
    try {
        const std::span<const unsigned char> raw(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                 static_cast<std::size_t>(bytes.size()));
        if (std::optional<Image> plain = DecodePlainBmp(raw, bound, rows)) {
            if (plain->Empty()) return Failure(shown, std::string(kReadingStopped));
            result.image = std::move(*plain);
            return result;
        }
    } catch (const std::bad_alloc&) {
        return Failure(shown, "out of memory for its pixels");
    }
    const PictureResult decoded = DecodeWithQt(bytes, QString::fromStdString(shown), false, bound);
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
        bytes_ = QByteArray();
        if (mapped_) ::munmap(mapped_, size_);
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

std::string WriteBitmapBytes(const Image& image, std::vector<unsigned char>& bytes, const RowsFn& rows) {
    const Image eight = image.type == ChannelType::U8 ? Image() : Converted(image, ChannelType::U8);
    const Image& in = image.type == ChannelType::U8 ? image : eight;
    // The density Qt's own writer would give the picture.
    const QImage probe(1, 1, QImage::Format_RGB32);
    return EncodeBmp(in, {probe.dotsPerMeterX(), probe.dotsPerMeterY()}, bytes, rows);
}

}  // namespace

// ---- reading ----

ImageResult ReadImage(const std::filesystem::path& path, std::uint64_t bound, const RowsFn& rows) {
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
        return ReadBitmap(file.bytes(), shown, bound, rows);
    }
    // Damage a decoder would take for a picture, or chase for minutes or
    // gigabytes, is refused before any decoder sees the file.
    const PictureCheck check = CheckPictureFile(path);
    if (std::optional<ImageResult> refused = Refusal(check, shown, bound)) return std::move(*refused);
    // Every other reader runs in the decoder's process (io/Decoder.h).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failure(shown, std::strerror(errno));
    struct stat info {};
    ImageResult result;
    if (::fstat(fd, &info) != 0) {
        result = Failure(shown, std::strerror(errno));
    } else {
        unsigned char head[8] = {};
        const bool full = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
        const bool own = full && (IsPng(head) || IsExr(head));
        const std::string extension = ExtensionOf(path);
        result = DecodeIsolated({fd, static_cast<std::size_t>(info.st_size), extension, shown, check.width,
                                 check.height, !own && extension != "tga", rows});
    }
    ::close(fd);
    return result;
}

ImageResult ReadImageFromMemory(std::span<const std::byte> bytes, std::string_view name, std::uint64_t bound,
                                const RowsFn& rows) {
    QuietImageLibraries();
    const std::string shown(name);
    if (bytes.empty()) return Failure(shown, "there are no bytes");
    if (IsBitmap(bytes))
        return ReadBitmap(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size())),
                          shown, bound);
    const std::span<const unsigned char> raw(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const PictureCheck check = CheckPicture(raw);
    if (std::optional<ImageResult> refused = Refusal(check, shown, bound)) return std::move(*refused);
    // The decoder takes the bytes as a memory file of their own.
    const int fd = ::memfd_create("kelvane-picture", MFD_CLOEXEC);
    if (fd < 0) return Failure(shown, std::strerror(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int why = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return Failure(shown, std::strerror(why));
        }
        written += static_cast<std::size_t>(n);
    }
    const ImageResult result = DecodeIsolated({fd, bytes.size(), "", shown, check.width, check.height, !IsPng(raw) && !IsExr(raw), rows});
    ::close(fd);
    return result;
}

// ---- writing ----

const std::vector<std::string>& ReadableExtensionList() {
    static const std::vector<std::string> list = ExtensionList(&OiioCodec::readableExtensions);
    return list;
}

// Bitmaps are written by Qt; the rest by the formats whose writers encode
// into memory, so that what reaches the disk is checked byte for byte.
const std::vector<std::string>& WritableExtensionList() {
    static const std::vector<std::string> list = ExtensionList(&OiioCodec::writableExtensions);
    return list;
}

bool IsReadableExtension(std::string_view extension) { return IsListed(extension, ReadableExtensionList); }
bool IsWritableExtension(std::string_view extension) { return IsListed(extension, WritableExtensionList); }

bool KeepsAlpha(std::string_view extension) {
    if (IsBitmapExtension(extension)) return false;
    if (extension == "png" || extension == "tga" || extension == "exr") return true;
    const OiioCodec* codec = Oiio().codec;
    return codec && codec->keepsAlpha(std::string(extension));
}

namespace {

// The reason a picture cannot be written to a file of `extension`, or "".
std::string RefusedForWriting(const Image& image, const std::string& extension) {
    if (!IsWritableExtension(extension)) {
        // A format that is there but cannot be loaded is not called unwritable.
        if (const OiioAccess& oiio = Oiio(); !oiio.codec && !extension.empty()) return oiio.error;
        const std::vector<std::string>& writable = WritableExtensionList();
        std::string list;
        for (const std::string& e : writable) list += (list.empty() ? "." : ", .") + e;
        return (extension.empty() ? std::string("the name has no extension")
                                  : "\"." + extension + "\" is not a format that can be written") +
               "; the extensions that can be written are " + list;
    }
    if (image.Empty() || image.channels > 4 || image.data.size() != image.Samples() * BytesPerChannel(image.type))
        return "there is no picture";
    return {};
}

}  // namespace

bool ReadCompression(std::string_view text, Compression& compression) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        compression.pngLevel = text[0] - '0';
        return true;
    }
    for (std::string_view exr : {"zip", "piz", "dwaa", "none"})
        if (text == exr) {
            compression.exr = exr;
            return true;
        }
    return false;
}

std::string StageImage(const Image& image, const std::filesystem::path& path, StagedFile& staged,
                       const Compression& compression, const RowsFn& rows) {
    QuietImageLibraries();
    const std::string extension = ExtensionOf(path);
    std::string reason = RefusedForWriting(image, extension);
    std::vector<unsigned char> bytes;
    if (reason.empty() && IsBitmapExtension(extension)) {
        reason = WriteBitmapBytes(image, bytes, rows);
    } else if (reason.empty() && (extension == "png" || (extension == "tga" && EncodesTga(image.channels)))) {
        const ChannelType type = WrittenType(image.type, extension);
        const Image converted = type == image.type ? Image() : Converted(image, type);
        const Image& pixels = type == image.type ? image : converted;
        reason = extension == "png" ? EncodePng(pixels, compression.pngLevel, bytes, rows)
                                    : EncodeTga(pixels, bytes, rows);
    } else if (reason.empty() && extension == "exr") {
        reason = EncodeExr(image, compression.exr, bytes, rows);
    } else if (reason.empty()) {
        // Writable and none of ours: the library is loaded.
        reason = Oiio().codec->write(image, extension, compression.exr, bytes, rows);
    }
    if (reason.empty() && !KeepGoing(rows, {image.width, image.height, image.height})) reason = kWritingStopped;
    if (reason.empty()) reason = staged.Stage(path, std::as_bytes(std::span(bytes)));
    return reason.empty() ? std::string() : "cannot write " + ShownName(path) + ": " + reason;
}

std::string WriteImage(const Image& image, const std::filesystem::path& path, const Compression& compression,
                       const RowsFn& rows) {
    StagedFile staged;
    if (std::string error = StageImage(image, path, staged, compression, rows); !error.empty()) return error;
    // Asked once more, the bytes on disk: a stop now still leaves the target as it was.
    if (!KeepGoing(rows, {image.width, image.height, image.height}))
        return "cannot write " + ShownName(path) + ": " + std::string(kWritingStopped);
    const std::string reason = staged.Commit();
    return reason.empty() ? std::string() : "cannot write " + ShownName(path) + ": " + reason;
}

}  // namespace kelvane::io
