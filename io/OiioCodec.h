#pragma once

// The formats read and written through OpenImageIO, as a table of functions.
// The table lives in a module of its own (kelvane_oiio) that is opened the
// first time a picture needs it: the
// library and the few hundred it pulls in cost a third of a second to load,
// which bitmaps, --help and the window's start need not pay.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/Image.h"

namespace kelvane::io {

// The version of the table below, which the programs and the module are
// built with: raise it whenever a function's meaning, a type it takes or the
// table's order changes, so that a module left from another build is refused
// rather than called.
inline constexpr std::uint32_t kOiioCodecVersion = 5;

struct OiioCodec {
    // kOiioCodecVersion and sizeof(OiioCodec) as the module was built; they
    // stay the first two members in every version.
    std::uint32_t version;
    std::size_t size;

    // Reads the first picture of the bytes, in the format their signature
    // names, else the one the extension `format` names ("" for none); `shown`
    // is what the messages call them. Only the decoder process calls it: the
    // readers never open a file by name. `made` and `rows` (either may be
    // empty) are told the picture once it is made and the rows read into it,
    // a strip of scanlines or a row of tiles at a time.
    ImageResult (*readBytes)(std::span<const std::byte> bytes, const std::string& format, const std::string& shown,
                             const PictureMadeFn& made, const RowsDoneFn& rows);
    // Encodes the picture in the format of `extension` into `bytes`, an EXR
    // with the compression `exr` names; "" or the reason. `rows` is told the
    // rows encoded, a strip at a time, and stops the encoding
    // (kWritingStopped) when it says so.
    std::string (*write)(const Image& image, const std::string& extension, const std::string& exr,
                         std::vector<unsigned char>& bytes, const RowsFn& rows);
    // The extensions (lower case, no dot) the library reads, and those it
    // writes into memory; neither with the bitmaps Qt handles added.
    std::vector<std::string> (*readableExtensions)();
    std::vector<std::string> (*writableExtensions)();
    // Whether the writer of `extension` keeps an alpha channel.
    bool (*keepsAlpha)(const std::string& extension);
};

// The table, the library loaded on the first call (once, whichever thread
// asks first); null when it cannot be loaded, and then `error` says why
// ("cannot load the picture library: ...").
struct OiioAccess {
    const OiioCodec* codec = nullptr;
    std::string error;
};
const OiioAccess& Oiio();

// The folders the loader searches for the program's own libraries, in its
// order: LD_LIBRARY_PATH, the program's RUNPATH with $ORIGIN expanded, the
// system's. The module and the picture decoder live in one of them.
std::vector<std::string> ProgramSearchPath();

// Why a module's table cannot be used, to follow the module's name ("is of
// version 2; this program needs version 1"), or "" when it can.
std::string RefusedCodec(const OiioCodec* codec);

}  // namespace kelvane::io

// The module's one entry point, the only symbol it exports.
#if defined(KELVANE_OIIO_EXPORT) && defined(__GNUC__)
#define KELVANE_OIIO_ENTRY __attribute__((visibility("default")))
#else
#define KELVANE_OIIO_ENTRY
#endif
extern "C" KELVANE_OIIO_ENTRY const kelvane::io::OiioCodec* kelvane_oiio_codec();
