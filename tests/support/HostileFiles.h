#pragma once

// Picture files that attack a reader, made byte by byte or from small
// pictures, for the tests of the window's decoding and of the batch tool.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <vector>

namespace kelvane::test {

// What a sound reader does with a file: refuses it, loads the small picture
// it holds, or either (a one-line refusal or some picture, never a signal).
enum class Expected { Refused, Loads, Survives };

struct HostileFile {
    const char* name;    // also the file's base name
    const char* suffix;  // the extension its format usually has, with the dot
    QByteArray bytes;
    Expected expected;
};

// A JPEG of the picture, baseline or progressive (several scans).
QByteArray Jpeg(const QImage& picture, bool progressive);

// A GIF89a of a picture with at most 256 colours: a global palette, an
// application and a comment extension, and a second frame with its own
// palette, so every kind of block is in it. Exact colours; the first frame is
// the picture.
QByteArray Gif(const QImage& picture);

// A PNG of the picture.
QByteArray Png(const QImage& picture);

// A small picture of many colours (under 256) for the files above.
QImage SmallPicture();

// A PNG of 8.6 KB whose tEXt chunk claims 0x7FFFFFFF bytes.
QByteArray PngWithHugeChunk();

// A 4096 x 4096 progressive JPEG with `scans` empty scans before its end
// (100,000 make about 1.1 MB).
QByteArray JpegWithEmptyScans(int scans);

// A 24-bit bitmap whose pixel data would start past the end of the file.
QByteArray BitmapOffsetPastTheEnd();

// Headers claiming 100000 x 100000 pixels (or the most the format can state)
// in BMP, PNG, JPEG, GIF, TIFF, TGA, WebP, PSD and OpenEXR.
std::vector<HostileFile> SizeBombs();

// Files that stopped, looped in or read past the buffers of the picture
// library's readers: a one-channel RGB PSD, a deflate RGBA16 TIFF of one
// strip, colour-mapped TGAs whose pixels name colours their map lacks, a DDS
// without a blue mask, TIFFs of 1024 channels and of one 32768 x 32768 tile,
// a PNG whose 110 zTXt chunks inflate to a gigabyte, and SGI, Cineon, ICO,
// IFF and HEIF files, which are not read at all.
std::vector<HostileFile> ReaderFaults();

// The whole table: the damaged files above, the size bombs, and good files
// that must still load.
std::vector<HostileFile> HostileFiles();

}  // namespace kelvane::test
