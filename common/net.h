// The socket layer: TCP over IPv4, blocking sockets, nothing more than the
// two libraries need. This is the only header that knows the platform
// exists; net_posix.cpp and net_win32.cpp implement it.
//
// Addresses are IPv4 addresses in host byte order (127.0.0.1 is 0x7F000001).
// No function here raises SIGPIPE or any other signal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vel::net {

// A socket handle: a file descriptor on POSIX, a SOCKET on Windows.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Starts the platform's socket library (Winsock, asking for exactly 2.0).
// On POSIX it succeeds and does nothing. Every successful start is balanced
// by one StopWinsock.
bool StartWinsock();
void StopWinsock();

// The local address rule: the first IPv4 address that a lookup of this
// computer's own host name gives. False when the lookup gives none.
bool localAddress(std::uint32_t* address);

bool isLoopback(std::uint32_t address);

// "a.b.c.d:port" into `text` (room for kEndpointChars: 22 and a NUL), cut
// to fit a smaller `size`.
inline constexpr std::size_t kEndpointChars = 22;
void formatEndpoint(std::uint32_t address, std::uint16_t port, char* text, std::size_t size);

// A listening socket bound to address:port with SO_KEEPALIVE and a backlog of
// 100. kNoSocket when the socket cannot be made or bound.
Socket listenOn(std::uint32_t address, std::uint16_t port);

// The port a socket is bound to (useful after binding port 0); 0 on failure.
std::uint16_t boundPort(Socket socket);

enum class Wait { Ready, TimedOut, Interrupted, Failed };

// Waits until the socket is readable, at most timeoutMs milliseconds.
// An invalid socket fails at once.
Wait waitReadable(Socket socket, int timeoutMs);

// Takes the next queued connection and its peer's address. kNoSocket when
// none can be had; *peerGone (when given) then tells whether that was the
// connection's own failure (reset or closed before it was taken: listen on)
// or the listener's (no descriptor left, an invalid socket).
Socket acceptPeer(Socket listener, std::uint32_t* peerAddress, bool* peerGone = nullptr);

// Opens a TCP connection to address:port. kNoSocket when it cannot; no
// socket is left open then.
Socket connectTo(std::uint32_t address, std::uint16_t port);

// As connectTo, waiting at most `timeoutMs` milliseconds for the connect
// (0: as long as the system takes). On failure *error holds the system's
// reason (see describeError), or kConnectTimedOut when the time ran out.
// The socket returned blocks, as those of connectTo do.
inline constexpr int kConnectTimedOut = -1;
Socket connectWithin(std::uint32_t address, std::uint16_t port, int timeoutMs, int* error);

// The first IPv4 address of `name`, a host name or a dotted address, looked
// up as localAddress looks up this computer's own name. False when none.
bool resolveIPv4(const char* name, std::uint32_t* address);

// This computer's own host name, the one localAddress looks up.
bool ownHostName(char* name, std::size_t size);

// The calling thread's latest socket error (errno; WSAGetLastError on
// Windows), right after a function here failed.
int lastError();

// A socket error in words, starting in lower case ("connection refused").
void describeError(int error, char* text, std::size_t size);

// Who owns the socket at the other end of a connection on this computer,
// next to this process's user, asked of the system's socket tables by the
// connection's four addresses and ports (Linux: sock_diag, else
// /proc/net/tcp; Windows: the TCP table's owning process and its token).
// `side` says what the peer is: a client that connected to us, or a server
// we connected to (whose connection may wait to be accepted: its listening
// socket tells then).
//   Root: the Linux superuser, when this process is not root.
//   Gone: no process holds the peer's socket any more (it has closed).
//   Unknown: this system keeps no owner tables (not Linux; wine, whose
//   table is not asked): the checks let the peer through.
//   Untold: the tables could not tell (the socket is not in them, a table
//   failed, no descriptor was left to ask one, the connection is already
//   reset): the checks refuse the peer, and reason() says why.
// A peer on another computer is never in the tables: Untold.
// Bounded work: one sock_diag query (two for a server's connection not yet
// accepted) on a socket kept from one lookup to the next, or one pass over
// /proc/net/tcp (and tcp6 where the peer is not in it) where sock_diag does
// not answer; no process started, no wait on the peer. For tests, the
// environment variable VELNORY_OWNER_TABLES limits the tables asked:
// "sock_diag" or "proc" (Linux), "tcp_table" (Windows, also under wine,
// which otherwise is not asked), "none" (a system without tables: Unknown).
enum class PeerUser { Same, Root, Other, Gone, Unknown, Untold };
struct Endpoint {
    std::uint32_t address;
    std::uint16_t port;
};
enum class PeerSide { Client, Server };

// What the lookups keep between them is the sock_diag socket and what the
// tables have shown of themselves (whether sock_diag answers on this
// system). Threads may share one: each query holds the socket alone, and
// the pauses between looks hold nothing, so one thread's lookup of a socket
// not (yet) in the tables does not hold up the others'.
class OwnerTables {
public:
    OwnerTables() = default;
    ~OwnerTables() { close(); }
    OwnerTables(const OwnerTables&) = delete;
    OwnerTables& operator=(const OwnerTables&) = delete;

    // `peer`, when given, is the peer's address and port as this side knows
    // them (where it connected to), so that they are not asked of the system.
    PeerUser peerUser(Socket connection, PeerSide side, const Endpoint* peer = nullptr);
    // Why the calling thread's latest peerUser answered Untold, in words;
    // else empty.
    const char* reason() const;
    // Closes the kept socket; the next lookup makes a new one.
    void close();

private:
    PeerUser untold(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    static void clearReason();
    void closeQuery();  // with queryLock_ held

    std::mutex queryLock_;  // held by one query at a time, never through a pause
    Socket query_ = kNoSocket;
    std::uint32_t sequence_ = 0;
    std::atomic<int> sockDiag_{0};  // 1: it answers here; -1: it does not (ask /proc); 0: not known yet
};

// Whether the environment of this process holds VELNORY_ALLOW_OTHER_USERS=1,
// which lets connections of other users through.
bool otherUsersAllowed();

void closeSocket(Socket socket);

// Ends the sending direction: the peer reads the end of the stream while
// this side can still receive.
void shutdownSend(Socket socket);

// Ends the receiving direction (nothing goes to the peer): a receive that
// waits on another thread returns at once with the end of the stream.
// Nothing on Windows, where that receive would go on waiting.
void shutdownReceive(Socket socket);

// One receive of at most `size` bytes: the count received, 0 at the end of
// the stream, -1 on an error. An interrupted receive is repeated.
long receiveSome(Socket socket, void* buffer, std::size_t size);

// How many received bytes wait on the socket to be taken, without waiting:
// 0 when none (or at the end of the stream), -1 when it cannot be told.
long pendingBytes(Socket socket);

// Receives that wait by themselves. Gives `socket` a receive time-out, so
// that each receiveTimed waits at most timeoutMs (given afresh to every
// call) in the receive itself: one system call, not a wait and a receive.
// False where the platform has none to offer (Windows, where a receive that
// timed out leaves its socket unusable), and for a time-out below 1 ms:
// wait with waitReadable then.
bool setReceiveTimeout(Socket socket, int timeoutMs);

// One receive of at most `size` bytes on a socket given a receive time-out:
// the count received, 0 at the end of the stream, -1 on an error,
// kTimedOut when the time-out passed first, kInterrupted when a signal came.
inline constexpr long kTimedOut = -3;
inline constexpr long kInterrupted = -4;
long receiveTimed(Socket socket, void* buffer, std::size_t size);

// For a client that sends requests right behind one another before it takes
// their replies. A server that holds a small reply back until the one before
// it is acknowledged (Nagle) would wait for our delayed acknowledgement, tens
// of milliseconds: promptAcks asks the system to acknowledge what arrives at
// once (as each receive takes it), and to send one now that is due. The
// system drops that again once this side sends (a request and its reply go
// back and forth), so it is asked after the sends, before the receives where
// it matters. sendAtOnce
// lets small sends go while an earlier one is unacknowledged, and sends
// what a send with moreFollows left held back. Both false where the
// platform has no such thing (promptAcks: Windows).
bool promptAcks(Socket socket);
bool sendAtOnce(Socket socket);

// Receives exactly `size` bytes, blocking as long as it takes. False when the
// stream ends or fails first.
bool receiveAll(Socket socket, void* buffer, std::size_t size);

struct Chunk {
    const void* data;
    std::size_t size;
};

// Sends the chunks as one message with one gather send (continued only if
// the system takes part of it). False on an error or a closed peer.
// `moreFollows`: another message goes right behind this one, and the system
// may hold these bytes back for it (Linux: MSG_MORE), so that the messages
// reach the peer together and wake it once; the next send without it lets
// them all go.
bool sendAll(Socket socket, const Chunk* chunks, int count, bool moreFollows = false);

inline bool sendAll(Socket socket, const void* data, std::size_t size, bool moreFollows = false) {
    const Chunk chunk{data, size};
    return sendAll(socket, &chunk, 1, moreFollows);
}

}  // namespace vel::net
