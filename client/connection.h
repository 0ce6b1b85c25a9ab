// The client's process-wide state: the one connection to the request
// processor, the port setting, the text buffer of the latest getText reply
// and the client log. Shared by the C functions and the Java natives; no
// lock, since callers make one call at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log.h"
#include "net.h"

namespace vel::client {

inline constexpr std::int32_t kDefaultPort = 12081;
inline constexpr std::int32_t kFallbackPort = 8007;  // replaces a negative port setting
inline constexpr std::size_t kTextBufferUnits = 4096;

// Library load and unload (process attach and detach).
void load();
void unload();

// The connection, connecting first when there is none; kNoSocket when no
// connection can be had. One attempt per call.
net::Socket EnsureConnected();

// Opens a connection to `address` at the port setting; kNoSocket on failure,
// and for a server of another user, which is closed before a byte is sent.
net::Socket ConnectToHost(std::uint32_t address);

// Whether the server at the other end of `connection` runs as our user (or
// cannot be told, or VELNORY_ALLOW_OTHER_USERS=1 is set). A server
// run by root counts as another user's.
bool serverOfOurUser(net::Socket connection);

// Closes the connection, if any (reset).
void dropConnection();

// Stores the port setting unchanged and drops the connection (resetport).
void setPort(std::int32_t port);

// kTextBufferUnits units and a terminating NUL.
char16_t* textBuffer();

log::LogFile& clientLog();

// One request/reply exchange. The request leaves in one send; reply fields
// that do not arrive read as zero. A connection that ends or fails during
// the exchange is dropped when the exchange is over, so the next call
// connects afresh.
class Exchange {
public:
    explicit Exchange(net::Socket socket) : socket_(socket) {}
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    void send(const net::Chunk* chunks, int count);
    // Receives one whole field; on failure the field is zeroed and false.
    bool receive(void* field, std::size_t size);
    // Receives `size` bytes and drops them.
    bool skip(std::size_t size);

private:
    net::Socket socket_;
    bool broken_ = false;
};

}  // namespace vel::client
