#include "connect_cost.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "bench.h"
#include "c_calls.h"
#include "net.h"
#include "process.h"
#include "velnory.h"
#include "velnoryc.h"

namespace vel::bench {
namespace {

// The raw server: for each connection one reply to one whole request, then
// the end of the stream from the client, as the request processor serves a
// client that makes one call. It first closes what it inherited besides
// the listener and standard I/O.
[[noreturn]] void serveSessions(net::Socket listener) {
    const auto fd = static_cast<unsigned>(listener);
    // With the listener on 7 this closes 3 to 6 and then 8 upwards; on 3 there is nothing below it
    // to close.
    if (fd > 3) ::close_range(3, fd - 1, 0);
    ::close_range(fd + 1, ~0u, 0);
    std::uint8_t request[kRequestBytes], reply[kSmallReplyBytes] = {1}, rest[64];
    for (;;) {
        std::uint32_t peer = 0;
        const net::Socket s = net::acceptPeer(listener, &peer);
        if (s == net::kNoSocket) continue;
        // After its reply the server reads until the client closes, so the client ends the
        // connection first and TIME_WAIT stays on its side.
        if (net::receiveAll(s, request, sizeof request) && net::sendAll(s, reply, sizeof reply))
            while (net::receiveSome(s, rest, sizeof rest) > 0) {
            }
        net::closeSocket(s);
    }
}

class RawSessions {
public:
    RawSessions() {
        if (!net::localAddress(&address_)) return;
        const net::Socket listener = net::listenOn(address_, 0);
        if (listener == net::kNoSocket) return;
        port_ = net::boundPort(listener);
        server_ = ::fork();
        // The child never returns from here, so it runs none of the parent's later code.
        if (server_ == 0) serveSessions(listener);
        // The child's copy keeps the port listening, so a connect can queue before its first
        // accept.
        net::closeSocket(listener);
        if (server_ > 0) watchChild(server_);
    }
    ~RawSessions() {
        // Without a child server_ may be -1, and kill with -1 would signal every process this user
        // may signal.
        if (server_ <= 0) return;
        ::kill(server_, SIGKILL);
        int status = 0;
        ::waitpid(server_, &status, 0);
        forgetChild(server_);
    }
    RawSessions(const RawSessions&) = delete;
    RawSessions& operator=(const RawSessions&) = delete;

    bool ok() const { return server_ > 0; }

    // Connect, a 20-byte request, its 1-byte reply, close.
    bool session() {
        const net::Socket s = net::connectTo(address_, port_);
        std::uint8_t request[kRequestBytes] = {2}, reply = 0;
        const bool ok = s != net::kNoSocket && net::sendAll(s, request, sizeof request) &&
                        net::receiveAll(s, &reply, 1) && reply == 1;
        net::closeSocket(s);
        return ok;
    }

private:
    std::uint32_t address_ = 0;
    std::uint16_t port_ = 0;
    pid_t server_ = -1;
};

bool bridgeSession() {
    const bool ok = isInput();
    // Dropping the connection makes the next call connect again.
    reset();
    return ok;
}

// A terminal of the core's for one call: what a program that drives a
// host now and then pays.
bool openedSession(int port) {
    VelTerminal* t = vel_open(nullptr, port);
    const bool ok = t && vel_can_input(t) == VEL_TRUE;
    vel_close(t);
    return ok;
}

}  // namespace

bool timeSessions(int port, int calls, Series& bridge, Series& opened, Series& raw) {
    RawSessions server;
    if (!server.ok()) return false;
    const auto rawSession = [&server] { return server.session(); };
    const auto openSession = [port] { return openedSession(port); };
    reset();
    untimed(calls / 10, bridgeSession, bridge);
    untimed(calls / 10, openSession, opened);
    untimed(calls / 10, rawSession, raw);
    bridge.samplesNs.reserve(static_cast<std::size_t>(calls));
    opened.samplesNs.reserve(static_cast<std::size_t>(calls));
    raw.samplesNs.reserve(static_cast<std::size_t>(calls));
    constexpr int kBlock = 50;
    for (int done = 0; done < calls; done += kBlock) {
        timed(kBlock, bridgeSession, bridge);
        timed(kBlock, rawSession, raw);
        timed(kBlock, openSession, opened);
        timed(kBlock, rawSession, raw);
    }
    return true;
}

}  // namespace vel::bench
