// The socket layer on POSIX systems.
#include "net.h"
#include "net_platform.h"
#include "socket_address.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // platforms without it get SO_NOSIGPIPE on each socket
#endif

namespace vel::net {
namespace {

int fd(Socket socket) { return static_cast<int>(socket); }

// Waits for a connect under way: 0 when it succeeded, else its error, or
// kConnectTimedOut when timeoutMs (0: no bound) went by first. A signal
// does not end the wait.
int awaitConnect(int s, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd p{s, POLLOUT, 0};
    for (;;) {
        int wait = -1;
        if (timeoutMs > 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return kConnectTimedOut;
            wait = static_cast<int>(left.count());
        }
        const int n = ::poll(&p, 1, wait);
        if (n > 0) break;
        if (n < 0 && errno != EINTR) return errno;
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
}

// strerror_r comes in two kinds; each overload takes one.
[[maybe_unused]] const char* errorWords(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* errorWords(const char* result, const char*) { return result; }

}  // namespace

Socket newStreamSocket() {
    int flags = SOCK_STREAM;
#ifdef SOCK_CLOEXEC
    flags |= SOCK_CLOEXEC;  // no child process of the host inherits our sockets
#endif
    const int s = ::socket(AF_INET, flags, 0);
    if (s < 0) return kNoSocket;
#ifdef SO_NOSIGPIPE
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return s;
}


bool StartWinsock() { return true; }
void StopWinsock() {}

bool ownHostName(char* name, std::size_t size) {
    if (size == 0 || ::gethostname(name, size) != 0) return false;
    name[size - 1] = '\0';
    return true;
}

bool resolveIPv4(const char* name, std::uint32_t* address) {
    // No AI_ADDRCONFIG: with only the loopback interface up it would hide the
    // host name's loopback address.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
            const auto* sa = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            *address = ntohl(sa->sin_addr.s_addr);
            ok = true;
            break;
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

bool localAddress(std::uint32_t* address) {
    char name[256];
    return ownHostName(name, sizeof name) && resolveIPv4(name, address);
}

Socket listenOn(std::uint32_t address, std::uint16_t port) {
    const Socket s = newStreamSocket();
    if (s == kNoSocket) return kNoSocket;
    // Without it a closed connection's TIME_WAIT blocks a restart on the same
    // port, which Windows allows.
    const int one = 1;
    ::setsockopt(fd(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in sa = makeAddress(address, port);
    if (::bind(fd(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd(s));
        return kNoSocket;
    }
    ::setsockopt(fd(s), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::listen(fd(s), 100);
    return s;
}

std::uint16_t boundPort(Socket socket) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

Wait waitReadable(Socket socket, int timeoutMs) {
    if (socket < 0) return Wait::Failed;
    // poll, not select: a JVM easily holds descriptors above FD_SETSIZE.
    pollfd p{fd(socket), POLLIN, 0};
    const int n = ::poll(&p, 1, timeoutMs);
    if (n < 0) return errno == EINTR ? Wait::Interrupted : Wait::Failed;
    if (n == 0) return Wait::TimedOut;
    if (p.revents & POLLNVAL) return Wait::Failed;
    return Wait::Ready;  // readable, or at its end or failed: the receive tells
}

namespace {

// Whether accept failed for the connection it took (which the system has
// dropped: Linux hands on the pending network errors of a new connection),
// not for the listener.
bool connectionsFault(int error) {
    switch (error) {
        case ECONNABORTED: case EPROTO: case EPERM: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
#ifdef ENONET
        case ENONET:
#endif
        case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return true;
        default: return false;
    }
}

}  // namespace

Socket acceptPeer(Socket listener, std::uint32_t* peerAddress, bool* peerGone) {
    if (peerGone) *peerGone = false;
    int s;
    do {
#ifdef SOCK_CLOEXEC
        s = ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
#else
        s = ::accept(fd(listener), nullptr, nullptr);
#endif
    } while (s < 0 && errno == EINTR);
    if (s < 0) {
        if (peerGone) *peerGone = connectionsFault(errno);
        return kNoSocket;
    }
    // A connection reset before it was taken is handed over all the same,
    // without a peer.
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
        ::close(s);
        if (peerGone) *peerGone = true;
        return kNoSocket;
    }
#ifdef SO_NOSIGPIPE
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    *peerAddress = ntohl(sa.sin_addr.s_addr);
    return s;
}

int connectSocket(Socket s, std::uint32_t address, std::uint16_t port, int timeoutMs) {
    // Non-blocking while connecting when the wait is bounded. A connect that
    // a signal interrupted goes on in the background: it is waited for.
    const bool bounded = timeoutMs > 0;
    const int flags = bounded ? ::fcntl(fd(s), F_GETFL) : 0;
    int result = bounded && (flags < 0 || ::fcntl(fd(s), F_SETFL, flags | O_NONBLOCK) != 0) ? errno : 0;
    const sockaddr_in sa = makeAddress(address, port);
    if (result == 0 && ::connect(fd(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
        result = errno == EINPROGRESS || errno == EINTR ? awaitConnect(fd(s), timeoutMs) : errno;
    if (result == 0 && bounded && ::fcntl(fd(s), F_SETFL, flags) != 0) result = errno;
    return result;
}

void closeSocket(Socket socket) {
    if (socket >= 0) ::close(fd(socket));
}

void shutdownSend(Socket socket) {
    if (socket >= 0) ::shutdown(fd(socket), SHUT_WR);
}

void shutdownReceive(Socket socket) {
    if (socket >= 0) ::shutdown(fd(socket), SHUT_RD);
}

long receiveSome(Socket socket, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd(socket), buffer, size, 0);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

int lastError() { return errno; }

void describeError(int error, char* text, std::size_t size) {
    if (size == 0) return;
    char buffer[128] = "";
    const char* words = errorWords(::strerror_r(error, buffer, sizeof buffer), buffer);
    if (words && *words) {
        std::snprintf(text, size, "%s", words);
    } else {
        std::snprintf(text, size, "system error %d", error);
    }
    // "Connection refused" reads as part of a line: "connection refused".
    if (std::isupper(static_cast<unsigned char>(text[0])) && std::islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
}

long pendingBytes(Socket socket) {
    int n = 0;
    if (::ioctl(fd(socket), FIONREAD, &n) != 0) return -1;
    return n;
}

bool setReceiveTimeout(Socket socket, int timeoutMs) {
    if (timeoutMs <= 0) return false;  // a time-out of 0 means none at all
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    return ::setsockopt(fd(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

bool promptAcks(Socket socket) {
#ifdef TCP_QUICKACK
    const int one = 1;
    return ::setsockopt(fd(socket), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one) == 0;
#else
    (void)socket;
    return false;
#endif
}

bool sendAtOnce(Socket socket) {
    const int one = 1;
    return ::setsockopt(fd(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

long receiveTimed(Socket socket, void* buffer, std::size_t size) {
    const ssize_t n = ::recv(fd(socket), buffer, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kTimedOut;
    return errno == EINTR ? kInterrupted : -1;
}

long sendOnce(Socket socket, const Chunk* chunks, int count, bool moreFollows) {
    iovec iov[kMaxChunks];
    for (int i = 0; i < count; ++i) {
        iov[i].iov_base = const_cast<void*>(chunks[i].data);
        iov[i].iov_len = chunks[i].size;
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<decltype(msg.msg_iovlen)>(count);
    for (;;) {
#ifdef MSG_MORE
        const int flags = MSG_NOSIGNAL | (moreFollows ? MSG_MORE : 0);
#else
        (void)moreFollows;
        const int flags = MSG_NOSIGNAL;
#endif
        const ssize_t sent = ::sendmsg(fd(socket), &msg, flags);
        if (sent >= 0) return static_cast<long>(sent);
        if (errno != EINTR) return -1;
    }
}

}  // namespace vel::net
