#pragma once

// Pictures (core/Image.h) at the depth and with the channels their files
// hold: bitmaps, PNG and Targa read and written here, other bitmaps read
// through Qt, every other format through OpenImageIO.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Image.h"
#include "core/PictureLimits.h"
#include "core/Progress.h"
#include "core/SafeWrite.h"

namespace kelvane::io {

// What a reader in the decoder tells as it reads: the picture once it is
// made (its size, channels and type final, before any row is read into it),
// then how many of its rows are done, from one thread at a time.
using PictureMadeFn = std::function<void(const Image& picture)>;
using RowsDoneFn = std::function<void(std::size_t rowsDone)>;

struct ImageResult {
    Image image;
    std::string error;      // "" when ok(); else "<file>: <reason>"
    bool tooLarge = false;  // refused for its size (more pixels than the reader's bound)
    bool ok() const { return error.empty(); }
};

// Reads the first picture of a file in any format OpenImageIO reads, or a
// Windows bitmap (the usual ones here, the rest through Qt with the bitmap
// checks). The size is checked
// from the header before any pixel is decoded: more than `bound` pixels
// (kMaxPicturePixels, 16384 x 16384, unless the caller takes fewer) are
// refused. The name is used as its bytes.
// More than four channels: red, green and blue (by name, else the first three)
// and the alpha channel when one is named.
// `rows`, when given, is told how far the reading has come (the usual
// bitmaps row by row, the decoder's formats as it says, see DecodeSource);
// false from it stops the reading, which then fails ("<file>: " kReadingStopped).
ImageResult ReadImage(const std::filesystem::path& path, std::uint64_t bound = kMaxPicturePixels,
                      const RowsFn& rows = {});

// The same for a file held in memory (the clipboard's bytes), its format found
// from its content; `name` is what the messages call it. `rows` as
// ReadImage's, for the formats decoded in the decoder.
ImageResult ReadImageFromMemory(std::span<const std::byte> bytes, std::string_view name,
                                std::uint64_t bound = kMaxPicturePixels, const RowsFn& rows = {});

// How hard the encoders pack: zlib's level for PNG (0 stores, 9 packs
// hardest; 6 by default, as libpng's), and the EXR compression ("zip", the
// default, "piz", "dwaa" or "none"). Other formats take no setting.
inline constexpr int kDefaultPngLevel = 6;
struct Compression {
    int pngLevel = kDefaultPngLevel;
    std::string exr = "zip";
};

// Reads `text` as a compression setting into `compression`: a digit 0 to 9
// is a PNG level, zip, piz, dwaa or none an EXR compression. False for
// anything else.
bool ReadCompression(std::string_view text, Compression& compression);

// Writes the picture in the format its extension names, at the picture's
// depth where the format takes it (16-bit PNG and TIFF, half and float EXR)
// and else converted (see WrittenType); .bmp is always a 24-bit bitmap
// without alpha, and formats without alpha drop it. The bytes go to a
// temporary file beside the target, renamed over it once they are all on
// disk. Returns "" or "cannot write <file>: <reason>".
// `rows`, when given, is told the rows encoded (bitmaps, PNG and Targa row
// by row, EXR block by block, the picture library's formats a strip at a
// time) and asked
// once more before the rename; false from it stops the writing, the target
// as it was and the temporary file removed ("<reason>" kWritingStopped).
std::string WriteImage(const Image& image, const std::filesystem::path& path, const Compression& compression = {},
                       const RowsFn& rows = {});
// The same up to the rename: the file's bytes wait under their temporary
// name in `staged` until its Commit, so several files can take their names
// together once all are written.
std::string StageImage(const Image& image, const std::filesystem::path& path, StagedFile& staged,
                       const Compression& compression = {}, const RowsFn& rows = {});

// The extensions (lower case, no dot, sorted) that ReadImage and WriteImage take.
const std::vector<std::string>& ReadableExtensionList();
const std::vector<std::string>& WritableExtensionList();
// Whether an extension (lower case, no dot) is among those; bitmaps' are
// known without loading the picture library.
bool IsReadableExtension(std::string_view extension);
bool IsWritableExtension(std::string_view extension);
// The extension of a path in lower case, without its dot.
std::string ExtensionOf(const std::filesystem::path& path);

// Whether a file of `extension` (a writable one) keeps a picture's alpha:
// bitmaps do not, PNG and TGA do, the other formats as their writers say.
bool KeepsAlpha(std::string_view extension);

// The channel type a picture of `type` is written in to a file of extension
// `extension`: its own where the format takes it, else a deeper one that
// holds it exactly (8-bit in EXR: half; 16-bit in EXR: float; integers in
// Radiance HDR: float), else the deepest integer the format takes (float in
// PNG: 16-bit), else 8 bits.
ChannelType WrittenType(ChannelType type, std::string_view extension);

}  // namespace kelvane::io
