// The parts of the socket layer that need no platform header.
#include "net.h"

#include <cstdlib>
#include <cstring>

namespace vel::net {

bool isLoopback(std::uint32_t address) { return (address >> 24) == 127; }

Socket connectTo(std::uint32_t address, std::uint16_t port) {
    int error = 0;
    return connectWithin(address, port, 0, &error);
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

}  // namespace vel::net
