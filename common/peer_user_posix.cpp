// Who owns the other end of a connection, on POSIX systems. Linux tells
// through its socket tables: sock_diag netlink first, /proc/net/tcp where
// that does not answer. Other systems are not asked: Unknown.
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

#ifdef __linux__
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#endif

namespace vel::net {
#ifdef __linux__
namespace {

// The peer's end of a connection (its local end is our remote one) and ours.
struct Ends {
    std::uint32_t peerAddress, ownAddress;  // host byte order
    std::uint16_t peerPort, ownPort;
};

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
bool waitsForAccept(const Entry& e) {
    return e.found && e.inode == 0 && (e.state == kEstablished || e.state == kCloseWait);
}

// A server's connection without an owner of its own to tell: its listener's.
bool toldByListener(const Entry& e) { return e.found && e.inode == 0 && !waitsForAccept(e); }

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

// What one table said of one socket.
enum class Answer { Found, NotFound, Failed };

// The socket that sock_diag queries go through, kept by OwnerTables. It
// waits at most a second for an answer: the kernel answers before the send
// returns, so the bound is for safety, and no poll is needed before the
// receive. -1 with *error set when none can be made.
int newQuerySocket(int* error) {
    const int s = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (s < 0) {
        *error = errno;
        return -1;
    }
    timeval limit{};
    limit.tv_sec = 1;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return s;
}

// One exact lookup over sock_diag: the socket whose local end is
// address:port and whose remote end is remote:remotePort (0:0 for a
// listener). The kernel answers with a listener when no connection matches:
// only an entry with exactly the ends asked counts. An answer carries the
// query's sequence number; one of an earlier query (that timed out) is
// passed over. *spoke is set when the kernel answered with a table entry,
// which shows that sock_diag works here: "no such socket" and "no diag
// module" are the same error (ENOENT) otherwise.
Answer askSockDiag(int s, std::uint32_t sequence, std::uint32_t address, std::uint16_t port,
                   std::uint32_t remote, std::uint16_t remotePort, Entry* e, int* error, bool* spoke) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } q{};
    q.header.nlmsg_len = sizeof q;
    q.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    q.header.nlmsg_flags = NLM_F_REQUEST;
    q.header.nlmsg_seq = sequence;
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
    ssize_t sent;
    do {
        sent = ::sendto(s, &q, sizeof q, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof q)) {
        *error = sent < 0 ? errno : EIO;
        return Answer::Failed;
    }
    for (int tries = 0; tries < 8; ++tries) {
        alignas(nlmsghdr) char reply[1024];
        const ssize_t n = ::recv(s, reply, sizeof reply, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
            return Answer::Failed;
        }
        const auto* h = reinterpret_cast<const nlmsghdr*>(reply);
        if (n < static_cast<ssize_t>(sizeof *h) || !NLMSG_OK(h, static_cast<unsigned>(n))) {
            *error = EPROTO;
            return Answer::Failed;
        }
        if (h->nlmsg_seq != sequence) continue;  // a late answer to an earlier query
        if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
            const int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
            if (code == ENOENT) return Answer::NotFound;
            *error = code > 0 ? code : EPROTO;
            return Answer::Failed;
        }
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            *error = EPROTO;
            return Answer::Failed;
        }
        *spoke = true;
        const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        const bool listener = remote == 0 && remotePort == 0;
        const bool ipv6 = d->idiag_family == AF_INET6;
        std::uint32_t src = 0, dst = 0;
        e->found = ipv4Of(d->id.idiag_src, ipv6, &src) && ipv4Of(d->id.idiag_dst, ipv6, &dst) &&
                   d->id.idiag_sport == htons(port) && d->id.idiag_dport == htons(remotePort) && dst == remote &&
                   (src == address || (listener && src == 0)) && (!listener || d->idiag_state == kListen);
        e->uid = d->idiag_uid;
        e->inode = d->idiag_inode;
        e->state = d->idiag_state;
        return e->found ? Answer::Found : Answer::NotFound;
    }
    *error = EPROTO;
    return Answer::Failed;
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

// The local port of a table line ("  12: 0100007F:2F51 ..."), read from its
// fixed place without a parse; -1 when the line is not of that shape.
long localPortOf(const char* line, bool ipv6) {
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr || colon[1] != ' ') return -1;
    const char* port = colon + 2 + (ipv6 ? 32 : 8);
    if (std::strlen(colon + 2) < static_cast<std::size_t>(port + 5 - (colon + 2)) || port[0] != ':') return -1;
    long value = 0;
    for (int i = 1; i <= 4; ++i) {
        const char c = port[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// One pass over /proc/net/tcp or tcp6. A listener bound to this exact
// address is taken over one bound to every address, as the kernel does.
// The kernel lists listeners first, so the pass ends at the peer's
// connection. False with *error set when the table cannot be read.
bool scanProcTable(const char* path, bool ipv6, const Ends& e, bool peerListens, Seen* seen,
                   Entry* wildcardListener, int* error) {
    std::FILE* table = std::fopen(path, "re");
    if (table == nullptr) {
        *error = errno;
        return false;
    }
    // Each read of the table walks the kernel's hash from where the last one
    // stopped: fewer, larger reads cost less.
    constexpr std::size_t kBufferBytes = 64 * 1024;
    char* buffer = static_cast<char*>(std::malloc(kBufferBytes));
    if (buffer != nullptr) std::setvbuf(table, buffer, _IOFBF, kBufferBytes);
    char line[512];
    if (std::fgets(line, sizeof line, table) != nullptr) {  // the heading
        for (int i = 0; i < kMaxTableLines && !seen->mirror.found && std::fgets(line, sizeof line, table) != nullptr;
             ++i) {
            if (localPortOf(line, ipv6) != e.peerPort) continue;  // most lines: no parse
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
            const Entry entry{true, static_cast<uid_t>(uid), inode, state};
            if (local == e.peerAddress && remote == e.ownAddress && remotePort == e.ownPort)
                seen->mirror = entry;
            else if (peerListens && state == kListen && remote == 0 && local == e.peerAddress)
                seen->listener = entry;
            else if (peerListens && state == kListen && remote == 0 && local == 0)
                *wildcardListener = entry;
        }
    }
    const bool failed = std::ferror(table) != 0;
    if (failed) *error = errno != 0 ? errno : EIO;
    std::fclose(table);
    std::free(buffer);
    return !failed;
}

Answer fromProcTable(const Ends& e, bool peerListens, Seen* seen, const char** table, int* error) {
    *seen = Seen{};
    Entry wildcardListener;
    *table = "/proc/net/tcp";
    if (!scanProcTable(*table, false, e, peerListens, seen, &wildcardListener, error)) return Answer::Failed;
    if (!seen->mirror.found || (peerListens && toldByListener(seen->mirror) && !seen->listener.found)) {
        // A dual-stack socket's connections and listener are in tcp6; a
        // system without IPv6 has no tcp6.
        *table = "/proc/net/tcp6";
        if (!scanProcTable(*table, true, e, peerListens, seen, &wildcardListener, error) && *error != ENOENT)
            return Answer::Failed;
    }
    if (!seen->listener.found) seen->listener = wildcardListener;
    return seen->mirror.found ? Answer::Found : Answer::NotFound;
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

void OwnerTables::close() {
    if (query_ != kNoSocket) ::close(static_cast<int>(query_));
    query_ = kNoSocket;
}

PeerUser OwnerTables::peerUser(Socket connection, PeerSide side) {
    reason_[0] = '\0';
    Ends e{};
    int error = 0;
    if (connection < 0) return untold("no connection");
    if (!endsOf(connection, &e, &error))
        return error != 0 ? untold("its addresses cannot be read: %s", words(error).c_str())
                          : untold("not an IPv4 connection");
    const bool peerListens = side == PeerSide::Server;
    const bool askDiag = tableAllowed("sock_diag"), askProc = tableAllowed("proc");
    if (!askDiag && !askProc) return PeerUser::Unknown;  // as on a system without tables

    // sock_diag, unless it is known not to answer here.
    std::string diagFailure;
    bool diagNotFound = false;
    if (askDiag && sockDiag_ >= 0) {
        if (query_ == kNoSocket) {
            const int s = newQuerySocket(&error);
            if (s >= 0) query_ = s;
            else if (error == EAFNOSUPPORT || error == EPROTONOSUPPORT) sockDiag_ = -1;  // a kernel without it
            else diagFailure = "sock_diag: " + words(error);
        }
        // A server's connection is missing from the table for an instant
        // while the kernel swaps its handshake's entry for the connection's:
        // "not found" is asked again before it counts.
        for (int look = 0; look < kLooks && query_ != kNoSocket; ++look) {
            Seen seen;
            bool spoke = false;
            const int s = static_cast<int>(query_);
            Answer a = askSockDiag(s, ++sequence_, e.peerAddress, e.peerPort, e.ownAddress, e.ownPort,
                                   &seen.mirror, &error, &spoke);
            if (a == Answer::Found && peerListens && toldByListener(seen.mirror)) {
                const Answer l = askSockDiag(s, ++sequence_, e.peerAddress, e.peerPort, 0, 0, &seen.listener,
                                             &error, &spoke);
                if (l == Answer::Failed) a = l;
            }
            if (spoke) sockDiag_ = 1;
            if (a == Answer::Found) return ownerOf(seen, peerListens);
            if (a == Answer::Failed) {
                close();  // a fresh socket next time: no late answer is left in it
                diagFailure = "sock_diag: " + words(error);
            } else if (sockDiag_ == 1 || !askProc) {
                if (look + 1 < kLooks) {
                    pauseBeforeLookAgain(look);
                    continue;
                }
                return untold("%s", kNotFound);
            } else {
                diagNotFound = true;  // or no diag module here: /proc tells
            }
            break;
        }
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
