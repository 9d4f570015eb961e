#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvane::io {

// The name of a path as messages show it: its bytes as given.
inline std::string ShownName(const std::filesystem::path& path) { return path.string(); }

// The path up to and including its last separator, or "" when it has none.
std::string FolderOf(std::string_view path);

}  // namespace kelvane::io
