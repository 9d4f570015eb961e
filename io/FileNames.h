#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvane::io {

// The Open command takes a name whose last four characters, in upper case,
// are ".BMP".
bool IsOpenableName(std::string_view name);

// Save As takes a name ending in ".BMP", ".JPG" or ".GIF" in any case (a
// name shorter than four characters is compared whole).
bool IsSavableName(std::string_view name);

// The name of a path as messages show it: its bytes as given.
inline std::string ShownName(const std::filesystem::path& path) { return path.string(); }

// The path up to and including its last separator, or "" when it has none.
std::string FolderOf(std::string_view path);

}  // namespace kelvane::io
