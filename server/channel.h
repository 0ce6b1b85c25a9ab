// One accepted client connection as the processor and the handlers read and
// write it. What arrives is received into a buffer on the processor's stack,
// as much as has come in one receive, so that a request whose bytes are all
// there costs one receive; the bytes of a following request wait there for
// the next command. Every wait is bounded (waitMs each, given afresh) and
// followed by a test of the stop request, so a client that stalls
// mid-request never keeps a stop from taking effect.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "net.h"

namespace vel::server {

class Channel {
public:
    // Holds any request the handlers can use whole (the longest is 2074
    // bytes: inputText with a text of 1023 units).
    static constexpr std::size_t kBufferSize = 4096;

    Channel(net::Socket socket, const std::atomic<bool>& stopRequested, int waitMs);

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // The start of the next request: null when a stop has been requested
    // (a request that has arrived is then not read) or the connection is
    // over before `size` bytes are in.
    const std::uint8_t* beginRequest(std::size_t size);

    // The next `size` bytes of the request (at most kBufferSize), valid
    // until the next call. Null when the stream ends or fails, a wait fails,
    // or a stop is requested before they are all in; the connection is over
    // then.
    const std::uint8_t* take(std::size_t size);

    // Takes `size` bytes, of any count, and drops them.
    bool skip(std::size_t size);

    // One reply, one send. Failures show at the next receive.
    void send(const void* data, std::size_t size) { net::sendAll(socket_, data, size); }
    void send(const net::Chunk* chunks, int count) { net::sendAll(socket_, chunks, count); }

private:
    // One receive behind the buffered bytes, after a wait or waiting in
    // itself; false on a stop request, a failed wait, the end of the
    // stream or an error.
    bool receiveMore();
    std::size_t buffered() const { return end_ - begin_; }

    net::Socket socket_;
    const std::atomic<bool>& stopRequested_;
    int waitMs_;
    bool receiveWaits_;  // the socket's receive time-out does the waits
    std::size_t begin_ = 0, end_ = 0;
    std::uint8_t buffer_[kBufferSize];
};

}  // namespace vel::server
