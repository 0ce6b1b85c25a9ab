#include "private_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace vel::files {

bool writePrivate(const char* path, const std::string& bytes, std::string& why) {
    std::FILE* out = openPrivate(path, Mode::Replace, why);
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const int error = errno;
    if (std::fclose(out) != 0 || !written) {
        const std::string reason = std::strerror(written ? errno : error);
        why = std::string(path) + ": " + static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0]))) +
              reason.substr(1);
        return false;
    }
    return true;
}

}  // namespace vel::files
