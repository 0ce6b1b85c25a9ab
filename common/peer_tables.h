// What the Linux socket tables tell of a socket, shared by the owner lookup
// (peer_user_posix.cpp) and its two tables: sock_diag over netlink
// (peer_user_netlink.cpp) and /proc/net/tcp (peer_user_proc.cpp).
#pragma once
#ifdef __linux__

#include <sys/types.h>

#include <cstdint>

namespace vel::net::tables {

// The peer's end of a connection (its local end is our remote one) and ours.
struct Ends {
    std::uint32_t peerAddress, ownAddress;  // host byte order
    std::uint16_t peerPort, ownPort;
};

// One socket as a table shows it.
struct Entry {
    bool found = false;
    uid_t uid = 0;
    unsigned long inode = 0;
    unsigned state = 0;  // the kernel's TCP state
};

// What the tables tell of the peer: its connection's entry and, when the
// peer is a server, the entry of the socket listening on its address.
struct Seen {
    Entry mirror, listener;
};

// The kernel's TCP states that matter here.
constexpr unsigned kEstablished = 1, kCloseWait = 8, kListen = 10;

// A server's connection waiting to be accepted, whose uid is its listener's.
inline bool waitsForAccept(const Entry& e) {
    return e.found && e.inode == 0 && (e.state == kEstablished || e.state == kCloseWait);
}

// A server's connection without an owner of its own to tell: its listener's.
inline bool toldByListener(const Entry& e) { return e.found && e.inode == 0 && !waitsForAccept(e); }

// What one table said of one socket.
enum class Answer { Found, NotFound, Failed };

// The IPv4 address of a table's address words: an IPv4 socket's first word,
// or an IPv6 socket's IPv4-mapped address (a dual-stack socket, as Java
// makes, on an IPv4 connection), the wildcard :: as 0. Words are in network
// order; false for any other IPv6 address.
bool ipv4Of(const std::uint32_t words[4], bool ipv6, std::uint32_t* address);

// The socket that sock_diag queries go through, kept by OwnerTables. It
// waits at most a second for an answer. -1 with *error set when none can be made.
int newQuerySocket(int* error);

// One exact lookup over sock_diag: the socket whose local end is
// address:port and whose remote end is remote:remotePort (0:0 for a
// listener). *spoke is set when the kernel answered with a table entry,
// which shows that sock_diag works here.
Answer askSockDiag(int s, std::uint32_t sequence, std::uint32_t address, std::uint16_t port,
                   std::uint32_t remote, std::uint16_t remotePort, Entry* e, int* error, bool* spoke);

// The peer's connection (and, when it listens, its listener) in
// /proc/net/tcp, then tcp6; `*table` names the table last read.
Answer fromProcTable(const Ends& e, bool peerListens, Seen* seen, const char** table, int* error);

}  // namespace vel::net::tables

#endif
