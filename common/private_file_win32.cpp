#include "private_file.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <process.h>
#include <string_view>
#include <sys/stat.h>

#include "utf.h"

namespace vel::files {
namespace {

std::wstring wide(std::string_view utf8) {
    std::u16string units;
    if (!utf::fromUtf8(utf8, units)) return {};
    return std::wstring(units.begin(), units.end());
}

std::filesystem::path pathOf(const char* utf8) {
    return std::filesystem::path(std::u8string(utf8, utf8 + std::strlen(utf8)));
}

}  // namespace

bool environment(const char* name, std::string& value) {
    const std::wstring w = wide(name);
    const wchar_t* v = w.empty() ? nullptr : _wgetenv(w.c_str());
    if (!v) return false;
    value = utf::toUtf8(reinterpret_cast<const char16_t*>(v), std::wcslen(v));
    return true;
}

std::FILE* openFile(const char* path, const char* mode) {
    const std::wstring name = wide(path);
    if (name.empty()) {
        errno = *path ? EILSEQ : ENOENT;
        return nullptr;
    }
    return _wfopen(name.c_str(), wide(mode).c_str());
}

// Windows gives a new file its folder's access rights; no links or FIFOs
// can be planted at a name there as on POSIX.
std::FILE* openPrivate(const char* path, Mode mode, std::string& why) {
    if (mode == Mode::Create) {
        const std::wstring name = wide(path);
        const int fd = name.empty() ? -1
                                    : _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                             _S_IREAD | _S_IWRITE);
        if (name.empty()) errno = *path ? EILSEQ : ENOENT;
        std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
        if (fd >= 0 && !file) _close(fd);
        if (!file) why = reason(path, errno == EEXIST ? "it exists already" : std::strerror(errno));
        return file;
    }
    std::FILE* file = openFile(path, mode == Mode::ReadAppend ? "a+b" : mode == Mode::Append ? "ab" : "wb");
    if (!file) why = reason(path, std::strerror(errno));
    return file;
}

bool privateFolder(const char* dir, std::string& why) {
    std::error_code ec;
    std::filesystem::create_directories(pathOf(dir), ec);
    if (std::filesystem::is_directory(pathOf(dir), ec)) return true;
    why = std::string(dir) + ": not a folder";
    return false;
}

int appendWhole(std::FILE* file, const char* bytes, std::size_t size) {
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    const int error = errno;
    if (written && std::fflush(file) == 0) return 0;
    const int why = written ? errno : error;
    return why != 0 ? why : ENOSPC;
}

long processId() { return static_cast<long>(_getpid()); }

}  // namespace vel::files
