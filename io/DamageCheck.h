#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kelvane::io {

// Why a picture file is damaged, or "" when nothing is wrong with it that
// these checks know of. The format is told by the file's first bytes; the
// checks walk its structure without decoding a pixel, so they run before any
// decoder sees the file and cost little more than one look at its bytes:
//
// - PNG: every chunk must fit in what is left of the file (a text chunk
//   claiming 2 GB in a file of a few KB makes decoders allocate the 2 GB),
//   and the file must reach its IEND chunk.
// - JPEG: every marker segment must fit, the file must reach its end-of-image
//   marker, and it may hold at most kMaxJpegScans scans.
// - GIF: the colour tables, extensions and images with their chains of data
//   blocks must all be there, up to the trailer.
//
// Other formats and bytes that are no picture pass; their decoders judge them.
// Windows bitmaps have their own check, BitmapDamage, which looks at the
// pixel data once the header's size has been accepted.
// The reason reads as the end of a sentence about the file ("the file is cut
// short: ..."); the caller puts the file's name in front of it.
std::string FindDamage(std::span<const unsigned char> bytes);

// FindDamage over the bytes of a file, which is mapped rather than read into
// memory. "" when the file cannot be opened: the decoder then says why.
std::string FindFileDamage(const std::filesystem::path& path);

// FindDamage's reason, and the size the header claims where the walk reads
// one: a PNG's header, a JPEG's first frame, a TIFF's first directory or an
// EXR's first data window (0 x 0 elsewhere), so that a large picture's
// progress can be told while its decoder is still starting (a decoder with
// the picture library takes a second or more to start under load). A
// progressive JPEG's decoder holds every coefficient of the frame from the moment it opens the file, so
// a forged 63759 x 33800 frame costs gigabytes before any size can be
// checked: the caller refuses an oversize frame first.
struct PictureCheck {
    std::string damage;
    std::int64_t width = 0;
    std::int64_t height = 0;
};
PictureCheck CheckPicture(std::span<const unsigned char> bytes);
PictureCheck CheckPictureFile(const std::filesystem::path& path);

// The most scans a JPEG file may hold. A progressive file as encoders write
// it has about 10 (6 for grey); each scan costs the decoder one more pass over
// every coefficient of the picture, so a forged file of 100,000 empty scans
// at 4096 x 4096 keeps a decoder busy for minutes, while 1,000 such scans,
// 100 times what any encoder writes, cost it about 2 seconds.
inline constexpr int kMaxJpegScans = 1000;

}  // namespace kelvane::io
