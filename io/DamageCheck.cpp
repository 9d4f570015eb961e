#include "io/DamageCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::io {
namespace {

// The bytes a check walks: a span in memory, or a file read a window at a
// time, so a file of any size (a sparse one of 40 GB included) costs one
// window of memory and a read of the parts the walk looks at.
class Source {
public:
    explicit Source(std::span<const unsigned char> bytes) : memory_(bytes), size_(bytes.size()) {}
    Source(int fd, std::size_t size) : fd_(fd), size_(size), window_(kWindow) {}

    std::size_t size() const { return size_; }
    // Why a read failed ("" while none has).
    const std::string& failure() const { return failure_; }

    // The bytes from `at` on: at least `count` (up to kWindow) unless the
    // data ends first, at most to the end of the window held. Empty past the
    // end or when the read fails.
    std::span<const unsigned char> From(std::size_t at, std::size_t count = 1) {
        if (at >= size_) return {};
        if (fd_ < 0) return memory_.subspan(at);
        const std::size_t want = std::min(count, size_ - at);
        if (at < start_ || at + want > start_ + held_) {
            if (!Fill(at)) return {};
        }
        return std::span<const unsigned char>(window_.data() + (at - start_), held_ - (at - start_));
    }

    unsigned char operator[](std::size_t at) {
        const auto bytes = From(at);
        return bytes.empty() ? 0 : bytes[0];
    }

    bool StartsWith(std::string_view prefix) {
        const auto bytes = From(0, prefix.size());
        return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
    }

    std::uint32_t Be16(std::size_t at) {
        const auto b = From(at, 2);
        return b.size() < 2 ? 0 : std::uint32_t(b[0]) << 8 | b[1];
    }
    std::uint32_t Be32(std::size_t at) { return Be16(at) << 16 | Be16(at + 2); }

private:
    static constexpr std::size_t kWindow = 64 * 1024;

    bool Fill(std::size_t at) {
        held_ = 0;
        start_ = at;
        const std::size_t want = std::min(kWindow, size_ - at);
        while (held_ < want) {
            const ssize_t n = ::pread(fd_, window_.data() + held_, want - held_, static_cast<off_t>(at + held_));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (failure_.empty()) failure_ = n == 0 ? "it is shorter than its size says" : std::strerror(errno);
                return false;
            }
            held_ += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::span<const unsigned char> memory_;
    int fd_ = -1;
    std::size_t size_ = 0;
    std::vector<unsigned char> window_;
    std::size_t start_ = 0, held_ = 0;
    std::string failure_;
};

// ---- PNG ----

// A chunk's four-letter type as text, or in hex when it is not letters.
std::string ChunkName(const unsigned char* type) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            static const char kHex[] = "0123456789ABCDEF";
            name = "0x";
            for (int h = 0; h < 4; ++h) {
                name += kHex[type[h] >> 4];
                name += kHex[type[h] & 15];
            }
            return name;
        }
        name += static_cast<char>(c);
    }
    return name;
}

// Decoders read through every chunk, the ones they skip included: chunks
// other than the image data beyond this total are no picture's (profiles,
// text and metadata take a few megabytes at most).
constexpr std::uint64_t kMaxPngOtherBytes = 256u * 1024 * 1024;

// The most image data a picture of the header's size can take: its filtered
// rows (with the filter bytes of every interlace pass) twice over, and a
// megabyte; deflate adds a few bytes per 64 KiB at worst.
double MostPngData(std::uint32_t width, std::uint32_t height, unsigned depth, unsigned colourType) {
    const unsigned channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const double row = std::ceil(double(width) * channels * depth / 8.0) + 7;
    return 2.0 * row * double(height) + 1024.0 * 1024;
}

std::string PngDamage(Source& file) {
    if (file.size() < 8) return "the file is cut short: it ends inside its signature";
    std::size_t at = 8;
    std::uint64_t data = 0, other = 0;
    double mostData = -1;  // known once the header is read
    for (;;) {
        const std::size_t left = file.size() - at;
        if (left < 12) return "the file is cut short: it ends before its IEND chunk";
        const auto head = file.From(at, 8);
        if (head.size() < 8) return {};  // a read failed: the caller refuses
        const std::uint32_t length = std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16 |
                                     std::uint32_t(head[2]) << 8 | head[3];
        const std::string name = ChunkName(head.data() + 4);
        if (length > 0x7FFFFFFFu)
            return "the " + name + " chunk's length (" + std::to_string(length) + " bytes) is impossible";
        // Compared as counts, never allocated: a decoder that trusts the
        // length reserves it before finding the file shorter.
        if (length > left - 12)
            return "the file is cut short or damaged: its " + name + " chunk claims " + std::to_string(length) +
                   " bytes where " + std::to_string(left - 12) + " are left";
        if (name == "IEND") return {};
        if (name == "IHDR" && at == 8 && length >= 13) {
            const std::uint32_t width = file.Be32(at + 8), height = file.Be32(at + 12);
            mostData = MostPngData(width, height, file[at + 16], file[at + 17]);
        }
        if (name == "IDAT") {
            data += length;
            if (mostData >= 0 && double(data) > mostData)
                return "the file is damaged: its image data runs past " + std::to_string(data) +
                       " bytes, more than a picture of its size can hold";
        } else if ((other += length) > kMaxPngOtherBytes) {
            return "the file is damaged: its chunks besides the image data run past " + std::to_string(other) +
                   " bytes, more than a picture carries";
        }
        at += 12 + length;
    }
}

// ---- JPEG ----

constexpr unsigned char kSos = 0xDA, kEoi = 0xD9;
const std::string kJpegCut = "the file is cut short: it ends before its end-of-image marker";

bool Standalone(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

// The offset just past the entropy-coded data that starts at `at`: the next
// 0xFF that begins a marker other than a restart. A stuffed 0xFF 0x00 is data,
// 0xFF 0xFF is fill before a marker. file.size() when the data runs off the end.
std::size_t EndOfEntropyData(Source& file, std::size_t at) {
    while (at < file.size()) {
        const auto window = file.From(at);
        if (window.empty()) return file.size();
        const auto* found = static_cast<const unsigned char*>(std::memchr(window.data(), 0xFF, window.size()));
        if (!found) {
            at += window.size();
            continue;
        }
        at += static_cast<std::size_t>(found - window.data());
        if (at + 1 >= file.size()) return file.size();
        const unsigned char next = file[at + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            at += 2;
        } else if (next == 0xFF) {
            at += 1;
        } else {
            return at;
        }
    }
    return file.size();
}

// A start-of-frame marker: C0 to CF but for the tables DHT (C4), DAC (CC)
// and the reserved C8.
bool StartOfFrame(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

PictureCheck JpegCheck(Source& file) {
    PictureCheck check;
    auto damaged = [&check](std::string reason) {
        check.damage = std::move(reason);
        return check;
    };
    std::size_t at = 2;  // past the start-of-image marker
    int scans = 0;
    for (;;) {
        // Decoders skip stray bytes before a marker, so this does too; the
        // walk still has to reach the end-of-image marker.
        while (at < file.size() && file[at] != 0xFF && file.failure().empty()) ++at;
        while (at < file.size() && file[at] == 0xFF) ++at;  // fill bytes
        if (!file.failure().empty()) return check;
        if (at >= file.size()) return damaged(kJpegCut);
        const unsigned char marker = file[at++];
        if (marker == kEoi) return check;
        if (Standalone(marker)) continue;
        if (file.size() - at < 2) return damaged(kJpegCut);
        const std::uint32_t length = file.Be16(at);
        if (length < 2) return damaged("a marker segment's length (" + std::to_string(length) + ") is impossible");
        if (length > file.size() - at) return damaged(kJpegCut);
        // The first frame's size: length, precision, then height and width.
        if (StartOfFrame(marker) && check.width == 0 && check.height == 0 && length >= 7) {
            check.height = file.Be16(at + 3);
            check.width = file.Be16(at + 5);
        }
        at += length;
        if (marker == kSos) {
            if (++scans > kMaxJpegScans)
                return damaged("it holds more than " + std::to_string(kMaxJpegScans) +
                               " scans, where a real picture has a few dozen at most");
            at = EndOfEntropyData(file, at);
        }
    }
}

// ---- GIF ----

const std::string kGifCut = "the file is cut short: it ends before its trailer";

// Skips a chain of data blocks (a length byte, that many bytes, ... a zero
// length); file.size() + 1 when the chain runs off the end.
std::size_t SkipBlocks(Source& file, std::size_t at) {
    while (at < file.size()) {
        const std::size_t length = file[at];
        ++at;
        if (length == 0) return at;
        if (length > file.size() - at) break;
        at += length;
    }
    return file.size() + 1;
}

std::size_t ColourTableBytes(unsigned char flags) {
    return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0;
}

std::string GifDamage(Source& file) {
    constexpr std::size_t kScreen = 13;  // signature and logical screen descriptor
    if (file.size() < kScreen) return kGifCut;
    std::size_t at = kScreen + ColourTableBytes(file[10]);
    for (;;) {
        if (!file.failure().empty()) return {};
        if (at >= file.size()) return kGifCut;
        const unsigned char introducer = file[at++];
        if (introducer == 0x3B) return {};
        if (introducer == 0x21) {  // extension: a label, then its data blocks
            if (at >= file.size()) return kGifCut;
            at = SkipBlocks(file, at + 1);
        } else if (introducer == 0x2C) {  // image: descriptor, colour table, LZW code size, data
            if (file.size() - at < 9) return kGifCut;
            at += 9 + ColourTableBytes(file[at + 8]);
            if (at >= file.size()) return kGifCut;
            at = SkipBlocks(file, at + 1);
        } else if (introducer == 0x00) {
            // A stray block terminator, which some writers leave after an
            // image and decoders pass over.
        } else {
            if (!file.failure().empty()) return {};
            static const char kHex[] = "0123456789ABCDEF";
            return std::string("the file is damaged: a block starts with the unknown byte 0x") +
                   kHex[introducer >> 4] + kHex[introducer & 15];
        }
        if (at > file.size()) return file.failure().empty() ? kGifCut : std::string();
    }
}

// ---- TIFF and EXR sizes ----

// The first picture's size from a TIFF's first directory (classic or
// BigTIFF, either byte order), or 0 x 0 where it cannot be read there. The
// picture library reads that directory's picture, so its size is known
// before the library is loaded.
void TiffSize(Source& file, bool little, PictureCheck& check) {
    auto number = [&](std::size_t at, std::size_t bytes) {
        const auto b = file.From(at, bytes);
        if (b.size() < bytes) return std::uint64_t{0};
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < bytes; ++k) value |= std::uint64_t{b[little ? k : bytes - 1 - k]} << (8 * k);
        return value;
    };
    const bool big = number(2, 2) == 43;
    const std::size_t offsetBytes = big ? 8 : 4, entryBytes = big ? 20 : 12;
    const std::uint64_t directory = number(big ? 8 : 4, offsetBytes);
    if (directory == 0 || directory >= file.size()) return;
    const std::uint64_t entries = number(directory, big ? 8 : 2);
    std::int64_t width = 0, height = 0;
    for (std::uint64_t k = 0; k < std::min<std::uint64_t>(entries, 4096); ++k) {
        const std::size_t at = directory + (big ? 8 : 2) + k * entryBytes;
        if (at + entryBytes > file.size()) return;
        const std::uint64_t tag = number(at, 2), type = number(at + 2, 2), count = number(at + 4, offsetBytes);
        const std::size_t value = at + 4 + offsetBytes;
        // SHORT, LONG or LONG8, one of them, held in the entry itself.
        const std::size_t bytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (count != 1 || bytes == 0 || bytes > offsetBytes) continue;
        const auto side = static_cast<std::int64_t>(std::min<std::uint64_t>(number(value, bytes), INT64_MAX));
        if (tag == 256) width = side;
        if (tag == 257) height = side;
    }
    if (width > 0 && height > 0) check.width = width, check.height = height;
}

// An EXR's data window from its first header (the first part's), or 0 x 0
// where the header is not walked to it.
void ExrSize(Source& file, PictureCheck& check) {
    // A name or type, ended by a zero byte within 256 of them.
    auto text = [&](std::size_t& at) -> std::optional<std::string> {
        std::string word;
        for (; at < file.size() && word.size() < 256; ++at) {
            const unsigned char c = file[at];
            if (c == 0) return ++at, word;
            word += static_cast<char>(c);
        }
        return std::nullopt;
    };
    auto le32 = [&](std::size_t at) {
        const auto b = file.From(at, 4);
        return b.size() < 4 ? std::uint32_t{0}
                            : std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                  std::uint32_t(b[3]) << 24;
    };
    for (std::size_t at = 8; at < file.size() && file.failure().empty();) {
        const std::optional<std::string> name = text(at);
        if (!name || name->empty()) return;  // the header's end, or no header to walk
        const std::optional<std::string> type = text(at);
        if (!type) return;
        const std::uint32_t size = le32(at);
        at += 4;
        if (*name == "dataWindow" && *type == "box2i" && size == 16) {
            const auto corner = [&](std::size_t k) { return static_cast<std::int64_t>(static_cast<std::int32_t>(le32(at + 4 * k))); };
            const std::int64_t width = corner(2) - corner(0) + 1, height = corner(3) - corner(1) + 1;
            if (width > 0 && height > 0) check.width = width, check.height = height;
            return;
        }
        at += size;
    }
}

PictureCheck Check(Source& source) {
    PictureCheck check;
    if (source.StartsWith("\x89PNG")) {
        check = {PngDamage(source)};
        // The size its header gives, for the caller to refuse before any decoder runs.
        if (source.size() >= 24) check.width = source.Be32(16), check.height = source.Be32(20);
    }
    else if (source.StartsWith("\xFF\xD8")) check = JpegCheck(source);
    else if (source.StartsWith("GIF")) check = {GifDamage(source)};  // the reader takes any version after "GIF"
    else if (source.StartsWith(std::string_view("II*\0", 4)) || source.StartsWith(std::string_view("II+\0", 4)))
        TiffSize(source, true, check);
    else if (source.StartsWith(std::string_view("MM\0*", 4)) || source.StartsWith(std::string_view("MM\0+", 4)))
        TiffSize(source, false, check);
    else if (source.StartsWith("\x76\x2f\x31\x01")) ExrSize(source, check);
    // A walk that could not read its file cannot vouch for it.
    if (!source.failure().empty()) check = {"it cannot be read: " + source.failure()};
    return check;
}

}  // namespace

PictureCheck CheckPicture(std::span<const unsigned char> bytes) {
    Source source(bytes);
    return Check(source);
}

std::string FindDamage(std::span<const unsigned char> bytes) { return CheckPicture(bytes).damage; }

std::string FindFileDamage(const std::filesystem::path& path) { return CheckPictureFile(path).damage; }

PictureCheck CheckPictureFile(const std::filesystem::path& path) {
    // Not blocking: a named pipe would otherwise wait here for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat info {};
    PictureCheck check;
    if (::fstat(fd, &info) != 0) {
        check = {std::string("it cannot be read: ") + std::strerror(errno)};
    } else if (S_ISREG(info.st_mode) && info.st_size > 0) {
        Source source(fd, static_cast<std::size_t>(info.st_size));
        check = Check(source);
    }
    ::close(fd);
    return check;
}

}  // namespace kelvane::io
