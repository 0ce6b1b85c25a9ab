// The connection: one socket to one request processor, where it goes, its
// time-outs, the buffer its replies are read through, and the one exchange
// every command makes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "net.h"
#include "velnory.h"
#include "wire.h"

namespace vel::client {

inline constexpr std::int32_t kFallbackPort = 8007;  // replaces a negative port at the next connect
inline constexpr std::size_t kReadBufferBytes = 16384;  // a 50 x 132 screen's reply in one receive
inline constexpr std::size_t kErrorBytes = 512;

// The line that says why the latest call failed (the terminal's error).
using ErrorLine = char[kErrorBytes];

// Sets `error`, printf-style.
void setError(ErrorLine& error, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Requests that go right behind another one, before its reply is taken, so
// that their replies come without a round trip each (a traced action's
// screen reads), in the order they go.
struct RequestsBehind {
    static constexpr int kMax = 2;
    wire::Message request[kMax];
    int first, count;  // request[first, first + count)
};

struct Connection {
    // Where to connect: a host name or a dotted address; empty for this
    // computer's own address (the local address rule).
    char host[256];
    // The port for the next connect; a negative one becomes kFallbackPort
    // then, and stays (the twelve's port setting works so).
    std::int32_t port;

    net::Socket socket;
    char peer[32];  // "a.b.c.d:port" of the latest connect tried, for error lines
    // The host's address, looked up once per process and host name (at a
    // terminal's first connect) and again only after a connect failed.
    std::uint32_t address;
    bool resolved;

    int connectMs;
    int replyMs;
    // The receive time-out the socket has: replyMs once set, so that the
    // first receive of a reply waits by itself; 0 none yet, -1 none to have.
    int socketWaitMs;

    // Received bytes not yet taken: in[begin, end).
    std::uint8_t* in;
    std::size_t begin, end;

    // How the latest connect was let through when no table named the server
    // as ours ("unknown": a system without owner tables; "not checked":
    // VELNORY_ALLOW_OTHER_USERS=1); null when a table did. The trace says it.
    const char* connectOwner;

    // `queued` go right behind the next request sent, each in a send of its
    // own; `ahead` went so and wait for their replies, which the next
    // exchanges of the same requests take (Exchange). `behindFailed`: one of
    // them could not be sent (`behindError` why): the connection is broken.
    RequestsBehind queued, ahead;
    bool behindFailed;
    int behindError;
    bool promptAcks;  // this connection acknowledges on demand (net::promptAcks)
    bool ackDue;      // requests went behind: ask for that before the next receive
};

// Sets up `c` for `host` (null or empty: the local address rule) and
// `port`, unconnected, with its receive buffer; false when memory runs out.
// Whatever it made is freed by freeConnection, also after a failure.
bool makeConnection(Connection& c, const char* host, std::int32_t port);
void freeConnection(Connection& c);

// Connects unless connected. This is the one place a connection is made.
// VEL_TRUE, or VEL_NO_CONNECTION with the reason in `error`; a server of
// another user, or one whose owner the system's tables cannot tell, is
// closed before anything is sent and gets that answer too.
VelStatus connect(Connection& c, ErrorLine& error);

// Closes the connection, if any, and drops unread bytes.
void disconnect(Connection& c);

// One request and its reply. The constructor connects when needed and sends
// the request in one send; the reads then take the reply field by field
// from the connection's buffer, one receive normally bringing the whole
// reply. Bytes already there before the request goes (a surplus of an
// earlier reply, bytes sent unasked) mean the connection is out of step: it
// is closed and made afresh first, and `error` says so. The first failure
// ends the exchange: the connection is closed (so the next command connects
// afresh and no late reply is ever taken for a later one), the status and
// `error` tell why, and every later field reads as zero.
//
// Requests queued in c.queued go right behind this one (where the system
// acknowledges on demand; else they are left to their own exchanges). An
// exchange of the request that went first in c.ahead takes its reply
// without a check or a send; one of another request while replies are due
// closes the connection first, as one out of step.
class Exchange {
public:
    Exchange(Connection& c, ErrorLine& error, const net::Chunk* request, int count);
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Takes exactly `size` bytes; zeros and false when they do not come.
    bool read(void* field, std::size_t size);
    // Takes `size` bytes: the first `kept` into `into`, the rest dropped.
    // On failure the bytes taken so far stay in `into`.
    bool readInto(void* into, std::size_t kept, std::size_t size);
    // Takes `size` bytes when they are all in the buffer already, without
    // copying: where they lie (valid until the next exchange), or null with
    // nothing taken.
    const std::uint8_t* takeBuffered(std::size_t size);

    // VEL_TRUE while everything went well; else how it failed.
    VelStatus status() const { return status_; }

    // Ends the exchange with VEL_NO_MEMORY: no room for a reply of `units`
    // units. Always false.
    bool outOfMemory(std::size_t units);

private:
    // Closes a connection that holds bytes nobody asked for.
    void dropIfOutOfStep();
    // Takes up the request when it went ahead (true), or fails when the
    // connection broke while requests went behind (true, status set).
    bool takeAhead(const net::Chunk* request, int count);
    void sendBehind();
    // Receives at least one byte into the empty buffer, within the reply time-out.
    bool fill();
    // Receives straight into `into`, at most `size` bytes; the count or 0.
    std::size_t receiveDirect(void* into, std::size_t size);
    bool waitForReply();
    void fail(VelStatus status, int error);

    Connection& c_;
    ErrorLine& error_;
    VelStatus status_ = VEL_TRUE;
    bool firstReceive_ = true;
    std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace vel::client
