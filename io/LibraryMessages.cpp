#include "io/LibraryMessages.h"

#include <QtGlobal>
#include <QString>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#if defined(__ELF__) && __has_include(<png.h>)
#include <dlfcn.h>
#include <png.h>
#define KELVANE_QUIET_PNG 1
#endif

namespace kelvane::io {
namespace {

QtMessageHandler previousHandler = nullptr;

// Qt's PNG reader passes libpng's warnings on as "libpng warning: ...", its
// JPEG reader libjpeg's under its own category; a picture that is refused
// says why in its own message.
void DropLibraryLines(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt's image readers' own warnings about a file ("Corrupt JPEG data ...").
    if (type != QtFatalMsg && context.category && std::strncmp(context.category, "qt.gui.imageio", 14) == 0) return;
    if (message.startsWith(QLatin1String("libpng ")) || message.startsWith(QLatin1String("libtiff ")) ||
        message.startsWith(QLatin1String("TIFF")))
        return;
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

void QuietImageLibraries() {
    static std::once_flag once;
    // OpenImageIO's own settings are made where it is loaded (io/OiioCodec.cpp).
    std::call_once(once, [] {
        previousHandler = qInstallMessageHandler(DropLibraryLines);
    });
}

}  // namespace kelvane::io

#ifdef KELVANE_QUIET_PNG
// libpng prints every error to stderr when the caller's error handler returns
// (as OpenImageIO's does, having kept the message) or when there is none (as
// with Qt's reader), and every warning that has no handler. These definitions
// stand before libpng's for the whole program: they pass each call on and hand
// libpng handlers that do what its own do, without the printing.
namespace {

using ErrorFn = png_error_ptr;

void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void SilentWarning(png_structp, png_const_charp) {}

// The caller's error handlers, each behind a trampoline that jumps back to the
// caller's setjmp once it returns, as libpng's own fallback does.
constexpr std::size_t kSlots = 8;
std::array<std::atomic<ErrorFn>, kSlots> handlers{};

template <std::size_t I>
void Trampoline(png_structp png, png_const_charp message) {
    handlers[I].load()(png, message);
    png_longjmp(png, 1);
}

template <std::size_t... I>
constexpr std::array<ErrorFn, kSlots> MakeTrampolines(std::index_sequence<I...>) {
    return {&Trampoline<I>...};
}
constexpr std::array<ErrorFn, kSlots> trampolines = MakeTrampolines(std::make_index_sequence<kSlots>{});

ErrorFn Wrapped(ErrorFn error) {
    if (!error) return SilentError;
    for (std::size_t i = 0; i < kSlots; ++i) {
        ErrorFn expected = nullptr;
        if (handlers[i].load() == error) return trampolines[i];
        if (handlers[i].compare_exchange_strong(expected, error) || expected == error) return trampolines[i];
    }
    return error;  // no slot left: libpng's fallback stays
}

template <class Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

png_structp png_create_read_struct(png_const_charp version, png_voidp errorData, png_error_ptr error,
                                   png_error_ptr warning) {
    using Fn = png_structp (*)(png_const_charp, png_voidp, png_error_ptr, png_error_ptr);
    static const Fn next = Next<Fn>("png_create_read_struct");
    return next(version, errorData, Wrapped(error), warning ? warning : SilentWarning);
}

png_structp png_create_write_struct(png_const_charp version, png_voidp errorData, png_error_ptr error,
                                    png_error_ptr warning) {
    using Fn = png_structp (*)(png_const_charp, png_voidp, png_error_ptr, png_error_ptr);
    static const Fn next = Next<Fn>("png_create_write_struct");
    return next(version, errorData, Wrapped(error), warning ? warning : SilentWarning);
}

void png_set_error_fn(png_structrp png, png_voidp errorData, png_error_ptr error, png_error_ptr warning) {
    using Fn = void (*)(png_structrp, png_voidp, png_error_ptr, png_error_ptr);
    static const Fn next = Next<Fn>("png_set_error_fn");
    next(png, errorData, Wrapped(error), warning ? warning : SilentWarning);
}

}  // extern "C"
#endif
