// TermSession: the server's record of one bound host object, and the table
// that maps the 32-bit handles the host holds to records.
//
// The host only ever holds a handle. Handles are table keys, never
// addresses, so an unknown or stale handle is refused instead of followed.
// A record is released exactly once, by whichever of stopSession and the end
// of a processor run comes last.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "host.h"
#include "net.h"

namespace vel::server {

using SessionHandle = std::int32_t;

struct TermSession {
    explicit TermSession(std::unique_ptr<Host> h) : host(std::move(h)) {}

    // The bound host object; releasing the record releases the binding.
    std::unique_ptr<Host> host;
    // Set by a stop request, never cleared; read after every wait.
    std::atomic<bool> stopRequested{false};
    // True while a request processor serves with this record.
    std::atomic<bool> running{false};
    // The connection the run serves, kNoSocket between connections; under
    // the table's lock, so that a stop never touches a socket once closed.
    net::Socket serving = net::kNoSocket;
};

// Makes a record for `host` and returns its handle, never 0; 0 when no
// memory could be had (the host binding is released then).
SessionHandle addSession(std::unique_ptr<Host> host);

// The start of a processor run: the record of `handle`, now running, or null
// when the handle is 0, unknown, stopped, or already has a run.
TermSession* beginRun(SessionHandle handle);

// The end of a run: clears `running` and releases the record when a stop
// came meanwhile. The caller must not touch the record afterwards.
void endRun(TermSession* session);

// The connection a run serves from now on (kNoSocket: none; set it so
// before closing the connection).
void setServing(TermSession* session, net::Socket connection);

// A stop request: the handle is invalid from now on; the record is released
// at once when no run serves with it, else by that run's endRun. Unknown
// handles are ignored. A connection being served stops being read (its
// wait ends at once, nothing goes to the client): otherwise the processor
// would sit in that wait, in native code, which a JVM that exits waits for.
void stopSession(SessionHandle handle);

// The number of records not yet released.
std::size_t liveSessions();

}  // namespace vel::server
