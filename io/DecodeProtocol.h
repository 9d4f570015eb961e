#pragma once

// What the program and its picture decoder (kelvane-decode) say to each other
// over their socket. The program sends a request with the picture's bytes as
// a file descriptor (the file itself, opened for reading, or a memory file
// holding pasted bytes); the decoder answers with a reply, before which it may
// say what picture is coming (a reply marked `coming`, as soon as it knows, so
// that the program readies the memory while the rows decode) and then, as
// they decode, how many of its rows are done (a `DecodeProgress`, which the
// program shows and may answer by ending the decoder). A picture's pixels
// stay where the reader decoded them, in the decoder's memory: the program
// copies them straight out of it (process_vm_readv, one copy spread over its
// cores) and then says so with a `DecodeTaken`, upon which the decoder lets
// them go. Where the system lets no process read another's memory, the
// program asks for them in a memory file sent with the reply instead. Both
// sides are built from this header in one build, so the layout needs no
// versioning beyond its magic numbers.

#include <cstddef>
#include <cstdint>

#include "core/PictureLimits.h"

namespace kelvane::io {

inline constexpr std::uint32_t kDecodeRequestMagic = 0x4b445251;  // "KDRQ"
inline constexpr std::uint32_t kDecodeReplyMagic = 0x4b445250;    // "KDRP"
inline constexpr std::uint32_t kDecodeTakenMagic = 0x4b445454;    // "KDTT"
inline constexpr std::uint32_t kDecodeProgressMagic = 0x4b445047; // "KDPG"

// The file descriptor the decoder finds its socket on.
inline constexpr int kDecoderSocket = 3;

// The longest name or message either side sends; longer ones are cut.
inline constexpr std::size_t kDecodeTextBytes = 4096;

// A picture of at most this many bytes of pixels comes inside its reply,
// after the message text: for the small files of a batch one message does
// what the copy and its `DecodeTaken` would. The decoder says a picture is
// coming only when it is larger, worth readying memory for while it decodes.
inline constexpr std::size_t kInlinePixelBytes = 64 * 1024;

// The most address space one picture may cost the decoder beyond what it had
// when it started: a picture of the most pixels taken, four float channels,
// three times over (the reader's buffers, the picture, its copy handed over),
// and room for the readers' own tables.
inline constexpr std::uint64_t kMostDecodeBudget =
    (std::uint64_t{1} << 29) + 3 * kMaxPicturePixels * 16;

struct DecodeRequest {
    std::uint32_t magic = kDecodeRequestMagic;
    std::uint32_t shownLength = 0;     // bytes of the name that follow the request
    std::uint64_t size = 0;            // bytes of the picture behind the descriptor
    std::uint64_t memoryBudget = 0;    // address space the decoder may add for this picture
    std::uint32_t cpuSeconds = 0;      // processor time it may spend on it
    std::uint32_t pixelsInFile = 0;    // hand the pixels over in a memory file, not in place
    char format[16] = {};              // the name's extension, to go by when the bytes have no signature
};

struct DecodeReply {
    std::uint32_t magic = kDecodeReplyMagic;
    std::uint32_t ok = 0;              // a picture: its pixels inline, at `pixels`, or in the memory file sent
    std::uint32_t tooLarge = 0;
    std::uint32_t type = 0;            // ChannelType
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t channels = 0;
    std::uint32_t hasAlpha = 0;
    std::uint32_t needsLibrary = 0;    // a kind of file only a decoder with the picture library reads
    std::uint32_t errorLength = 0;     // bytes of the message that follow the reply
    std::uint64_t pixels = 0;          // where the pixels lie in the decoder's memory; 0: in the memory file sent
    std::uint32_t coming = 0;          // not the answer yet: the picture being decoded, as it will be
    std::uint32_t inlinePixels = 0;    // the pixels follow the message text in this reply
};

// Between the `coming` word and the answer: the rows of the picture decoded
// so far. Each says the coming picture's size and more rows than the one
// before, at most its height; the decoder sends one whenever another
// hundredth of the rows is done, for a picture it says is coming.
struct DecodeProgress {
    std::uint32_t magic = kDecodeProgressMagic;
    std::uint32_t reserved = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t rowsDone = 0;
};

// The program has the pixels (or gave up on them): the decoder may free them.
struct DecodeTaken {
    std::uint32_t magic = kDecodeTakenMagic;
};

}  // namespace kelvane::io
