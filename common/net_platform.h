// What each platform's socket file gives net.cpp, which holds the logic the
// platforms share. Internal to the socket layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net.h"

namespace vel::net {

// The most chunks one sendAll takes.
inline constexpr int kMaxChunks = 8;

// A new TCP socket, not inherited by child processes and raising no signal
// on a send to a closed peer; kNoSocket (with lastError set) when none.
Socket newStreamSocket();

// Connects `socket` to address:port, waiting at most timeoutMs (0: as long
// as the system takes); the socket blocks afterwards. 0 on success, else the
// system's error or kConnectTimedOut.
int connectSocket(Socket socket, std::uint32_t address, std::uint16_t port, int timeoutMs);

// One gather send of `count` non-empty chunks (at most kMaxChunks), repeated
// when interrupted: the bytes the system took, or -1 on an error.
// `moreFollows` as for sendAll.
long sendOnce(Socket socket, const Chunk* chunks, int count, bool moreFollows);

}  // namespace vel::net
