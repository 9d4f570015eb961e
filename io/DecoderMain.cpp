// kelvane-decode: the process that turns a picture's bytes from outside into
// pixels, so that a reader that crashes, overruns its buffers, loops or
// swallows memory on a hostile file takes down nothing but itself. It holds
// only the bytes it is given: it opens no file, socket or process once it has
// started (a system-call filter refuses them), keeps no descriptor but its
// socket, and runs within the address space and processor time each request
// grants. It serves requests one after another until its socket closes.
//
// Usage (by the programs only): kelvane-decode [--library | --check-confinement]
// --library loads the picture library first, for formats other than PNG and
// the Targa and EXR files read here (io/Tga.h, io/Exr.h);
// --check-confinement confines the process and exits 0 only if opening a
// file, making a socket and starting a process are then all refused.

#include <fcntl.h>
#include <malloc.h>
#include <seccomp.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "io/DecodeChannel.h"
#include "io/DecodeProtocol.h"
#include "io/Exr.h"
#include "io/ImageDetail.h"
#include "io/OiioCodec.h"
#include "io/Png.h"
#include "io/Tga.h"
#include "io/TgaCheck.h"

namespace kelvane::io {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The address space mapped now, from the system's own count; 0 if unknown.
std::uint64_t MappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Refuses, with EPERM, every call that reaches outside the process: opening
// or making files, sockets, new processes (threads stay allowed: the readers
// may start them), and signals to other processes. What a decoder needs,
// memory, its descriptors and its socket, stays.
bool Confine() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter) return false;
    const int refuse = SCMP_ACT_ERRNO(EPERM);
    bool ok = true;
    for (const char* name :
         {"open", "openat", "openat2", "creat", "open_by_handle_at", "name_to_handle_at", "socket", "socketpair",
          "connect", "bind", "listen", "accept", "accept4", "execve", "execveat", "fork", "vfork", "ptrace",
          "process_vm_readv", "process_vm_writev", "kill", "link", "linkat", "symlink", "symlinkat", "unlink",
          "unlinkat", "rename", "renameat", "renameat2", "mkdir", "mkdirat", "rmdir", "mknod", "mknodat", "chmod",
          "fchmod", "fchmodat", "chown", "fchown", "fchownat", "lchown", "truncate", "mount", "umount2", "chdir",
          "fchdir", "chroot", "pivot_root", "io_uring_setup", "bpf", "perf_event_open",
          "userfaultfd", "init_module", "finit_module", "keyctl", "add_key", "request_key", "personality"}) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call != __NR_SCMP_ERROR) ok = ok && seccomp_rule_add(filter, refuse, call, 0) == 0;
    }
    // clone3 passes its flags in memory, where a filter cannot read them:
    // refused as unknown, so the C library falls back to clone, whose flags
    // it can. A clone that makes a process rather than a thread is refused.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    ok = ok && seccomp_rule_add(filter, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

// The soft limit of a resource, never above its hard limit, which the
// decoder sets once as it starts and cannot raise afterwards.
void Limit(int resource, rlim_t soft) {
    rlimit limit{};
    ::getrlimit(resource, &limit);
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? soft : std::min(soft, limit.rlim_max);
    ::setrlimit(resource, &limit);
}

void LimitHard(int resource, rlim_t hard) {
    rlimit limit{};
    ::getrlimit(resource, &limit);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < hard) return;
    limit.rlim_max = hard;
    limit.rlim_cur = std::min(limit.rlim_cur, hard);
    ::setrlimit(resource, &limit);
}

std::uint64_t CpuSecondsUsed() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
}

int CheckConfinement() {
    if (!Confine()) return 2;
    const bool file = ::open("/dev/null", O_RDONLY) < 0 && errno == EPERM;
    const bool socket = ::socket(AF_UNIX, SOCK_STREAM, 0) < 0 && errno == EPERM;
    const bool process = ::fork() < 0 && errno == EPERM;
    return file && socket && process ? 0 : 1;
}

bool Reply(const DecodeReply& reply, const std::string& error, int pixels, std::span<const std::byte> inlined = {}) {
    const std::array<iovec, 3> parts = {iovec{const_cast<DecodeReply*>(&reply), sizeof reply},
                                        iovec{const_cast<char*>(error.data()), error.size()},
                                        iovec{const_cast<std::byte*>(inlined.data()), inlined.size()}};
    return SendMessage(kDecoderSocket, parts, pixels);
}

// A reply describing the picture: its size, channels and type.
DecodeReply Describing(const Image& image) {
    DecodeReply reply;
    reply.ok = 1;
    reply.width = image.width;
    reply.height = image.height;
    reply.channels = image.channels;
    reply.type = static_cast<std::uint32_t>(image.type);
    reply.hasAlpha = image.hasAlpha ? 1 : 0;
    return reply;
}

// Says what picture is coming, while its rows decode: once a request, as the
// program takes it; then how many of its rows are done, at each hundredth.
// A lost message is found out by the answer's.
class Coming {
public:
    void Made(const Image& image) {
        if (said_ || image.data.size() <= kInlinePixelBytes) return;
        said_ = true;
        width_ = image.width;
        height_ = image.height;
        DecodeReply reply = Describing(image);
        reply.coming = 1;
        Reply(reply, {}, -1);
    }

    void Rows(std::size_t done) {
        if (!said_ || done > height_) return;
        const std::uint64_t hundredths = done * std::uint64_t{100} / height_;
        if (hundredths <= hundredths_) return;
        hundredths_ = hundredths;
        DecodeProgress progress;
        progress.width = width_;
        progress.height = height_;
        progress.rowsDone = done;
        const std::array<iovec, 1> part = {iovec{&progress, sizeof progress}};
        SendMessage(kDecoderSocket, part, -1);
    }

private:
    bool said_ = false;
    std::uint64_t width_ = 0, height_ = 0, hundredths_ = 0;
};

// The picture's pixels in a memory file of their own, or -1, for a program
// that may not read them where they are. Written, not
// mapped and copied: the system copies into the file's pages without a
// fault for each of them.
int PixelFile(const Image& image) {
    const int fd = ::memfd_create("kelvane-pixels", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const std::size_t size = image.data.size();
    const auto* from = reinterpret_cast<const char*>(image.data.data());
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, from + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

// Waits until the program has copied a picture's pixels out of this process,
// which it may read only until then. False when the socket closes instead.
bool AwaitTaken() {
    DecodeTaken taken;
    taken.magic = 0;
    const std::array<iovec, 1> part = {iovec{&taken, sizeof taken}};
    int fd = -1;
    const ssize_t received = ReceiveMessage(kDecoderSocket, part, fd);
    if (fd >= 0) ::close(fd);
    ::prctl(PR_SET_DUMPABLE, 0);
    return received == static_cast<ssize_t>(sizeof taken) && taken.magic == kDecodeTakenMagic;
}

// The picture, or nothing when only the picture library reads this kind of
// file and this decoder has not loaded it.
std::optional<ImageResult> Decode(std::span<const std::byte> bytes, const DecodeRequest& request,
                                  const std::string& shown, const OiioCodec* codec, const std::string& codecError,
                                  bool library) {
    const std::span<const unsigned char> raw(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Every reader but the Targa one (whose files are read in moments) says
    // what is coming and then its rows.
    Coming coming;
    const PictureMadeFn made = [&](const Image& image) { coming.Made(image); };
    const RowsDoneFn rows = [&](std::size_t done) { coming.Rows(done); };
    if (IsPng(raw)) return DecodePng(raw, shown, made, rows);
    if (IsExr(raw))
        if (std::optional<ImageResult> read = DecodeExr(raw, shown, made, rows)) return read;
    const std::string format(request.format, strnlen(request.format, sizeof request.format));
    if (format == "tga" || format == "tpic") {
        if (std::string damage = TgaPaletteDamage(raw); !damage.empty()) return ReadFailure(shown, damage);
        if (std::optional<ImageResult> read = DecodeTga(raw, shown)) return read;
    }
    if (!library) return std::nullopt;
    if (!codec) return ReadFailure(shown, codecError);
    return codec->readBytes(bytes, format, shown, made, rows);
}

// One request: the bytes mapped, decoded within the limits it grants, the
// answer sent. False when the socket is closed or broken.
bool Serve(std::uint64_t baseline, const OiioCodec* codec, const std::string& codecError, bool library) {
    DecodeRequest request;
    std::string shown(kDecodeTextBytes, '\0');
    const std::array<iovec, 2> parts = {iovec{&request, sizeof request}, iovec{shown.data(), shown.size()}};
    int input = -1;
    const ssize_t received = ReceiveMessage(kDecoderSocket, parts, input);
    if (received <= 0) return false;
    if (static_cast<std::size_t>(received) < sizeof request || request.magic != kDecodeRequestMagic || input < 0) {
        if (input >= 0) ::close(input);
        return false;
    }
    shown.resize(std::min<std::size_t>(request.shownLength, static_cast<std::size_t>(received) - sizeof request));

    if (!kAddressSanitizer && baseline > 0) Limit(RLIMIT_AS, baseline + request.memoryBudget);
    Limit(RLIMIT_CPU, CpuSecondsUsed() + request.cpuSeconds);

    ImageResult result;
    void* mapped = request.size > 0 ? ::mmap(nullptr, request.size, PROT_READ, MAP_PRIVATE, input, 0) : MAP_FAILED;
    ::close(input);
    if (mapped == MAP_FAILED) {
        result = ReadFailure(shown, request.size > 0 ? std::strerror(errno) : "there are no bytes");
    } else {
        std::optional<ImageResult> decoded =
            Decode({static_cast<const std::byte*>(mapped), request.size}, request, shown, codec, codecError, library);
        ::munmap(mapped, request.size);
        if (!decoded) {
            DecodeReply reply;
            reply.needsLibrary = 1;
            return Reply(reply, {}, -1);
        }
        result = std::move(*decoded);
    }

    int pixels = -1;
    if (result.ok() && request.pixelsInFile) {
        pixels = PixelFile(result.image);
        if (pixels < 0) result = ReadFailure(shown, "there is not enough memory to hand its pixels over");
    }
    DecodeReply reply = result.ok() ? Describing(result.image) : DecodeReply();
    std::span<const std::byte> inlined;
    if (result.ok() && pixels < 0 && result.image.data.size() <= kInlinePixelBytes) {
        reply.inlinePixels = 1;
        inlined = {result.image.data.data(), result.image.data.size()};
    } else if (result.ok() && pixels < 0) {
        reply.pixels = reinterpret_cast<std::uintptr_t>(result.image.data.data());
    }
    reply.tooLarge = result.tooLarge ? 1 : 0;
    if (result.error.size() > kDecodeTextBytes) result.error.resize(kDecodeTextBytes);
    reply.errorLength = static_cast<std::uint32_t>(result.error.size());
    // The program reads the pixels where they are: it may, until it has them.
    if (reply.pixels) ::prctl(PR_SET_DUMPABLE, 1);
    const bool sent = Reply(reply, result.error, pixels, inlined);
    if (pixels >= 0) ::close(pixels);
    if (reply.pixels) return sent && AwaitTaken();
    return sent;
}

}  // namespace
}  // namespace kelvane::io

int main(int argc, char** argv) {
    using namespace kelvane::io;
    // Never a core file: not dumpable but while the program copies a
    // picture's pixels out (which needs it), and no room for one even then.
    // (No death signal tied to the program: the system ties it to the thread
    // that started the decoder, and the program's threads come and go while
    // their decoders serve on. A decoder whose program has gone finds its
    // socket closed and ends.)
    ::prctl(PR_SET_DUMPABLE, 0);
    LimitHard(RLIMIT_CORE, 0);
    // Nothing inherited by mistake stays open: only the socket and the
    // standard streams (which point nowhere).
    ::close_range(kDecoderSocket + 1, ~0U, 0);

    // Straight out once confined: the leak checker of a sanitized build needs
    // the very calls the filter refuses, and would turn the answer into a failure.
    if (argc > 1 && std::strcmp(argv[1], "--check-confinement") == 0) ::_exit(CheckConfinement());
    const bool library = argc > 1 && std::strcmp(argv[1], "--library") == 0;
    const OiioCodec* codec = nullptr;
    std::string codecError;
    if (library) {
        // One thread per reader: the program runs as many decoders as it
        // reads pictures at once.
        ::setenv("OPENIMAGEIO_THREADS", "1", 1);
        const OiioAccess& oiio = Oiio();
        codec = oiio.codec;
        codecError = oiio.error;
    }
    // Every thread on the one heap: the address space is bounded per picture,
    // and a heap of a thread's own reserves 64 MB of it, so that on many cores
    // a few threads' heaps left no room for the picture or another thread's stack.
    mallopt(M_ARENA_MAX, 1);
    const std::uint64_t baseline = MappedBytes();
    if (!kAddressSanitizer && baseline > 0) LimitHard(RLIMIT_AS, baseline + kMostDecodeBudget);
    if (!Confine()) return 1;
    while (Serve(baseline, codec, codecError, library)) {
    }
    // Straight out, for the same reason: nothing of the process's own needs tidying.
    ::_exit(0);
}
