#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "io/DamageCheck.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

namespace kelvane::io {
namespace {

using Bytes = std::vector<unsigned char>;

// Joins pieces given as byte values or as text (text without its final NUL).
struct Piece {
    Bytes bytes;
    Piece(std::initializer_list<int> values) {
        for (int v : values) bytes.push_back(static_cast<unsigned char>(v));
    }
    Piece(const char* text) : bytes(text, text + std::char_traits<char>::length(text)) {}
};
Bytes Join(std::initializer_list<Piece> pieces) {
    Bytes all;
    for (const Piece& p : pieces) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
}

struct DamageCase {
    const char* name;
    Bytes file;
    std::string damage;  // "" when whole
};

class FindDamageOf : public testing::TestWithParam<DamageCase> {};

TEST_P(FindDamageOf, ReadsTheStructureWithoutDecoding) { EXPECT_EQ(FindDamage(GetParam().file), GetParam().damage); }

const Piece kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const Piece kIhdr = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90, 0x77, 0x53, 0xDE};
const Piece kIend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
const Piece kSixteen = "0123456789abcdef";

const std::string kPngCut = "the file is cut short: it ends before its IEND chunk";
const std::string kJpegCut = "the file is cut short: it ends before its end-of-image marker";
const std::string kGifCut = "the file is cut short: it ends before its trailer";

// A JPEG's start, an application segment, and one scan with entropy-coded
// data holding a stuffed 0xFF, a restart marker and fill bytes.
const Piece kJpegStart = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'a', 'b'};
const Piece kScan = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD3, 0x78, 0xFF, 0xFF};
const Piece kEoi = {0xFF, 0xD9};

// A 1 x 1 GIF's screen (with or without a two-colour table) and image.
const Piece kGifScreen = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x00, 0, 0};
const Piece kGifScreenWithTable = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
const Piece kGifImage = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 2, 2, 0x4C, 0x01, 0};
const Piece kGifTrailer = {0x3B};

INSTANTIATE_TEST_SUITE_P(
    Files, FindDamageOf,
    testing::Values(
        DamageCase{"PngWhole", Join({kPngSignature, kIhdr, kIend}), ""},
        DamageCase{"PngWithBytesAfterIend", Join({kPngSignature, kIhdr, kIend, "trailing"}), ""},
        DamageCase{"PngSignatureCut", Join({{0x89, 'P', 'N', 'G', 0x0D}}),
                   "the file is cut short: it ends inside its signature"},
        DamageCase{"PngSignatureOnly", Join({kPngSignature}), kPngCut},
        DamageCase{"PngWithoutIend", Join({kPngSignature, kIhdr}), kPngCut},
        DamageCase{"PngCutInIend", Join({kPngSignature, kIhdr, {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE}}), kPngCut},
        DamageCase{"PngChunkClaims2GB", Join({kPngSignature, kIhdr, {0x7F, 0xFF, 0xFF, 0xFF}, "tEXt", kSixteen}),
                   "the file is cut short or damaged: its tEXt chunk claims 2147483647 bytes where 12 are left"},
        DamageCase{"PngChunkOneByteTooLong", Join({kPngSignature, {0, 0, 0, 13}, "IHDR", kSixteen}),
                   "the file is cut short or damaged: its IHDR chunk claims 13 bytes where 12 are left"},
        DamageCase{"PngLengthPastTheFormatsLimit", Join({kPngSignature, {0x80, 0, 0, 0}, "zTXt", kSixteen}),
                   "the zTXt chunk's length (2147483648 bytes) is impossible"},
        DamageCase{"PngTypeNotLetters", Join({kPngSignature, {0, 0, 1, 0, 0, 1, 0xFE, '!'}, kSixteen}),
                   "the file is cut short or damaged: its 0x0001FE21 chunk claims 256 bytes where 12 are left"},

        DamageCase{"JpegStartAndEndOnly", Join({{0xFF, 0xD8}, kEoi}), ""},
        DamageCase{"JpegWhole", Join({kJpegStart, kScan, kEoi}), ""},
        DamageCase{"JpegStrayBytesAndFillBeforeAMarker", Join({kJpegStart, {0x00, 0x11, 0xFF, 0xFF}, kEoi}), ""},
        DamageCase{"JpegWithBytesAfterItsEnd", Join({kJpegStart, kScan, kEoi, "trailing"}), ""},
        DamageCase{"JpegStartOnly", Join({{0xFF, 0xD8}}), kJpegCut},
        DamageCase{"JpegCutInASegmentsLength", Join({{0xFF, 0xD8, 0xFF, 0xE0, 0}}), kJpegCut},
        DamageCase{"JpegCutInASegment", Join({{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, "abc"}), kJpegCut},
        DamageCase{"JpegCutInEntropyData", Join({kJpegStart, kScan}), kJpegCut},
        DamageCase{"JpegCutAtTheLastByte", Join({kJpegStart, kScan, {0xFF}}), kJpegCut},
        // 0xFF 0x00 0xD9 inside a scan is data: no end-of-image marker there.
        DamageCase{"JpegStuffedByteBeforeD9", Join({kJpegStart, kScan, {0xFF, 0x00, 0xD9}}), kJpegCut},
        DamageCase{"JpegSegmentLengthTooSmall", Join({{0xFF, 0xD8, 0xFF, 0xE1, 0, 1}, kEoi}),
                   "a marker segment's length (1) is impossible"},

        DamageCase{"GifWhole", Join({kGifScreen, kGifImage, kGifTrailer}), ""},
        DamageCase{"GifWithTables", Join({kGifScreenWithTable, {0x21, 0xF9, 4, 0, 0, 0, 0, 0},
                                          {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x81, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                          {2, 2, 0x4C, 0x01, 0}, kGifTrailer}),
                   ""},
        DamageCase{"GifStrayTerminator", Join({kGifScreen, kGifImage, {0}, kGifTrailer}), ""},
        DamageCase{"GifHeaderCut", Join({{'G', 'I', 'F', '8', '9', 'a', 1, 0}}), kGifCut},
        DamageCase{"GifCutInTheTable", Join({{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0}}), kGifCut},
        DamageCase{"GifCutInTheDescriptor", Join({kGifScreen, {0x2C, 0, 0, 0, 0, 1}}), kGifCut},
        DamageCase{"GifCutInTheData", Join({kGifScreen, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 2, 2, 0x4C}}), kGifCut},
        DamageCase{"GifCutInAnExtension", Join({kGifScreen, {0x21, 0xF9, 4, 0, 0}}), kGifCut},
        DamageCase{"GifWithoutTrailer", Join({kGifScreen, kGifImage}), kGifCut},
        DamageCase{"GifUnknownBlock", Join({kGifScreen, kGifImage, {0x42}, kGifTrailer}),
                   "the file is damaged: a block starts with the unknown byte 0x42"},

        // Not judged here: other formats, bitmaps (see BitmapDamage), and bytes that are no picture.
        DamageCase{"Empty", {}, ""},
        DamageCase{"Text", Join({"just some text"}), ""},
        DamageCase{"BitmapHeaderOnly", Join({"BM", {0x10, 0, 0, 0}}), ""},
        DamageCase{"TiffHeaderOnly", Join({"II", {42, 0, 8, 0, 0, 0}}), ""}),
    test::CaseName<DamageCase>);

struct SizeCase {
    const char* name;
    Bytes file;
    std::int64_t width, height;  // 0 x 0 where the header gives none
};

class HeaderSizeOf : public testing::TestWithParam<SizeCase> {};

TEST_P(HeaderSizeOf, ReadsTheSizeFromTheHeader) {
    const PictureCheck check = CheckPicture(GetParam().file);
    EXPECT_EQ(check.damage, "");
    EXPECT_EQ(check.width, GetParam().width);
    EXPECT_EQ(check.height, GetParam().height);
}

// A classic TIFF's directory of three entries at offset 8: NewSubfileType,
// ImageWidth as `width` (LONG, little-endian) and ImageLength as `length`.
const Piece kTiffLittle = {'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0,
                           254, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                           0, 1, 4, 0, 1, 0, 0, 0, 0x00, 0x40, 0, 0,
                           1, 1, 3, 0, 1, 0, 0, 0, 0x01, 0x40, 0, 0,
                           0, 0, 0, 0};
// Big-endian, SHORT sides 300 x 200, the directory after 4 bytes of pixels.
const Piece kTiffBig = {'M', 'M', 0, 42, 0, 0, 0, 12, 1, 2, 3, 4, 0, 2,
                        1, 0, 0, 3, 0, 0, 0, 1, 0x01, 0x2C, 0, 0,
                        1, 1, 0, 3, 0, 0, 0, 1, 0x00, 0xC8, 0, 0,
                        0, 0, 0, 0};
// BigTIFF, little-endian: LONG8 width 70000 and SHORT length 3.
const Piece kBigTiff = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0,
                        2, 0, 0, 0, 0, 0, 0, 0,
                        0, 1, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x70, 0x11, 0x01, 0, 0, 0, 0, 0,
                        1, 1, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0};
// An EXR's magic and version, then a channel list, a data window of
// (-2, 5) to (13, 24) (16 x 20), and the header's end.
const Piece kExrStart = {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0};
const Piece kExrChannels = {'c', 'h', 'a', 'n', 'n', 'e', 'l', 's', 0, 'c', 'h', 'l', 'i', 's', 't', 0,
                            3, 0, 0, 0, 'Y', 0, 0};
const Piece kExrWindow = {'d', 'a', 't', 'a', 'W', 'i', 'n', 'd', 'o', 'w', 0, 'b', 'o', 'x', '2', 'i', 0,
                          16, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0, 13, 0, 0, 0, 24, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Files, HeaderSizeOf,
    testing::Values(SizeCase{"PngHeader", Join({kPngSignature, kIhdr, kIend}), 1, 1},
                    SizeCase{"TiffLittleEndian", Join({kTiffLittle}), 16384, 16385},
                    SizeCase{"TiffBigEndianAfterPixels", Join({kTiffBig}), 300, 200},
                    SizeCase{"BigTiff", Join({kBigTiff}), 70000, 3},
                    SizeCase{"TiffHeaderOnly", Join({"II", {42, 0, 8, 0, 0, 0}}), 0, 0},
                    SizeCase{"TiffDirectoryPastTheEnd", Join({"II", {42, 0, 0, 1, 0, 0}}), 0, 0},
                    SizeCase{"TiffWithoutLength",
                             Join({"II", {42, 0, 8, 0, 0, 0, 1, 0, 0, 1, 4, 0, 1, 0, 0, 0, 9, 0, 0, 0}}), 0, 0},
                    SizeCase{"Exr", Join({kExrStart, kExrChannels, kExrWindow, {0}}), 16, 20},
                    SizeCase{"ExrCutBeforeItsWindow", Join({kExrStart, kExrChannels}), 0, 0},
                    SizeCase{"ExrNameWithoutEnd", Join({kExrStart, "channels"}), 0, 0}),
    test::CaseName<SizeCase>);

// A JPEG whose one scan is repeated `scans` times.
Bytes JpegWithScans(int scans) {
    Bytes file = Join({kJpegStart});
    const Bytes scan = Join({kScan});
    for (int i = 0; i < scans; ++i) file.insert(file.end(), scan.begin(), scan.end());
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

TEST(FindDamageOf, JpegScansUpToTheBoundPassAndOneMoreIsRefused) {
    EXPECT_EQ(FindDamage(JpegWithScans(kMaxJpegScans)), "");
    EXPECT_EQ(FindDamage(JpegWithScans(kMaxJpegScans + 1)),
              "it holds more than 1000 scans, where a real picture has a few dozen at most");
}

TEST(FindFileDamage, ReadsTheFileAndPassesFilesItCannotOpen) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("kelvane-damagecheck-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    {
        const Bytes cut = Join({kGifScreen, kGifImage});
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(cut.data(), 1, cut.size(), f);
        std::fclose(f);
    }
    EXPECT_EQ(FindFileDamage(path), kGifCut);
    std::filesystem::remove(path);
    EXPECT_EQ(FindFileDamage(path), "");                                       // missing
    EXPECT_EQ(FindFileDamage(std::filesystem::temp_directory_path()), "");  // a folder
    // A named pipe without a writer is passed at once, not waited on.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(FindFileDamage(path), "");
    std::filesystem::remove(path);
}

// A PNG of a 4 x 4 picture whose chunks, written at their offsets, leave the
// rest of the file a hole: `count` chunks of type `type` of 2 GB each, then
// IEND. On disk a few KB; 40 GB long with 20 chunks.
std::filesystem::path SparsePng(const std::filesystem::path& folder, const char* type, int count) {
    const std::filesystem::path path = folder / "sparse.png";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    const Bytes head = Join({{0x89}, "PNG\r\n", {0x1A, '\n'}, {0, 0, 0, 13}, "IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 8, 2, 0, 0, 0},
                             {0, 0, 0, 0}});
    EXPECT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    constexpr std::uint32_t kLength = 0x7FFFFFF0u;
    off_t at = static_cast<off_t>(head.size());
    for (int i = 0; i < count; ++i, at += 12 + kLength) {
        const Bytes chunk = Join({{kLength >> 24, (kLength >> 16) & 255, (kLength >> 8) & 255, kLength & 255}, type});
        EXPECT_EQ(::pwrite(fd, chunk.data(), chunk.size(), at), 8);
    }
    const Bytes end = Join({{0, 0, 0, 0}, "IEND", {0xAE, 0x42, 0x60, 0x82}});
    EXPECT_EQ(::pwrite(fd, end.data(), end.size(), at), 12);
    ::close(fd);
    return path;
}

// Decoders read through every chunk, skipped ones included: a 40 GB sparse
// file took a minute and 20 GB before its refusal. The walk reads only the
// chunks' heads and refuses what no picture of its size holds.
TEST(FindFileDamage, ASparseFileOfHugeChunksIsRefusedFromTheirHeads) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    EXPECT_EQ(FindFileDamage(SparsePng(folder, "zzZz", 20)),
              "the file is damaged: its chunks besides the image data run past 2147483645 bytes, more than a "
              "picture carries");
    EXPECT_EQ(FindFileDamage(SparsePng(folder, "IDAT", 2)),
              "the file is damaged: its image data runs past 2147483632 bytes, more than a picture of its size "
              "can hold");
}

// Under an address-space limit a whole-file mapping fails; the walk reads a
// window at a time and still runs, in a child process that holds the limit.
TEST(FindFileDamage, RunsUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds terabytes of address space: no limit can be set under it";
#endif
    QTemporaryDir dir;
    const std::filesystem::path path = SparsePng(dir.path().toStdString(), "zzZz", 20);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{8ull << 30, 8ull << 30};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        _exit(FindFileDamage(path).empty() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check passed a file it could not walk";
}

}  // namespace
}  // namespace kelvane::io
