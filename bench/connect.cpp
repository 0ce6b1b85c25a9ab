#include "connect.h"

#include <cstdint>
#include <cstdlib>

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
    const vel::net::Socket client = vel::net::connectTo(address, vel::net::boundPort(listener));
    ::setenv("VELNORY_OWNER_TABLES", table, 1);
    vel::net::OwnerTables tables;  // kept from one lookup to the next, as a terminal keeps them
    const auto lookup = [client, &tables] {
        return tables.peerUser(client, vel::net::PeerSide::Server) == vel::net::PeerUser::Same;
    };
    s.samplesNs.reserve(static_cast<std::size_t>(calls));
    untimed(calls / 10, lookup, s);
    timed(calls, lookup, s);
    ::unsetenv("VELNORY_OWNER_TABLES");
    vel::net::closeSocket(client);
    vel::net::closeSocket(listener);
    return client != vel::net::kNoSocket;
}

}  // namespace vel::bench
