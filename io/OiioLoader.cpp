#include "io/OiioCodec.h"

#ifdef KELVANE_LOAD_OIIO_LATE
#include <dlfcn.h>
#endif

namespace kelvane::io {

const OiioAccess& Oiio() {
    static const OiioAccess access = [] {
        OiioAccess loaded;
#ifdef KELVANE_LOAD_OIIO_LATE
        // The bare file name: the programs' RUNPATH names the module's folder.
        // RTLD_LOCAL keeps the library's hundreds of symbols out of the
        // program's scope.
        void* module = dlopen(KELVANE_OIIO_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = dlerror();
            loaded.error = std::string("cannot load the picture library: ") + (why ? why : KELVANE_OIIO_MODULE);
            return loaded;
        }
        using Entry = const OiioCodec* (*)();
        const auto entry = reinterpret_cast<Entry>(dlsym(module, "kelvane_oiio_codec"));
        const OiioCodec* codec = entry ? entry() : nullptr;
        if (!codec || codec->size != sizeof(OiioCodec)) {
            loaded.error = "cannot load the picture library: " KELVANE_OIIO_MODULE " is not the one this program was built with";
            return loaded;  // left open: its constructors have run
        }
        loaded.codec = codec;
#else
        loaded.codec = kelvane_oiio_codec();
#endif
        return loaded;
    }();
    return access;
}

}  // namespace kelvane::io
