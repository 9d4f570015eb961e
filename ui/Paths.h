#pragma once

#include <QString>
#include <filesystem>

namespace kelvane::ui {

// A Qt path as a filesystem path, without going through the 8-bit code page.
inline std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

}  // namespace kelvane::ui
