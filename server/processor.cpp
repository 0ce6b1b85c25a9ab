#include "processor.h"

#include "channel.h"
#include "handlers.h"
#include "server_log.h"
#include "wire.h"

#include <cstdio>

namespace vel::server {

Served processCommand(TermSession& session, net::Socket connection, int waitMs) {
    Channel channel(connection, session.stopRequested, waitMs);
    for (;;) {
        const std::uint8_t* code = channel.beginRequest(4);
        if (!code) return Served::ConnectionOver;
        const std::int32_t value = wire::getInt(code);
        if (!wire::isCommand(value)) return Served::InvalidCommand;
        if (!handleCommand(static_cast<CommandCode>(value), channel, *session.host))
            return Served::ConnectionOver;
    }
}

namespace {

// Whether the user who owns the peer's socket may drive the host: ours or
// root, or anyone with the opt-out. A peer is let in only when a table names
// it as ours, or where this system keeps no tables at all. A peer whose
// socket has lost its owner (closed already) is not served either: what it
// sent could be anyone's.
bool userServed(net::OwnerTables& owners, net::Socket connection, bool otherUsersAllowed) {
    if (otherUsersAllowed) return true;
    switch (owners.peerUser(connection, net::PeerSide::Client)) {
        case net::PeerUser::Same:
        case net::PeerUser::Root:
        case net::PeerUser::Unknown: return true;
        case net::PeerUser::Other: logInfo("peer of another user refused"); return false;
        case net::PeerUser::Untold: {
            char line[300];
            std::snprintf(line, sizeof line, "peer refused: could not tell who owns it: %s", owners.reason());
            logInfo(line);
            return false;
        }
        case net::PeerUser::Gone: return false;
    }
    return false;
}

// The listening loop; returns when the processor is to end.
void listen(TermSession& session, net::Socket listener, std::uint32_t listenAddress,
            const ProcessorWaits& waits) {
    const bool otherUsersAllowed = net::otherUsersAllowed();
    net::OwnerTables owners;  // one sock_diag socket for the whole run
    for (;;) {
        const net::Wait w = net::waitReadable(listener, waits.listenMs);
        if (session.stopRequested.load()) return;  // a queued client is not accepted
        if (w == net::Wait::TimedOut || w == net::Wait::Interrupted) continue;
        if (w == net::Wait::Failed) {
            logInfo("select error");
            return;
        }
        std::uint32_t peer = 0;
        bool peerGone = false;
        const net::Socket connection = net::acceptPeer(listener, &peer, &peerGone);
        if (connection == net::kNoSocket) {
            // A client gone before it was taken ends nothing but itself.
            if (peerGone) {
                logInfo("getpeername error");
                continue;
            }
            logInfo("accept error");
            return;
        }
        // Only this computer may drive the host: its listening address or loopback.
        if (peer != listenAddress && !net::isLoopback(peer)) {
            net::closeSocket(connection);
            continue;
        }
        if (!userServed(owners, connection, otherUsersAllowed)) {
            net::closeSocket(connection);
            continue;
        }
        setServing(&session, connection);
        const Served served = session.stopRequested.load() ? Served::ConnectionOver
                                                           : processCommand(session, connection, waits.connectionMs);
        setServing(&session, net::kNoSocket);
        net::closeSocket(connection);
        if (served == Served::InvalidCommand) {
            logInfo("processCommand error");
            return;
        }
    }
}

}  // namespace

int runRequestProcessor(TermSession& session, std::uint16_t port, const ProcessorWaits& waits) {
    if (!net::StartWinsock()) {
        logError("init socket env failed");
        return -1;
    }
    // Looked up afresh at every start. Without an address, or with the port
    // in use, there is nothing to listen on: the first wait fails at once and
    // logs INFO "select error", the line existing hosts look for.
    std::uint32_t address = 0;
    const net::Socket listener =
        net::localAddress(&address) ? net::listenOn(address, port) : net::kNoSocket;
    listen(session, listener, address, waits);
    net::closeSocket(listener);
    net::StopWinsock();
    return 0;
}

}  // namespace vel::server
