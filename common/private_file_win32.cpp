#include "private_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vel::files {

// Windows gives a new file its folder's access rights; no links or FIFOs
// can be planted at a name there as on POSIX.
std::FILE* openPrivate(const char* path, Mode mode, std::string& why) {
    std::FILE* file = std::fopen(path, mode == Mode::ReadAppend ? "a+b" : mode == Mode::Append ? "ab" : "wb");
    if (!file) why = std::string(path) + ": " + std::strerror(errno);
    return file;
}

bool privateFolder(const char* dir, std::string& why) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (std::filesystem::is_directory(dir, ec)) return true;
    why = std::string(dir) + ": not a folder";
    return false;
}

}  // namespace vel::files
