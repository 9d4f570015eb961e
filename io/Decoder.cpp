#include "io/Decoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/PictureLimits.h"
#include "core/Parallel.h"
#include "io/DecodeChannel.h"
#include "io/DecodeProtocol.h"
#include "io/ImageDetail.h"
#include "io/OiioCodec.h"

extern char** environ;

namespace kelvane::io {
namespace {

constexpr const char* kDecoderName = "kelvane-decode";

// What Exchange gives back when the file needs a decoder with the library.
const std::string kNeedsLibrary = "\x01";

struct Decoder {
    pid_t pid = -1;
    int socket = -1;
    bool library = false;
};

// Ends a decoder for good and reaps it, so that no zombie is left.
void Stop(Decoder& decoder) {
    if (decoder.socket >= 0) ::close(decoder.socket);
    if (decoder.pid > 0) {
        ::kill(decoder.pid, SIGKILL);
        while (::waitpid(decoder.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    decoder = Decoder();
}

// Whether a decoder kept idle is still there to answer.
bool Alive(const Decoder& decoder) {
    pollfd hangup{decoder.socket, 0, 0};
    return ::poll(&hangup, 1, 0) == 0 && ::waitpid(decoder.pid, nullptr, WNOHANG) == 0;
}

std::string FindDecoder() {
    for (const std::string& folder : ProgramSearchPath()) {
        std::string path = folder + "/" + kDecoderName;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

class Pool {
public:
    ~Pool() {
        for (Decoder& decoder : idle_) Stop(decoder);
    }

    void Configure(const DecoderSettings& settings) {
        const std::lock_guard lock(mutex_);
        settings_ = settings;
        for (Decoder& decoder : idle_) Stop(decoder);
        idle_.clear();
    }

    DecoderSettings Settings() {
        const std::lock_guard lock(mutex_);
        return settings_;
    }

    // An idle decoder of the kind asked for, else a new one; `error` says why
    // none could be started.
    Decoder Take(bool library, std::string& error) {
        std::string program;
        {
            const std::lock_guard lock(mutex_);
            for (auto it = idle_.begin(); it != idle_.end();) {
                if (it->library != library) {
                    ++it;
                    continue;
                }
                Decoder decoder = *it;
                it = idle_.erase(it);
                if (Alive(decoder)) return decoder;
                Stop(decoder);
            }
            if (settings_.program.empty() && found_.empty()) found_ = FindDecoder();
            program = settings_.program.empty() ? found_ : settings_.program;
        }
        if (program.empty()) {
            error = std::string("the picture reader cannot be started: ") + kDecoderName + " is not installed";
            return {};
        }
        return Start(program, library, error);
    }

    // A decoder that answered is kept for the next picture, as many as there
    // are cores.
    void Give(Decoder decoder) {
        {
            const std::lock_guard lock(mutex_);
            if (idle_.size() < AvailableCores()) {
                idle_.push_back(decoder);
                return;
            }
        }
        Stop(decoder);
    }

private:
    static Decoder Start(const std::string& program, bool library, std::string& error) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            error = std::string("the picture reader cannot be started: ") + std::strerror(errno);
            return {};
        }
        // Above the number the decoder finds it on, so that moving it there
        // clears its close-on-exec mark.
        const int child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kDecoderSocket + 1);
        ::close(pair[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, child, kDecoderSocket);
        for (int stream : {0, 1, 2})
            posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // The program's own signal handling stays out of the decoder.
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::string flag = "--library";
        std::string name = program;
        char* argv[] = {name.data(), library ? flag.data() : nullptr, nullptr};
        pid_t pid = -1;
        const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(child);
        if (failed != 0) {
            ::close(pair[0]);
            error = std::string("the picture reader cannot be started: ") + std::strerror(failed);
            return {};
        }
        return Decoder{pid, pair[0], library};
    }

    std::mutex mutex_;
    std::vector<Decoder> idle_;
    DecoderSettings settings_;
    std::string found_;
};

Pool& Decoders() {
    static Pool pool;
    return pool;
}

std::chrono::milliseconds TimeAllowed(const DecodeSource& source, const DecoderSettings& settings) {
    if (settings.timeout.count() > 0) return settings.timeout;
    const double pixels = static_cast<double>(source.width) * static_cast<double>(source.height);
    const double seconds = 5.0 + std::max(pixels / 1e6, static_cast<double>(source.size) / 1e6);
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
}

// The address space a picture may cost the decoder: room for the readers'
// own tables and three times its pixels at four float channels, for the size
// its header promised or, where none was read, the largest taken.
std::uint64_t MemoryBudget(const DecodeSource& source) {
    const double promised = source.width > 0 && source.height > 0
                                ? static_cast<double>(source.width) * static_cast<double>(source.height)
                                : static_cast<double>(kMaxPicturePixels);
    const double bytes = static_cast<double>(std::uint64_t{1} << 29) +
                         3.0 * std::min(promised, static_cast<double>(kMaxPicturePixels)) * 16.0;
    return std::min(kMostDecodeBudget, static_cast<std::uint64_t>(bytes));
}

// How often a wait for the decoder asks whether to go on.
constexpr long long kProgressSliceMs = 100;

enum class Wait { Ready, TimeUp, Stopped };

// Waits until the decoder has something to say or the time is up; with
// `rows`, asks it every slice meanwhile whether to go on, telling it
// `progress` again.
Wait Answered(int socket, std::chrono::steady_clock::time_point deadline, const RowsFn& rows,
              const RowProgress& progress) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Wait::TimeUp;
        const long long slice = std::min<long long>(left.count(), rows ? kProgressSliceMs : 1 << 30);
        pollfd wait{socket, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(slice));
        if (ready > 0) return Wait::Ready;
        if (ready < 0 && errno != EINTR) return Wait::TimeUp;
        if (ready == 0 && !KeepGoing(rows, progress)) return Wait::Stopped;
    }
}

bool IsType(std::uint32_t type) { return type <= static_cast<std::uint32_t>(ChannelType::F32); }

// Set once the system has refused to let this program read a decoder's
// memory: from then on pixels come in memory files.
std::atomic<bool> memoryReadRefused = false;

// What Exchange gives back when the pixels must be asked for again, in a file.
const std::string kAskForFile = "\x02";

// The picture a reply describes, checked against what it must be and made
// ready for its pixels, or the reason it cannot be taken.
std::string Checked(const DecodeReply& reply, const DecodeSource& source, Image& image) {
    if (!IsType(reply.type) || reply.channels < 1 || reply.channels > 4 || reply.width < 1 || reply.height < 1 ||
        (reply.hasAlpha && reply.channels != 2 && reply.channels != 4))
        return "the picture reader gave back no picture of a kind taken";
    if (ExceedsPixels(reply.width, reply.height, kMaxPicturePixels))
        return "the picture reader gave back a picture larger than its header said";
    if (source.width > 0 && source.height > 0 &&
        (reply.width != static_cast<std::uint64_t>(source.width) || reply.height != static_cast<std::uint64_t>(source.height)))
        return "the picture reader gave back a picture of another size than its header says";
    try {
        image = Image::Make(reply.width, reply.height, reply.channels, static_cast<ChannelType>(reply.type),
                            reply.hasAlpha != 0);
    } catch (const std::bad_alloc&) {
        return "there is not enough memory for its pixels";
    }
    return {};
}

// Whether two replies describe the same picture.
bool Same(const DecodeReply& a, const DecodeReply& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels && a.type == b.type &&
           a.hasAlpha == b.hasAlpha;
}

// Copies the picture's bytes, in pieces on every core, with `read(to, at,
// count)`, which returns the bytes it copied or -1 with errno set. The errno
// of the first piece that failed, else 0; a piece cut short is EFAULT.
template <class Read>
int CopyInPieces(Image& image, Read read) {
    std::byte* to = image.data.data();
    std::atomic<int> failed = 0;
    ParallelChunks(static_cast<long long>(image.data.size()), [&](long long begin, long long end) {
        for (auto at = static_cast<std::size_t>(begin); at < static_cast<std::size_t>(end);) {
            const ssize_t n = read(to + at, at, static_cast<std::size_t>(end) - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int expected = 0;
                failed.compare_exchange_strong(expected, n < 0 ? errno : EFAULT);
                return;
            }
            at += static_cast<std::size_t>(n);
        }
    }, 1 << 22);
    return failed;
}

// The pixels that came inside the reply, which must be exactly the picture's.
std::string FillInline(int pixels, std::string_view inlined, Image& image) {
    if (pixels >= 0 || inlined.size() != image.data.size())
        return "the picture reader gave back pixels that do not fill the picture";
    std::memcpy(image.data.data(), inlined.data(), inlined.size());
    return {};
}

// The pixels from the memory file the decoder sent, which must hold them exactly.
std::string FillFromFile(int pixels, Image& image) {
    struct stat info {};
    if (pixels < 0 || ::fstat(pixels, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != image.data.size())
        return "the picture reader gave back pixels that do not fill the picture";
    if (CopyInPieces(image, [&](std::byte* to, std::size_t at, std::size_t count) {
            return ::pread(pixels, to, count, static_cast<off_t>(at));
        }) != 0)
        return "the picture reader gave back pixels that do not fill the picture";
    return {};
}

// The pixels copied out of the decoder's own memory, from where it says they
// lie: any address it names is read as bytes of that process, never of this
// one, so a wrong one costs at most the picture. `refused` says the system
// forbids the read (the pixels must come in a file).
std::string FillFromDecoder(pid_t pid, std::uint64_t address, Image& image, bool& refused) {
    const int failed = CopyInPieces(image, [&](std::byte* to, std::size_t at, std::size_t count) {
        const iovec local{to, count};
        const iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address + at)), count};
        return ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    });
    refused = failed == EPERM || failed == EACCES || failed == ENOSYS;
    return failed == 0 ? std::string() : "the picture reader gave back pixels that do not fill the picture";
}

// One exchange with a decoder; `healthy` says whether it may serve again.
ImageResult Exchange(Decoder& decoder, const DecodeSource& source, const DecoderSettings& settings, bool& healthy) {
    healthy = false;
    DecodeRequest request;
    request.size = source.size;
    request.memoryBudget = MemoryBudget(source);
    request.pixelsInFile = settings.pixelsInFile || memoryReadRefused ? 1 : 0;
    const std::chrono::milliseconds allowed = TimeAllowed(source, settings);
    request.cpuSeconds = static_cast<std::uint32_t>(allowed.count() / 1000 + 1);
    std::strncpy(request.format, source.format.c_str(), sizeof request.format - 1);
    const std::string shown = source.shown.substr(0, kDecodeTextBytes);
    request.shownLength = static_cast<std::uint32_t>(shown.size());
    const std::array<iovec, 2> out = {iovec{&request, sizeof request}, iovec{const_cast<char*>(shown.data()), shown.size()}};
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    if (!SendMessage(decoder.socket, out, source.fd)) return ReadFailure(source.shown, std::string(kDecoderStopped));

    // The answer, after at most one word of the picture coming, whose memory
    // is made ready while its rows decode.
    DecodeReply reply, coming;
    std::string body;  // the message text, then any pixels inline
    int pixels = -1;
    Image ready;
    RowProgress progress{static_cast<std::uint64_t>(std::max<std::int64_t>(source.width, 0)),
                         static_cast<std::uint64_t>(std::max<std::int64_t>(source.height, 0)), 0};
    for (;;) {
        const Wait wait = Answered(decoder.socket, deadline, source.rows, progress);
        if (wait == Wait::Stopped) return ReadFailure(source.shown, std::string(kReadingStopped));
        if (wait == Wait::TimeUp) return ReadFailure(source.shown, std::string(kDecoderStopped));
        body.assign(kDecodeTextBytes + kInlinePixelBytes, '\0');
        const std::array<iovec, 2> in = {iovec{&reply, sizeof reply}, iovec{body.data(), body.size()}};
        const ssize_t received = ReceiveMessage(decoder.socket, in, pixels);
        if (received >= static_cast<ssize_t>(sizeof reply.magic) && reply.magic == kDecodeProgressMagic) {
            // Rows of the coming picture, more than before: anything else is
            // not a decoder to go on with.
            DecodeProgress said;
            std::memcpy(static_cast<void*>(&said), &reply, std::min(sizeof said, static_cast<std::size_t>(received)));
            if (received != static_cast<ssize_t>(sizeof said) || pixels >= 0 || !coming.coming ||
                said.width != coming.width || said.height != coming.height || said.rowsDone <= progress.done ||
                said.rowsDone > said.height) {
                if (pixels >= 0) ::close(pixels);
                return ReadFailure(source.shown, std::string(kDecoderStopped));
            }
            progress = {said.width, said.height, said.rowsDone};
            if (!KeepGoing(source.rows, progress)) return ReadFailure(source.shown, std::string(kReadingStopped));
            continue;
        }
        const bool repeated = reply.coming && coming.coming;
        if (received < static_cast<ssize_t>(sizeof reply) || reply.magic != kDecodeReplyMagic || repeated ||
            (reply.coming && pixels >= 0)) {
            if (pixels >= 0) ::close(pixels);
            return ReadFailure(source.shown, std::string(kDecoderStopped));
        }
        body.resize(static_cast<std::size_t>(received) - sizeof reply);
        if (!reply.coming) break;
        coming = reply;
        // A picture not to be taken is refused now; the decoder is stopped.
        if (const std::string wrong = Checked(coming, source, ready); !wrong.empty())
            return ReadFailure(source.shown, wrong);
        // The picture's pages are made now, while the decoder works, rather
        // than one fault at a time as the pixels are copied in.
        FaultInParallel(ready.data.data(), ready.data.size());
        progress = {coming.width, coming.height, 0};
        if (!KeepGoing(source.rows, progress)) return ReadFailure(source.shown, std::string(kReadingStopped));
    }
    healthy = true;
    ImageResult result;
    if (reply.needsLibrary) {
        if (pixels >= 0) ::close(pixels);
        result.error = kNeedsLibrary;
        return result;
    }
    const std::size_t textBytes = std::min<std::size_t>({reply.errorLength, kDecodeTextBytes, body.size()});
    const std::string error = body.substr(0, textBytes);
    const std::string_view inlined = std::string_view(body).substr(textBytes);
    if (reply.ok) {
        const bool inPlace = pixels < 0 && reply.pixels != 0 && !request.pixelsInFile && !reply.inlinePixels;
        bool refused = false;
        std::string wrong;
        if (!coming.coming) wrong = Checked(reply, source, result.image);
        else if (!Same(reply, coming)) wrong = "the picture reader gave back another picture than it said";
        else result.image = std::move(ready);
        if (wrong.empty() && reply.inlinePixels) wrong = FillInline(pixels, inlined, result.image);
        else if (wrong.empty()) wrong = inPlace ? FillFromDecoder(decoder.pid, reply.pixels, result.image, refused)
                                                : FillFromFile(pixels, result.image);
        if (inPlace) {
            const DecodeTaken taken;
            const std::array<iovec, 1> part = {iovec{const_cast<DecodeTaken*>(&taken), sizeof taken}};
            if (!SendMessage(decoder.socket, part, -1)) healthy = false;
        }
        if (refused) {
            memoryReadRefused = true;
            result = ImageResult();
            result.error = kAskForFile;
        } else if (!wrong.empty()) {
            healthy = false;  // a decoder that says one thing and hands over another is not asked again
            result = ReadFailure(source.shown, wrong);
        }
    } else {
        // The message names the picture as the request did; anything else
        // is not the decoder's own word.
        const std::string prefix = source.shown + ": ";
        result.error = error.compare(0, prefix.size(), prefix) == 0 && error.size() > prefix.size()
                           ? error
                           : ReadFailure(source.shown, "").error;
        result.tooLarge = reply.tooLarge != 0;
    }
    if (pixels >= 0) ::close(pixels);
    return result;
}

}  // namespace

void SetDecoderSettings(const DecoderSettings& settings) { Decoders().Configure(settings); }

ImageResult DecodeIsolated(const DecodeSource& source) {
    Pool& pool = Decoders();
    const DecoderSettings settings = pool.Settings();
    for (bool library = source.library;; library = true) {
        std::string error;
        Decoder decoder = pool.Take(library, error);
        if (decoder.pid < 0) return ReadFailure(source.shown, error);
        bool healthy = false;
        ImageResult result = Exchange(decoder, source, settings, healthy);
        // Pixels the system would not let this program read are asked for
        // again, in a file (once: the refusal holds from then on).
        if (result.error == kAskForFile) result = Exchange(decoder, source, settings, healthy);
        if (healthy) pool.Give(decoder);
        else Stop(decoder);
        // A Targa file of a kind read only by the library goes to a decoder that has it.
        if (result.error != kNeedsLibrary || library) return result;
    }
}

}  // namespace kelvane::io
