// This computer as the tests see it: its own address (the one the server
// listens on and the client connects to), free ports, whether a port
// listens, and how many descriptors a process holds.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "net.h"

namespace vel::test {

// The local address rule's answer; 0 when the host name has no address.
std::uint32_t localAddress();

// A port that was free on the local address a moment ago.
std::uint16_t freePort();

// Whether a TCP socket of this network namespace listens on `port`, read
// from the process's own net/tcp (/proc/self/net/tcp, which stays where a
// test hides /proc/net) so that looking makes no connection.
bool isListening(std::uint16_t port);
bool awaitListening(std::uint16_t port, int timeoutMs);

// The open descriptors of process `pid` (0: this one).
int openDescriptors(pid_t pid = 0);

// Uses up every descriptor this process may open but `spare` (the limit
// lowered near the descriptors in use, so that this takes few); the ones
// taken stay open until the process ends. False when it cannot.
bool useUpDescriptors(int spare);
// Raises the limit back to what it was before useUpDescriptors: new
// descriptors can be opened again (the ones taken stay open).
void giveBackDescriptors();

// A plain connection to the local address at `port`.
net::Socket connectLocal(std::uint16_t port);

// Whether the peer closes `socket` within `timeoutMs` without sending a
// byte (an end of stream or a reset). Sent bytes count as failure.
bool closedWithoutReply(net::Socket socket, int timeoutMs);

}  // namespace vel::test
