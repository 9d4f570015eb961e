#include "io/DamageCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define KELVANE_MAP_FILES 1
#endif

namespace kelvane::io {
namespace {

using Bytes = std::span<const unsigned char>;

bool StartsWith(Bytes b, std::string_view prefix) {
    return b.size() >= prefix.size() && std::memcmp(b.data(), prefix.data(), prefix.size()) == 0;
}

std::uint32_t Be16(Bytes b, std::size_t at) { return std::uint32_t(b[at]) << 8 | b[at + 1]; }
std::uint32_t Be32(Bytes b, std::size_t at) { return Be16(b, at) << 16 | Be16(b, at + 2); }

// ---- PNG ----

// A chunk's four-letter type as text, or in hex when it is not letters.
std::string ChunkName(Bytes type) {
    std::string name;
    for (unsigned char c : type) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            static const char kHex[] = "0123456789ABCDEF";
            name = "0x";
            for (unsigned char h : type) {
                name += kHex[h >> 4];
                name += kHex[h & 15];
            }
            return name;
        }
        name += static_cast<char>(c);
    }
    return name;
}

std::string PngDamage(Bytes file) {
    if (file.size() < 8) return "the file is cut short: it ends inside its signature";
    std::size_t at = 8;
    for (;;) {
        const std::size_t left = file.size() - at;
        if (left < 12) return "the file is cut short: it ends before its IEND chunk";
        const std::uint32_t length = Be32(file, at);
        const std::string name = ChunkName(file.subspan(at + 4, 4));
        if (length > 0x7FFFFFFFu)
            return "the " + name + " chunk's length (" + std::to_string(length) + " bytes) is impossible";
        // Compared as counts, never allocated: a decoder that trusts the
        // length reserves it before finding the file shorter.
        if (length > left - 12)
            return "the file is cut short or damaged: its " + name + " chunk claims " + std::to_string(length) +
                   " bytes where " + std::to_string(left - 12) + " are left";
        if (name == "IEND") return {};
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
std::size_t EndOfEntropyData(Bytes file, std::size_t at) {
    const unsigned char* begin = file.data();
    const unsigned char* end = begin + file.size();
    const unsigned char* p = begin + at;
    while (p < end) {
        p = static_cast<const unsigned char*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
        if (!p || p + 1 >= end) return file.size();
        const unsigned char next = p[1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            p += 2;
        } else if (next == 0xFF) {
            p += 1;
        } else {
            return static_cast<std::size_t>(p - begin);
        }
    }
    return file.size();
}

// A start-of-frame marker: C0 to CF but for the tables DHT (C4), DAC (CC)
// and the reserved C8.
bool StartOfFrame(unsigned char marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

PictureCheck JpegCheck(Bytes file) {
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
        while (at < file.size() && file[at] != 0xFF) ++at;
        while (at < file.size() && file[at] == 0xFF) ++at;  // fill bytes
        if (at >= file.size()) return damaged(kJpegCut);
        const unsigned char marker = file[at++];
        if (marker == kEoi) return check;
        if (Standalone(marker)) continue;
        if (file.size() - at < 2) return damaged(kJpegCut);
        const std::uint32_t length = Be16(file, at);
        if (length < 2) return damaged("a marker segment's length (" + std::to_string(length) + ") is impossible");
        if (length > file.size() - at) return damaged(kJpegCut);
        // The first frame's size: length, precision, then height and width.
        if (StartOfFrame(marker) && check.width == 0 && check.height == 0 && length >= 7) {
            check.height = Be16(file, at + 3);
            check.width = Be16(file, at + 5);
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
std::size_t SkipBlocks(Bytes file, std::size_t at) {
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

std::string GifDamage(Bytes file) {
    constexpr std::size_t kScreen = 13;  // signature and logical screen descriptor
    if (file.size() < kScreen) return kGifCut;
    std::size_t at = kScreen + ColourTableBytes(file[10]);
    for (;;) {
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
            static const char kHex[] = "0123456789ABCDEF";
            return std::string("the file is damaged: a block starts with the unknown byte 0x") +
                   kHex[introducer >> 4] + kHex[introducer & 15];
        }
        if (at > file.size()) return kGifCut;
    }
}

}  // namespace

PictureCheck CheckPicture(std::span<const unsigned char> bytes) {
    if (StartsWith(bytes, "\x89PNG")) return {PngDamage(bytes)};
    if (StartsWith(bytes, "\xFF\xD8")) return JpegCheck(bytes);
    if (StartsWith(bytes, "GIF")) return {GifDamage(bytes)};  // the reader takes any version after "GIF"
    return {};
}

std::string FindDamage(std::span<const unsigned char> bytes) { return CheckPicture(bytes).damage; }

std::string FindFileDamage(const std::filesystem::path& path) { return CheckPictureFile(path).damage; }

PictureCheck CheckPictureFile(const std::filesystem::path& path) {
#ifdef KELVANE_MAP_FILES
    // Not blocking: a named pipe would otherwise wait here for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat info {};
    PictureCheck check;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            ::madvise(mapped, size, MADV_SEQUENTIAL);  // read once, front to back
            check = CheckPicture(Bytes(static_cast<const unsigned char*>(mapped), size));
            ::munmap(mapped, size);
        }
    }
    ::close(fd);
    return check;
#else
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return CheckPicture(bytes);
#endif
}

}  // namespace kelvane::io
