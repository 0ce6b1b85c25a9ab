#include "private_file.h"

#include <cerrno>
#include <cstring>

namespace vel::files {

std::string reason(const char* path, const char* what) {
    std::string line = std::string(path) + ": " + what;
    const std::size_t at = line.size() - std::strlen(what);
    if (what[0] >= 'A' && what[0] <= 'Z' && what[1] >= 'a' && what[1] <= 'z') line[at] = static_cast<char>(what[0] - 'A' + 'a');
    return line;
}

bool writePrivate(const char* path, const std::string& bytes, std::string& why, Mode mode) {
    std::FILE* out = openPrivate(path, mode, why);
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const int error = errno;
    if (std::fclose(out) != 0 || !written) {
        why = reason(path, std::strerror(written ? errno : error));
        return false;
    }
    return true;
}

}  // namespace vel::files
