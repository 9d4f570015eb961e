// Arbitrary bytes as the settings file: the start-up read, Exit's rewrite, and
// the start-up read of what Exit wrote.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/fuzz/CoreChecks.h"
#include "tests/fuzz/FuzzMain.h"

namespace {

// One scratch folder per process, removed at exit.
struct Scratch {
    std::filesystem::path path;
    Scratch() {
        std::string name = (std::filesystem::temp_directory_path() / "kelvane-fuzz-settings-XXXXXX").string();
        if (!mkdtemp(name.data())) std::abort();
        path = name;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    kelvane::fuzz::Require(
        kelvane::fuzz::CheckSettingsBytes({reinterpret_cast<const char*>(data), size}, scratch.path));
    return 0;
}
