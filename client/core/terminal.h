// The terminal: one connection to one request processor, the buffer its
// replies are read through, its time-outs and its last error, and the one
// exchange every command makes. Everything on the client side (the vel_*
// functions, the twelve, the Java natives) goes through here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net.h"
#include "velnory.h"
#include "wire.h"

namespace vel::client {

struct Trace;
struct ScreenModels;

inline constexpr std::int32_t kDefaultPort = VEL_DEFAULT_PORT;
inline constexpr std::int32_t kFallbackPort = 8007;  // replaces a negative port at the next connect
inline constexpr std::size_t kReadBufferBytes = 16384;  // a 50 x 132 screen's reply in one receive
inline constexpr int kMaxScreenSide = 1000;

// A host's text as it goes on the wire: units before the first NUL.
struct Text {
    const char16_t* units = nullptr;
    std::size_t length = 0;
};

// One row of a screen as read: its units and their count, which may be less
// than the shape's columns.
struct ScreenRow {
    const char16_t* units;
    int length;
};

// A screen or a part of one as read (screen.h reads them; trace.h records them).
struct ScreenView {
    int rows, cols;         // the shape it was read with
    int rowCount;           // the rows that came, at most `rows`; each at most `cols` units
    const ScreenRow* row;   // row[0] is screen row 1; owned by the terminal
    int cursorRow, cursorCol;  // the host's two integers (-1, -1: none); 0, 0 if not asked
};

// Requests that go right behind another one, before its reply is taken, so
// that their replies come without a round trip each (a traced action's
// screen reads), in the order they go.
struct RequestsBehind {
    static constexpr int kMax = 2;
    wire::Message request[kMax];
    int first, count;  // request[first, first + count)
};

}  // namespace vel::client

struct VelTerminal {
    // Where to connect: a host name or a dotted address; empty for this
    // computer's own address (the local address rule).
    char host[256];
    // The port for the next connect; a negative one becomes kFallbackPort
    // then, and stays (the twelve's port setting works so).
    std::int32_t port;

    vel::net::Socket socket;
    char peer[32];  // "a.b.c.d:port" of the latest connect tried, for error lines
    // The host's address, looked up once per process and host name (at a
    // terminal's first connect) and again only after a connect failed.
    std::uint32_t address;
    bool resolved;

    int connectMs;
    int replyMs;
    int pollMs;
    // The host's time-out when its checkTextEx waits for the text and
    // answers once it appears (vel_set_host_waits); 0: text waits look.
    int hostWaitMs;
    // The receive time-out the socket has: replyMs once set, so that the
    // first receive of a reply waits by itself; 0 none yet, -1 none to have.
    int socketWaitMs;

    // Received bytes not yet taken: in[begin, end).
    std::uint8_t* in;
    std::size_t begin, end;

    // `queued` go right behind the next request sent, each in a send of its
    // own; `ahead` went so and wait for their replies, which the next
    // exchanges of the same requests take (Exchange). `behindFailed`: one of
    // them could not be sent (`behindError` why): the connection is broken.
    vel::client::RequestsBehind queued, ahead;
    bool behindFailed;
    int behindError;
    bool promptAcks;  // this connection acknowledges on demand (net::promptAcks)

    // The helpers' screen: its shape, the text of the latest read (room for
    // rows x cols units and a line end per row) and its rows.
    int rows, cols;
    char16_t* screen;
    std::size_t screenCapacity;  // units
    vel::client::ScreenRow* screenRows;
    // Screens of rows x cols units, each row padded with spaces: `grid` for
    // the look at hand, `last` the last screen read whole (when `lastRead`),
    // `baseline` what a wait compares its looks with.
    char16_t* grid;
    char16_t* last;
    char16_t* baseline;
    bool lastRead;

    // The owned results of vel_read_text (NUL-terminated, growing as texts
    // do) and vel_read_snapshot.
    char16_t* text;
    std::size_t textCapacity;  // units, the NUL included
    std::string rendering;
    // vel_read_screen's result: each row's units and a NUL after them, the
    // rows' pointers, and the VelScreen over them.
    std::vector<char16_t> screenCells;
    std::vector<const velchar_t*> screenRowList;
    VelScreen screenResult;

    char error[512];

    // The trace being written (null: none) and whether typed texts show in
    // it as their length only (trace.h).
    vel::client::Trace* trace;
    bool traceMask;
    // How the latest connect was let through when no table named the server
    // as ours ("unknown": a system without owner tables; "not checked":
    // VELNORY_ALLOW_OTHER_USERS=1); null when a table did. The trace says it.
    const char* connectOwner;

    // The screen models loaded (screen_models.h); null until the first.
    vel::client::ScreenModels* models;
};

namespace vel::client {

// Makes a terminal for `host` (null or empty: the local address rule) and
// `port`, unconnected, with every buffer it will use; null when memory runs
// out. Freed by destroyTerminal.
VelTerminal* createTerminal(const char* host, std::int32_t port);
void destroyTerminal(VelTerminal* t);

// Connects unless connected. This is the one place a connection is made.
// VEL_TRUE, or VEL_NO_CONNECTION with the reason in t.error; a server of
// another user, or one whose owner the system's tables cannot tell, is
// closed before anything is sent and gets that answer too.
VelStatus connect(VelTerminal& t);

// Closes the connection, if any, and drops unread bytes.
void disconnect(VelTerminal& t);

// Sets t.error, printf-style; clearError empties it.
void setError(VelTerminal& t, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
inline void clearError(VelTerminal& t) { t.error[0] = '\0'; }

// The check of an output buffer of `capacity` elements and the pointer that
// gets its size (`sizeName`: "length", "count"): VEL_TRUE with *size set to
// 0, or VEL_BAD_ARGUMENT with t.error saying which is wrong.
VelStatus checkOutput(VelTerminal& t, const void* out, int capacity, int* size, const char* sizeName);

// Reallocates the screen buffers for rows x cols (1 to kMaxScreenSide each);
// false when memory runs out, the old shape kept.
bool setScreenShape(VelTerminal& t, int rows, int cols);

// Room for `units` units and a NUL in t.text; false when memory runs out
// (the old room kept).
bool reserveText(VelTerminal& t, std::size_t units);

// One request and its reply. The constructor connects when needed and sends
// the request in one send; the reads then take the reply field by field
// from the terminal's buffer, one receive normally bringing the whole reply.
// Bytes already there before the request goes (a surplus of an earlier
// reply, bytes sent unasked) mean the connection is out of step: it is
// closed and made afresh first, and t.error says so. The first failure ends
// the exchange: the connection is closed (so the next command connects
// afresh and no late reply is ever taken for a later one), the status and
// t.error tell why, and every later field reads as zero.
//
// Requests queued in t.queued go right behind this one (where the system
// acknowledges on demand; else they are left to their own exchanges). An
// exchange of the request that went first in t.ahead takes its reply
// without a check or a send; one of another request while replies are due
// closes the connection first, as one out of step.
class Exchange {
public:
    Exchange(VelTerminal& t, const net::Chunk* request, int count);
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

    VelTerminal& t_;
    VelStatus status_ = VEL_TRUE;
    bool firstReceive_ = true;
    std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace vel::client
