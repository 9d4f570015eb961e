#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

namespace kelvane::io {

// Puts `bytes` in the file at `path`: they are written to a new temporary
// file in the same folder (created exclusively, so no link is followed),
// checked byte for byte, flushed to disk, and only then renamed over the
// target. On any failure the temporary file is removed and an existing target
// is left as it was. Returns "" or the reason, without the file name.
std::string ReplaceFileContents(const std::filesystem::path& path, std::span<const std::byte> bytes);

// The name of a path as messages show it: its bytes as given (UTF-8 on Windows).
std::string ShownName(const std::filesystem::path& path);

}  // namespace kelvane::io
