#include "io/FileNames.h"

#include <array>

namespace kelvane::io {
namespace {

// The last four characters in upper case, or the whole name when it is shorter
// (which then never equals a four-character extension).
std::string Tail(std::string_view name) {
    const std::string_view tail = name.size() < 4 ? name : name.substr(name.size() - 4);
    std::string upper(tail);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

}  // namespace

bool IsOpenableName(std::string_view name) { return Tail(name) == ".BMP"; }

bool IsSavableName(std::string_view name) {
    static constexpr std::array<std::string_view, 3> kExtensions{".BMP", ".JPG", ".GIF"};
    const std::string tail = Tail(name);
    for (std::string_view e : kExtensions)
        if (tail == e) return true;
    return false;
}

std::string FolderOf(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return std::string(path.substr(0, i));
    return {};
}

}  // namespace kelvane::io
