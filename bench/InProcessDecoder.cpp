// The batch tool as it read pictures before they went to a decoder process:
// the same readers, run in the program itself. Linked in place of the pool of
// decoders (io/Decoder.cpp) into kelvane-cli-in-process, for
// bench/batch_decoder_bench.sh to measure what the decoders cost a batch.
// Never installed: it gives up every protection the decoders give.
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "io/Decoder.h"
#include "io/ImageDetail.h"
#include "io/OiioCodec.h"
#include "io/Png.h"
#include "io/Tga.h"
#include "io/TgaCheck.h"

namespace kelvane::io {

ImageResult DecodeIsolated(const DecodeSource& source) {
    if (source.size == 0) return ReadFailure(source.shown, "there are no bytes");
    void* mapped = ::mmap(nullptr, source.size, PROT_READ, MAP_PRIVATE, source.fd, 0);
    if (mapped == MAP_FAILED) return ReadFailure(source.shown, std::strerror(errno));
    const std::span<const unsigned char> raw(static_cast<const unsigned char*>(mapped), source.size);
    std::optional<ImageResult> result;
    if (IsPng(raw)) {
        result = DecodePng(raw, source.shown);
    } else if (source.format == "tga" || source.format == "tpic") {
        if (std::string damage = TgaPaletteDamage(raw); !damage.empty()) result = ReadFailure(source.shown, damage);
        else result = DecodeTga(raw, source.shown);
    }
    if (!result) {
        const OiioAccess& oiio = Oiio();
        result = oiio.codec ? oiio.codec->readBytes(std::as_bytes(raw), source.format, source.shown, {}, {})
                            : ReadFailure(source.shown, oiio.error);
    }
    ::munmap(mapped, source.size);
    return std::move(*result);
}

void SetDecoderSettings(const DecoderSettings&) {}

}  // namespace kelvane::io
