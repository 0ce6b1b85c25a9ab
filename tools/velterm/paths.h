// Paths by their UTF-8 names: a narrow string is the ANSI code page to
// std::filesystem on Windows, so every name goes through these.
#pragma once

#include <filesystem>
#include <string>

namespace velterm {

inline std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string nameOf(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace velterm
