#pragma once

// Other programs run from the tests: whether one is installed, and what a
// shell command prints.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelvane::test {

inline bool HaveTool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// What the command writes to its standard output, and to its standard error
// too unless `withErrors` is false.
inline std::string Shell(const std::string& command, bool withErrors = true) {
    std::string out;
    if (std::FILE* pipe = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A path quoted for the shell (the tests' own paths hold no quote).
inline std::string Quoted(const std::filesystem::path& path) {
    std::string quoted(1, '\'');
    return quoted.append(path.string()).append(1, '\'');
}

}  // namespace kelvane::test
