// The socket layer on Windows: Winsock 2.
#include "net.h"
#include "net_platform.h"
#include "socket_address.h"
#include "winsock.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

namespace vel::net {
namespace {

SOCKET sock(Socket socket) { return static_cast<SOCKET>(socket); }

Socket handle(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s); }

}  // namespace

Socket newStreamSocket() {
    // Not inherited, so that no child process of the host (a JVM starts its
    // children with inheritable handles) keeps our sockets or their ports.
    // Systems older than Windows 7 SP1 refuse the flag: a plain socket then.
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) s = ::socket(AF_INET, SOCK_STREAM, 0);
    return handle(s);
}

bool StartWinsock() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 0), &data) != 0) return false;
    if (data.wVersion != MAKEWORD(2, 0)) {
        ::WSACleanup();
        return false;
    }
    return true;
}

void StopWinsock() { ::WSACleanup(); }

namespace {

bool firstIPv4(const hostent* host, std::uint32_t* address) {
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 ||
        host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr)
        return false;
    in_addr first;
    std::memcpy(&first, host->h_addr_list[0], sizeof first);
    *address = ntohl(first.s_addr);
    return true;
}

}  // namespace

bool localAddress(std::uint32_t* address) {
    // The empty name stands for this computer's own host name.
    return firstIPv4(::gethostbyname(""), address);
}

bool resolveIPv4(const char* name, std::uint32_t* address) {
    // gethostbyname takes dotted addresses too.
    return firstIPv4(::gethostbyname(name), address);
}

bool ownHostName(char* name, std::size_t size) {
    if (size == 0 || size > INT_MAX || ::gethostname(name, static_cast<int>(size)) != 0) return false;
    name[size - 1] = '\0';
    return true;
}

Socket listenOn(std::uint32_t address, std::uint16_t port) {
    const Socket s = newStreamSocket();
    if (s == kNoSocket) return kNoSocket;
    // No SO_REUSEADDR: on Windows it would let another socket take the port
    // from under a listening one. A port in TIME_WAIT binds again without it.
    const sockaddr_in sa = makeAddress(address, port);
    if (::bind(sock(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        ::closesocket(sock(s));
        return kNoSocket;
    }
    const int one = 1;
    ::setsockopt(sock(s), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one), sizeof one);
    ::listen(sock(s), 100);
    return s;
}

std::uint16_t boundPort(Socket socket) {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getsockname(sock(socket), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

Wait waitReadable(Socket socket, int timeoutMs) {
    if (socket < 0) return Wait::Failed;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock(socket), &readable);
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    // The first argument is ignored on Windows.
    const int n = ::select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit);
    if (n == SOCKET_ERROR) return ::WSAGetLastError() == WSAEINTR ? Wait::Interrupted : Wait::Failed;
    if (n == 0) return Wait::TimedOut;
    return Wait::Ready;  // readable, or at its end or failed: the receive tells
}

Socket acceptPeer(Socket listener, std::uint32_t* peerAddress, bool* peerGone) {
    if (peerGone) *peerGone = false;
    SOCKET s;
    do {
        s = ::accept(sock(listener), nullptr, nullptr);
    } while (s == INVALID_SOCKET && ::WSAGetLastError() == WSAEINTR);
    if (s == INVALID_SOCKET) {
        // A connection reset while it waited fails its accept alone.
        const int error = ::WSAGetLastError();
        if (peerGone) *peerGone = error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAEWOULDBLOCK;
        return kNoSocket;
    }
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
        ::closesocket(s);
        if (peerGone) *peerGone = true;
        return kNoSocket;
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    *peerAddress = ntohl(sa.sin_addr.s_addr);
    return handle(s);
}

namespace {

// Waits for a connect under way: 0 when it succeeded, else its error, or
// kConnectTimedOut when timeoutMs (0: no bound) went by first.
int awaitConnect(SOCKET s, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval limit{};
        if (timeoutMs > 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return kConnectTimedOut;
            limit.tv_sec = static_cast<long>(left.count() / 1000);
            limit.tv_usec = static_cast<long>(left.count() % 1000) * 1000;
        }
        const int n = ::select(0, nullptr, &writable, &failed, timeoutMs > 0 ? &limit : nullptr);
        if (n == SOCKET_ERROR) {
            const int error = ::WSAGetLastError();
            if (error == WSAEINTR) continue;
            return error;
        }
        if (n == 0) continue;  // the deadline decides
        if (FD_ISSET(s, &writable)) return 0;
        int error = 0;
        int len = sizeof error;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0)
            return ::WSAGetLastError();
        return error != 0 ? error : WSAECONNREFUSED;
    }
}

}  // namespace

int connectSocket(Socket s, std::uint32_t address, std::uint16_t port, int timeoutMs) {
    // Non-blocking while connecting when the wait is bounded.
    const bool bounded = timeoutMs > 0;
    u_long on = 1, off = 0;
    int result = bounded && ::ioctlsocket(sock(s), FIONBIO, &on) != 0 ? ::WSAGetLastError() : 0;
    const sockaddr_in sa = makeAddress(address, port);
    if (result == 0 && ::connect(sock(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        result = ::WSAGetLastError();
        if (result == WSAEWOULDBLOCK || result == WSAEINPROGRESS) result = awaitConnect(sock(s), timeoutMs);
    }
    if (result == 0 && bounded && ::ioctlsocket(sock(s), FIONBIO, &off) != 0) result = ::WSAGetLastError();
    return result;
}

void closeSocket(Socket socket) {
    if (socket >= 0) ::closesocket(sock(socket));
}

void shutdownSend(Socket socket) {
    if (socket >= 0) ::shutdown(sock(socket), SD_SEND);
}

// A receive that waits is not woken by SD_RECEIVE here (it would only make
// the peer's later bytes a reset): nothing, and the stop is seen when the
// wait ends.
void shutdownReceive(Socket) {}

long receiveSome(Socket socket, void* buffer, std::size_t size) {
    const int want = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    for (;;) {
        const int n = ::recv(sock(socket), static_cast<char*>(buffer), want, 0);
        if (n != SOCKET_ERROR) return n;
        if (::WSAGetLastError() != WSAEINTR) return -1;
    }
}

int lastError() { return ::WSAGetLastError(); }

void describeError(int error, char* text, std::size_t size) {
    // Words of our own: FormatMessage speaks the system's language and ends
    // its lines with a full stop and CR LF.
    static const struct {
        int code;
        const char* words;
    } known[] = {
        {WSAECONNREFUSED, "connection refused"},
        {WSAECONNRESET, "connection reset by peer"},
        {WSAECONNABORTED, "connection aborted"},
        {WSAETIMEDOUT, "connection timed out"},
        {WSAENETUNREACH, "network is unreachable"},
        {WSAEHOSTUNREACH, "no route to host"},
        {WSAENETDOWN, "network is down"},
        {WSAEADDRNOTAVAIL, "cannot assign requested address"},
        {WSAENOTCONN, "socket is not connected"},
        {WSAESHUTDOWN, "socket is shut down"},
        {WSAENOBUFS, "no buffer space available"},
        {WSAEMFILE, "too many open sockets"},
        {WSANOTINITIALISED, "Winsock is not started"},
        {WSAEINVAL, "invalid argument"},
        {WSAENOTSOCK, "not a socket"},
        {WSAEACCES, "permission denied"},
    };
    if (size == 0) return;
    for (const auto& k : known) {
        if (k.code == error) {
            std::snprintf(text, size, "%s", k.words);
            return;
        }
    }
    std::snprintf(text, size, "Winsock error %d", error);
}

// A receive that timed out leaves a Winsock socket in an undefined state:
// the processor waits with select before each receive instead.
long pendingBytes(Socket socket) {
    u_long n = 0;
    if (::ioctlsocket(sock(socket), FIONREAD, &n) != 0) return -1;
    return static_cast<long>(n);
}

bool setReceiveTimeout(Socket, int) { return false; }

// Windows has no acknowledgement on demand: such a client asks one request at a time.
bool promptAcks(Socket) { return false; }

bool sendAtOnce(Socket socket) {
    const BOOL one = TRUE;
    return ::setsockopt(sock(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one) == 0;
}

long receiveTimed(Socket socket, void* buffer, std::size_t size) { return receiveSome(socket, buffer, size); }

long sendOnce(Socket socket, const Chunk* chunks, int count, bool) {
    WSABUF bufs[kMaxChunks];
    for (int i = 0; i < count; ++i) {
        if (chunks[i].size > ULONG_MAX) return -1;
        bufs[i].buf = static_cast<CHAR*>(const_cast<void*>(chunks[i].data));
        bufs[i].len = static_cast<ULONG>(chunks[i].size);
    }
    for (;;) {
        DWORD sent = 0;
        if (::WSASend(sock(socket), bufs, static_cast<DWORD>(count), &sent, 0, nullptr, nullptr) == 0)
            return static_cast<long>(sent);
        if (::WSAGetLastError() != WSAEINTR) return -1;
    }
}

}  // namespace vel::net
