// One accepted client connection as the processor and the handlers read and
// write it. Every wait is bounded (60 s each, given afresh) and followed by
// a test of the stop request, so a client that stalls mid-request never
// keeps a stop from taking effect.
#pragma once

#include <atomic>
#include <cstddef>

#include "net.h"

namespace vel::server {

class Channel {
public:
    static constexpr int kWaitMs = 60 * 1000;

    Channel(net::Socket socket, const std::atomic<bool>& stopRequested, int waitMs = kWaitMs)
        : socket_(socket), stopRequested_(stopRequested), waitMs_(waitMs) {}

    // Receives exactly `size` bytes, each receive after a wait: for the next
    // command code, which finds the connection idle. False when the stream
    // ends or fails, a wait fails, or a stop is requested first; the
    // connection is over then.
    bool receiveAfterWait(void* buffer, std::size_t size);

    // The same for the fields of a request under way, which a client sends
    // in one piece: what has arrived is taken at once, without a wait (one
    // system call, not two); only a field not there yet is waited for.
    bool receive(void* buffer, std::size_t size);

    // Receives `size` bytes and drops them.
    bool skip(std::size_t size);

    // One reply, one send. Failures show at the next receive.
    void send(const void* data, std::size_t size) { net::sendAll(socket_, data, size); }
    void send(const net::Chunk* chunks, int count) { net::sendAll(socket_, chunks, count); }

private:
    // Waits until the connection is readable; false on a stop request or a
    // failed wait.
    bool await();

    net::Socket socket_;
    const std::atomic<bool>& stopRequested_;
    int waitMs_;
};

}  // namespace vel::server
