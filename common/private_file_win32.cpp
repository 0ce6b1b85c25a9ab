#include "private_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <sys/stat.h>

namespace vel::files {

// Windows gives a new file its folder's access rights; no links or FIFOs
// can be planted at a name there as on POSIX.
std::FILE* openPrivate(const char* path, Mode mode, std::string& why) {
    if (mode == Mode::Create) {
        const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
        if (fd >= 0 && !file) _close(fd);
        if (!file) why = std::string(path) + ": " + (errno == EEXIST ? "it exists already" : std::strerror(errno));
        return file;
    }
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
