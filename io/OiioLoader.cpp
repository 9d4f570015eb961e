#include "io/OiioCodec.h"

#include <dlfcn.h>

#include <cstddef>
#include <vector>

namespace kelvane::io {
namespace {

constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;

// The module, or null with the loader's reason for the bare name in `error`.
void* OpenModule(std::string& error) {
    // The bare file name: the programs' RUNPATH names the module's folder.
    // RTLD_LOCAL keeps the library's hundreds of symbols out of the
    // program's scope.
    if (void* module = dlopen(KELVANE_OIIO_MODULE, kOpenFlags)) return module;
    const char* why = dlerror();
    error = why ? why : KELVANE_OIIO_MODULE;
    // A dlopen that a library intercepts (AddressSanitizer's runtime does)
    // is searched for from that library's RUNPATH, not the program's: the
    // program's folders are then tried one by one.
    for (const std::string& folder : ProgramSearchPath()) {
        const std::string path = folder + "/" + KELVANE_OIIO_MODULE;
        if (void* module = dlopen(path.c_str(), kOpenFlags)) return module;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> ProgramSearchPath() {
    std::vector<std::string> folders;
#ifdef __GLIBC__
    void* program = dlopen(nullptr, RTLD_NOW);
    if (!program) return folders;
    Dl_serinfo size{};
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0) {
        std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        info->dls_size = size.dls_size;
        info->dls_cnt = size.dls_cnt;
        if (dlinfo(program, RTLD_DI_SERINFO, info) == 0)
            for (unsigned i = 0; i < info->dls_cnt; ++i) folders.emplace_back(info->dls_serpath[i].dls_name);
    }
    dlclose(program);
#endif
    return folders;
}

std::string RefusedCodec(const OiioCodec* codec) {
    if (!codec) return "has no table of formats";
    if (codec->version != kOiioCodecVersion)
        return "is of version " + std::to_string(codec->version) + "; this program needs version " +
               std::to_string(kOiioCodecVersion);
    if (codec->size != sizeof(OiioCodec)) return "is not the one this program was built with";
    return {};
}

const OiioAccess& Oiio() {
    static const OiioAccess access = [] {
        OiioAccess loaded;
        std::string why;
        void* module = OpenModule(why);
        if (!module) {
            loaded.error = "cannot load the picture library: " + why;
            return loaded;
        }
        using Entry = const OiioCodec* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(module, "kelvane_oiio_codec"));
        const OiioCodec* codec = entry ? entry() : nullptr;
        if (std::string refused = RefusedCodec(codec); !refused.empty()) {
            loaded.error = "cannot load the picture library: " KELVANE_OIIO_MODULE " " + refused;
            return loaded;  // left open: its constructors have run
        }
        loaded.codec = codec;
        return loaded;
    }();
    return access;
}

}  // namespace kelvane::io
