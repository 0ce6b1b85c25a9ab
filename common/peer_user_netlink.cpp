// The owner lookup's sock_diag table: one exact query over netlink per socket.
#include "peer_tables.h"

#ifdef __linux__
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace vel::net::tables {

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

}  // namespace vel::net::tables
#endif
