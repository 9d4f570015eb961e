/*
 * Cuts a path after its last slash: "a/b.exr" gives "a/".
 */
#include "io/FileNames.h"

namespace kelvane::io {
std::string FolderOf(std::string_view path) {
    // Stopping above zero keeps i - 1 from wrapping.
    for (std::size_t i = path.size(); i > 0; --i)
        if (path[i - 1] == '/') return std::string(path.substr(0, i));
    return {};
}

}  // namespace kelvane::io
