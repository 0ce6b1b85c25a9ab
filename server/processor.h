// The request processor: listens on the local address, serves one client
// connection at a time on the calling thread, and relays each command to the
// session's host. It polls the session's stop request after every wait.
#pragma once

#include <cstdint>

#include "net.h"
#include "session.h"

namespace vel::server {

struct ProcessorWaits {
    int listenMs = 3 * 1000;       // each wait for a client
    int connectionMs = 60 * 1000;  // each wait on a connection
};

// Runs until a stop request, an invalid command code or a failure of the
// listening socket itself (its wait, or an accept that fails for want of a
// descriptor), then closes everything it opened. A client reset before it
// is taken is closed and the processor goes on listening. Returns 0 when it ran,
// -1 when Winsock did not start. The caller owns `running` (beginRun/endRun).
int runRequestProcessor(TermSession& session, std::uint16_t port, const ProcessorWaits& waits = {});

enum class Served { ConnectionOver, InvalidCommand };

// The connection loop: reads command codes and dispatches them until the
// connection is over or an invalid code arrives (nothing is sent for it).
Served processCommand(TermSession& session, net::Socket connection, int waitMs);

}  // namespace vel::server
