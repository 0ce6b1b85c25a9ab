// Who owns the other end of a connection, on POSIX systems. Linux tells
// through its socket tables: sock_diag netlink first
// (peer_user_netlink.cpp), /proc/net/tcp where that does not answer
// (peer_user_proc.cpp). Other systems are not asked: Unknown.
//
// Each table entry has the uid of the socket's owner and the inode of its
// open file; inode 0 means no process holds the socket (any more): its uid
// is then 0 or stale. A server's connection that has not been accepted yet
// has no inode either. Once its handshake is done it carries the uid of its
// listening socket, which it inherited, and it is still established (or
// half-closed by us): a socket its owner closed has left those states before
// it lost its inode. In any other state without an inode (SYN_RECV, uid 0;
// or closed by the server already, which the call then finds) its listener
// tells.
#include "net.h"
#include "peer_tables.h"

#ifdef __linux__
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#endif

namespace vel::net {
#ifdef __linux__

namespace tables {

bool ipv4Of(const std::uint32_t words[4], bool ipv6, std::uint32_t* address) {
    if (!ipv6) {
        *address = ntohl(words[0]);
        return true;
    }
    if (words[0] != 0 || words[1] != 0 || (words[2] != 0 && words[2] != htonl(0xFFFF))) return false;
    if (words[2] == 0 && words[3] != 0) return false;  // ::a.b.c.d, not mapped
    *address = ntohl(words[3]);
    return true;
}

}  // namespace tables

namespace {

using namespace tables;

// False with *error set when the system cannot say, with *error 0 for a
// connection that is not IPv4.
bool endsOf(Socket connection, Ends* e, int* error) {
    sockaddr_in own{}, peer{};
    socklen_t ownLen = sizeof own, peerLen = sizeof peer;
    const int fd = static_cast<int>(connection);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLen) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) {
        *error = errno;
        return false;
    }
    *error = 0;
    if (own.sin_family != AF_INET || peer.sin_family != AF_INET) return false;
    e->peerAddress = ntohl(peer.sin_addr.s_addr);
    e->ownAddress = ntohl(own.sin_addr.s_addr);
    e->peerPort = ntohs(peer.sin_port);
    e->ownPort = ntohs(own.sin_port);
    return true;
}

// Whether the tests' VELNORY_OWNER_TABLES (`only`) lets `table` be asked.
bool tableAllowed(const char* only, const char* table) {
    return only == nullptr || *only == '\0' || std::strcmp(only, table) == 0;
}

// The owner of what the tables showed of the peer.
PeerUser ownerOf(const Seen& seen, bool peerListens) {
    const Entry* owner = &seen.mirror;
    const bool waiting = peerListens && waitsForAccept(*owner);
    if (peerListens && toldByListener(*owner)) owner = &seen.listener;
    if (!owner->found || (owner->inode == 0 && !waiting)) return PeerUser::Gone;
    if (owner->uid == ::geteuid()) return PeerUser::Same;
    return owner->uid == 0 ? PeerUser::Root : PeerUser::Other;
}

std::string words(int error) {
    char text[128];
    describeError(error, text, sizeof text);
    return text;
}

constexpr const char* kNotFound = "not found in the socket tables";

// How often a table is asked for a socket it does not show before that
// counts as "not found", and the pause before each look again: the swap of
// a handshake's entry takes longer than an instant when the CPU doing it is
// held up (a busy machine, a virtual one), so the looks spread over about
// 20 ms. Only a socket that is not there pays for them.
constexpr int kLooks = 4;

void pauseBeforeLookAgain(int look) {
    static constexpr long kPauseMs[] = {1, 5, 15};
    const long ms = kPauseMs[look < 3 ? look : 2];
    timespec t{0, ms * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

void OwnerTables::closeQuery() {
    if (query_ != kNoSocket) ::close(static_cast<int>(query_));
    query_ = kNoSocket;
}

void OwnerTables::close() {
    const std::lock_guard<std::mutex> held(queryLock_);
    closeQuery();
}

PeerUser OwnerTables::peerUser(Socket connection, PeerSide side) {
    clearReason();
    Ends e{};
    int error = 0;
    if (connection < 0) return untold("no connection");
    if (!endsOf(connection, &e, &error))
        return error != 0 ? untold("its addresses cannot be read: %s", words(error).c_str())
                          : untold("not an IPv4 connection");
    const bool peerListens = side == PeerSide::Server;
    const char* only = std::getenv("VELNORY_OWNER_TABLES");
    const bool askDiag = tableAllowed(only, "sock_diag"), askProc = tableAllowed(only, "proc");
    if (!askDiag && !askProc) return PeerUser::Unknown;  // as on a system without tables

    // sock_diag, unless it is known not to answer here.
    std::string diagFailure;
    bool diagNotFound = false;
    // A server's connection is missing from the table for an instant
    // while the kernel swaps its handshake's entry for the connection's:
    // "not found" is asked again before it counts.
    for (int look = 0; askDiag && sockDiag_.load() >= 0 && look < kLooks; ++look) {
        Seen seen;
        Answer a = Answer::Failed;
        {
            const std::lock_guard<std::mutex> held(queryLock_);
            if (query_ == kNoSocket) {
                const int s = newQuerySocket(&error);
                if (s >= 0) {
                    query_ = s;
                } else {
                    if (error == EAFNOSUPPORT || error == EPROTONOSUPPORT) sockDiag_ = -1;  // a kernel without it
                    else diagFailure = "sock_diag: " + words(error);
                    break;
                }
            }
            bool spoke = false;
            const int s = static_cast<int>(query_);
            a = askSockDiag(s, ++sequence_, e.peerAddress, e.peerPort, e.ownAddress, e.ownPort, &seen.mirror,
                            &error, &spoke);
            if (a == Answer::Found && peerListens && toldByListener(seen.mirror)) {
                const Answer l = askSockDiag(s, ++sequence_, e.peerAddress, e.peerPort, 0, 0, &seen.listener,
                                             &error, &spoke);
                if (l == Answer::Failed) a = l;
            }
            if (spoke) sockDiag_ = 1;
            if (a == Answer::Failed) closeQuery();  // a fresh socket next time: no late answer is left in it
        }
        if (a == Answer::Found) return ownerOf(seen, peerListens);
        if (a == Answer::Failed) {
            diagFailure = "sock_diag: " + words(error);
        } else if (sockDiag_.load() == 1 || !askProc) {
            if (look + 1 < kLooks) {
                pauseBeforeLookAgain(look);  // the socket free for other threads meanwhile
                continue;
            }
            return untold("%s", kNotFound);
        } else {
            diagNotFound = true;  // or no diag module here: /proc tells
        }
        break;
    }
    if (!askProc) return untold("%s", diagFailure.empty() ? "sock_diag does not answer here" : diagFailure.c_str());

    Seen seen;
    const char* table = "";
    for (int look = diagNotFound ? 1 : 0; look < kLooks; ++look) {
        switch (fromProcTable(e, peerListens, &seen, &table, &error)) {
            case Answer::Found:
                if (diagNotFound) sockDiag_ = -1;  // the table has it and sock_diag did not: no module
                return ownerOf(seen, peerListens);
            case Answer::NotFound:
                if (look + 1 < kLooks) {
                    pauseBeforeLookAgain(look);
                    continue;
                }
                return untold("%s", kNotFound);
            case Answer::Failed: break;
        }
        break;
    }
    return untold("%s%s%s: %s", diagFailure.c_str(), diagFailure.empty() ? "" : "; ", table, words(error).c_str());
}

#else

void OwnerTables::close() {}

PeerUser OwnerTables::peerUser(Socket, PeerSide) { return PeerUser::Unknown; }

#endif
}  // namespace vel::net
