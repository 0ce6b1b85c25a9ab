// Who owns the other end of a connection, on POSIX systems. Linux tells
// through its socket tables: sock_diag netlink first, /proc/net/tcp where
// that does not answer. Other systems are not asked: Unknown.
//
// Each table entry has the uid of the socket's owner and the inode of its
// open file; inode 0 means no process holds the socket (any more): its uid
// is then 0 or stale. A server's connection that has not been accepted yet
// has no inode either; its listening socket, whose uid it inherited, tells.
#include "net.h"

#ifdef __linux__
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace vel::net {
#ifdef __linux__
namespace {

// The peer's end of a connection (its local end is our remote one) and ours.
struct Ends {
    std::uint32_t peerAddress, ownAddress;  // host byte order
    std::uint16_t peerPort, ownPort;
};

bool endsOf(Socket connection, Ends* e) {
    sockaddr_in own{}, peer{};
    socklen_t ownLen = sizeof own, peerLen = sizeof peer;
    const int fd = static_cast<int>(connection);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLen) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
        own.sin_family != AF_INET || peer.sin_family != AF_INET)
        return false;
    e->peerAddress = ntohl(peer.sin_addr.s_addr);
    e->ownAddress = ntohl(own.sin_addr.s_addr);
    e->peerPort = ntohs(peer.sin_port);
    e->ownPort = ntohs(own.sin_port);
    return true;
}

// One socket as a table shows it.
struct Entry {
    bool found = false;
    uid_t uid = 0;
    unsigned long inode = 0;
};

// What the tables tell of the peer: its connection's entry and, when the
// peer is a server, the entry of the socket listening on its address.
struct Seen {
    Entry mirror, listener;
};

constexpr unsigned kListen = 10;  // the kernel's TCP state

// The IPv4 address of a table's address words: an IPv4 socket's first word,
// or an IPv6 socket's IPv4-mapped address (a dual-stack socket, as Java
// makes, on an IPv4 connection), the wildcard :: as 0. Words are in network
// order; false for any other IPv6 address.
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

// Whether the tests' VELNORY_OWNER_TABLES lets `table` be asked.
bool tableAllowed(const char* table) {
    const char* only = std::getenv("VELNORY_OWNER_TABLES");
    return only == nullptr || *only == '\0' || std::strcmp(only, table) == 0;
}

// One exact lookup over sock_diag: the socket whose local end is
// address:port and whose remote end is remote:remotePort (0:0 for a
// listener). The kernel answers with a listener when no connection matches:
// only an entry with exactly the ends asked counts.
Entry askSockDiag(int s, std::uint32_t address, std::uint16_t port, std::uint32_t remote,
                  std::uint16_t remotePort) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } q{};
    q.header.nlmsg_len = sizeof q;
    q.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    q.header.nlmsg_flags = NLM_F_REQUEST;
    q.request.sdiag_family = AF_INET;
    q.request.sdiag_protocol = IPPROTO_TCP;
    q.request.idiag_states = ~0u;
    q.request.id.idiag_src[0] = htonl(address);
    q.request.id.idiag_sport = htons(port);
    q.request.id.idiag_dst[0] = htonl(remote);
    q.request.id.idiag_dport = htons(remotePort);
    q.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    q.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    Entry e;
    if (::sendto(s, &q, sizeof q, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof q))
        return e;
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 1000) != 1) return e;  // the kernel answers at once; the bound is for safety
    alignas(nlmsghdr) char reply[1024];
    const ssize_t n = ::recv(s, reply, sizeof reply, 0);
    const auto* h = reinterpret_cast<const nlmsghdr*>(reply);
    if (n < static_cast<ssize_t>(sizeof *h) || !NLMSG_OK(h, static_cast<unsigned>(n)) ||
        h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return e;  // an error (no such socket, or no diag module) or no answer
    const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    const bool listener = remote == 0 && remotePort == 0;
    const bool ipv6 = d->idiag_family == AF_INET6;
    std::uint32_t src = 0, dst = 0;
    e.found = ipv4Of(d->id.idiag_src, ipv6, &src) && ipv4Of(d->id.idiag_dst, ipv6, &dst) &&
              d->id.idiag_sport == htons(port) && d->id.idiag_dport == htons(remotePort) && dst == remote &&
              (src == address || (listener && src == 0)) && (!listener || d->idiag_state == kListen);
    e.uid = d->idiag_uid;
    e.inode = d->idiag_inode;
    return e;
}

bool fromSockDiag(const Ends& e, bool peerListens, Seen* seen) {
    const int s = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (s < 0) return false;
    seen->mirror = askSockDiag(s, e.peerAddress, e.peerPort, e.ownAddress, e.ownPort);
    if (seen->mirror.found && seen->mirror.inode == 0 && peerListens)
        seen->listener = askSockDiag(s, e.peerAddress, e.peerPort, 0, 0);
    ::close(s);
    return seen->mirror.found;
}

// A bound on the lines read from a table, so that a huge one costs a known
// amount.
constexpr int kMaxTableLines = 1 << 20;

// Reads one address:port of a /proc/net/tcp or tcp6 line: 8 or 32 hex
// digits (each word as the kernel holds it, so network order), then the port.
bool readEnd(const char* text, bool ipv6, std::uint32_t* address, unsigned* port) {
    std::uint32_t words[4] = {};
    const int digits = ipv6 ? 32 : 8;
    for (int w = 0; w < digits / 8; ++w) {
        unsigned v;
        if (std::sscanf(text + 8 * w, "%8X", &v) != 1) return false;
        words[w] = v;
    }
    return text[digits] == ':' && std::sscanf(text + digits + 1, "%4X", port) == 1 &&
           ipv4Of(words, ipv6, address);
}

// One pass over /proc/net/tcp or tcp6. A listener bound to this exact
// address is taken over one bound to every address, as the kernel does.
bool scanProcTable(const char* path, bool ipv6, const Ends& e, bool peerListens, Seen* seen,
                   Entry* wildcardListener) {
    std::FILE* table = std::fopen(path, "re");
    if (table == nullptr) return false;
    char line[512];
    if (std::fgets(line, sizeof line, table) != nullptr) {  // the heading
        for (int i = 0; i < kMaxTableLines && std::fgets(line, sizeof line, table) != nullptr; ++i) {
            char localText[40], remoteText[40];
            unsigned state;
            unsigned long uid, inode;
            std::uint32_t local, remote;
            unsigned localPort, remotePort;
            if (std::sscanf(line, " %*u: %39s %39s %2X %*X:%*X %*X:%*X %*X %lu %*d %lu", localText, remoteText,
                            &state, &uid, &inode) != 5 ||
                !readEnd(localText, ipv6, &local, &localPort) || localPort != e.peerPort ||
                !readEnd(remoteText, ipv6, &remote, &remotePort))
                continue;
            const Entry entry{true, static_cast<uid_t>(uid), inode};
            if (local == e.peerAddress && remote == e.ownAddress && remotePort == e.ownPort)
                seen->mirror = entry;
            else if (peerListens && state == kListen && remote == 0 && local == e.peerAddress)
                seen->listener = entry;
            else if (peerListens && state == kListen && remote == 0 && local == 0)
                *wildcardListener = entry;
        }
    }
    std::fclose(table);
    return true;
}

bool fromProcTable(const Ends& e, bool peerListens, Seen* seen) {
    *seen = Seen{};
    Entry wildcardListener;
    const bool read = scanProcTable("/proc/net/tcp", false, e, peerListens, seen, &wildcardListener);
    if (read && (!seen->mirror.found || (peerListens && seen->mirror.inode == 0 && !seen->listener.found)))
        scanProcTable("/proc/net/tcp6", true, e, peerListens, seen, &wildcardListener);
    if (!seen->listener.found) seen->listener = wildcardListener;
    return seen->mirror.found;
}

}  // namespace

PeerUser peerUser(Socket connection, PeerSide side) {
    Ends e{};
    if (connection < 0 || !endsOf(connection, &e)) return PeerUser::Unknown;
    const bool peerListens = side == PeerSide::Server;
    Seen seen;
    if (!(tableAllowed("sock_diag") && fromSockDiag(e, peerListens, &seen)) &&
        !(tableAllowed("proc") && fromProcTable(e, peerListens, &seen)))
        return PeerUser::Unknown;
    const Entry* owner = &seen.mirror;
    if (owner->inode == 0 && peerListens) owner = &seen.listener;  // not accepted yet
    if (!owner->found || owner->inode == 0) return PeerUser::Gone;
    if (owner->uid == ::geteuid()) return PeerUser::Same;
    return owner->uid == 0 ? PeerUser::Root : PeerUser::Other;
}

#else

PeerUser peerUser(Socket, PeerSide) { return PeerUser::Unknown; }

#endif
}  // namespace vel::net
