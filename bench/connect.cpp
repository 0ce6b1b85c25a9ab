#include "connect.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "c_calls.h"
#include "net.h"
#include "velnoryc.h"

namespace vel::bench {

void timeConnects(int calls, Series& checked, Series& unchecked) {
    checked.samplesNs.reserve(static_cast<std::size_t>(calls));
    untimed(calls / 10, isInput, checked, [] { reset(); });
    timed(calls, isInput, checked, [] { reset(); });
    ::setenv("VELNORY_ALLOW_OTHER_USERS", "1", 1);
    untimed(calls / 10, isInput, unchecked, [] { reset(); });
    timed(calls, isInput, unchecked, [] { reset(); });
    ::unsetenv("VELNORY_ALLOW_OTHER_USERS");
}

bool timeOwnerLookup(const char* table, int calls, Series& s) {
    std::uint32_t address = 0;
    if (!vel::net::localAddress(&address)) return false;
    const vel::net::Socket listener = vel::net::listenOn(address, 0);
    const std::uint16_t port = vel::net::boundPort(listener);
    ::setenv("VELNORY_OWNER_TABLES", table, 1);
    vel::net::OwnerTables tables;  // kept from one lookup to the next, as a terminal keeps them
    vel::net::Socket client = vel::net::kNoSocket, server = vel::net::kNoSocket;
    // A new connection for each lookup, accepted: where it lies in the table
    // is where a pass over /proc/net/tcp stops.
    const auto connectAnew = [&] {
        vel::net::closeSocket(client);
        vel::net::closeSocket(server);
        client = vel::net::connectTo(address, port);
        std::uint32_t peer = 0;
        server = vel::net::acceptPeer(listener, &peer);
    };
    const auto lookup = [&] {
        return tables.peerUser(client, vel::net::PeerSide::Server) == vel::net::PeerUser::Same;
    };
    s.samplesNs.reserve(static_cast<std::size_t>(calls));
    untimed(calls / 10, lookup, s, connectAnew);
    timed(calls, lookup, s, connectAnew);
    ::unsetenv("VELNORY_OWNER_TABLES");
    vel::net::closeSocket(client);
    vel::net::closeSocket(server);
    vel::net::closeSocket(listener);
    return listener != vel::net::kNoSocket;
}

int tcpTableLines() {
    std::FILE* f = std::fopen("/proc/net/tcp", "re");
    if (f == nullptr) return -1;
    int lines = 0;
    for (int c; (c = std::fgetc(f)) != EOF;) lines += c == '\n';
    std::fclose(f);
    return lines - 1;  // the heading
}

bool growTcpTable(int lines) {
    std::uint32_t address = 0;
    if (!vel::net::localAddress(&address)) return false;
    // Connections closed by their client stay in TIME_WAIT for a minute, an
    // entry each, without a descriptor. A few listeners, so that the
    // client ports of one do not run out.
    std::vector<vel::net::Socket> listeners;
    for (int i = 0; i < 4; ++i) listeners.push_back(vel::net::listenOn(address, 0));
    bool ok = true;
    for (int i = 0; ok && tcpTableLines() < lines; ++i) {
        for (int j = 0; ok && j < 1000; ++j) {
            const vel::net::Socket listener = listeners[static_cast<std::size_t>(j % 4)];
            const vel::net::Socket client = vel::net::connectTo(address, vel::net::boundPort(listener));
            std::uint32_t peer = 0;
            const vel::net::Socket server = vel::net::acceptPeer(listener, &peer);
            ok = client != vel::net::kNoSocket && server != vel::net::kNoSocket;
            vel::net::closeSocket(client);
            vel::net::closeSocket(server);
        }
        ok = ok && i < 100;
    }
    for (const vel::net::Socket l : listeners) vel::net::closeSocket(l);
    return ok;
}

}  // namespace vel::bench
