// The parts of the socket layer that need no platform header.
#include "net.h"
#include "net_platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vel::net {

bool isLoopback(std::uint32_t address) { return (address >> 24) == 127; }

Socket connectTo(std::uint32_t address, std::uint16_t port) {
    int error = 0;
    return connectWithin(address, port, 0, &error);
}

Socket connectWithin(std::uint32_t address, std::uint16_t port, int timeoutMs, int* error) {
    *error = 0;
    const Socket s = newStreamSocket();
    if (s == kNoSocket) {
        *error = lastError();
        return kNoSocket;
    }
    *error = connectSocket(s, address, port, timeoutMs);
    if (*error != 0) {
        closeSocket(s);
        return kNoSocket;
    }
    return s;
}

PeerUser OwnerTables::untold(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(reason_, sizeof reason_, format, args);
    va_end(args);
    return PeerUser::Untold;
}

bool otherUsersAllowed() {
    const char* value = std::getenv("VELNORY_ALLOW_OTHER_USERS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool receiveAll(Socket socket, void* buffer, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const long n = receiveSome(socket, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool sendAll(Socket socket, const Chunk* chunks, int count, bool moreFollows) {
    if (count < 0 || count > kMaxChunks) return false;
    Chunk left[kMaxChunks];
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (chunks[i].size > 0) left[n++] = chunks[i];
    Chunk* next = left;
    while (n > 0) {
        const long sent = sendOnce(socket, next, n, moreFollows);
        if (sent < 0) return false;
        // The system took part of the message: go on from where it stopped.
        auto taken = static_cast<std::size_t>(sent);
        while (n > 0 && taken >= next->size) {
            taken -= next->size;
            ++next;
            --n;
        }
        if (n > 0) {
            next->data = static_cast<const char*>(next->data) + taken;
            next->size -= taken;
        }
    }
    return true;
}

}  // namespace vel::net
