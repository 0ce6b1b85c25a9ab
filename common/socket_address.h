// An IPv4 socket address from the socket layer's host-order address, for
// the platform socket files.
#pragma once

#ifdef _WIN32
#include "winsock.h"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstdint>

namespace vel::net {

inline sockaddr_in makeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

}  // namespace vel::net
