#include "private_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vel::files {
namespace {

// Why the open file `fd` at `path` is not one of ours to write, or null.
const char* notOurs(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != ::geteuid()) return "a file of another user";
    if (st.st_nlink != 1) return "a file with other links to it";
    return nullptr;
}

}  // namespace

std::FILE* openFile(const char* path, const char* mode) { return std::fopen(path, mode); }

bool environment(const char* name, std::string& value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    value = v;
    return true;
}

std::FILE* openPrivate(const char* path, Mode mode, std::string& why) {
    // O_NOFOLLOW refuses a link at the name (a dangling one too, with
    // O_CREAT); O_NONBLOCK keeps a FIFO from stalling the open. The cut of a
    // page waits for the checks, so a file of someone else's is never touched.
    int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    flags |= mode == Mode::ReadAppend ? O_RDWR | O_APPEND : mode == Mode::Append ? O_WRONLY | O_APPEND : O_WRONLY;
    if (mode == Mode::Create) flags |= O_EXCL;
    const int fd = ::open(path, flags, 0600);
    if (fd < 0) {
        why = reason(path, errno == ENXIO                         ? "not a regular file"
                           : errno == EEXIST && mode == Mode::Create ? "it exists already"
                                                                      : std::strerror(errno));
        return nullptr;
    }
    const auto fail = [&](const char* what) -> std::FILE* {
        why = reason(path, what);
        ::close(fd);
        return nullptr;
    };
    if (const char* refused = notOurs(fd)) return fail(refused);
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return fail(std::strerror(errno));
    if (mode == Mode::Replace && ::ftruncate(fd, 0) != 0) return fail(std::strerror(errno));
    std::FILE* file = ::fdopen(fd, mode == Mode::ReadAppend ? "a+b" : mode == Mode::Append ? "ab" : "wb");
    if (!file) return fail(std::strerror(errno));
    return file;
}

bool privateFolder(const char* dir, std::string& why) {
    std::error_code ec;
    if (std::filesystem::create_directories(dir, ec))
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    struct stat st {};
    // lstat: a link at the folder's name could be swapped for another folder.
    if (::lstat(dir, &st) != 0) {
        why = reason(dir, std::strerror(errno));
        return false;
    }
    const char* refused = !S_ISDIR(st.st_mode)              ? "not a folder"
                          : st.st_uid != ::geteuid()        ? "a folder of another user"
                          : (st.st_mode & (S_IWGRP | S_IWOTH)) ? "a folder others can write"
                                                              : nullptr;
    if (refused) why = reason(dir, refused);
    return !refused;
}

int appendWhole(std::FILE* file, const char* bytes, std::size_t size) {
    // Straight to the file: the stream holds nothing back, as every line
    // went out whole before this one.
    const int fd = fileno(file);
    std::size_t done = 0;
    errno = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    if (done == size) return 0;
    return errno != 0 ? errno : ENOSPC;
}

long processId() { return static_cast<long>(::getpid()); }

}  // namespace vel::files
