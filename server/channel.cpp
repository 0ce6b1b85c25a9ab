#include "channel.h"

#include <cstring>

namespace vel::server {

Channel::Channel(net::Socket socket, const std::atomic<bool>& stopRequested, int waitMs)
    : socket_(socket),
      stopRequested_(stopRequested),
      waitMs_(waitMs),
      receiveWaits_(net::setReceiveTimeout(socket, waitMs)) {}

// Called only with room behind the buffered bytes (take moves them to the
// front first).
bool Channel::receiveMore() {
    if (begin_ == end_) begin_ = end_ = 0;
    for (;;) {
        long n = -1;
        if (receiveWaits_) {
            n = net::receiveTimed(socket_, buffer_ + end_, kBufferSize - end_);
        } else {
            switch (net::waitReadable(socket_, waitMs_)) {
                case net::Wait::Ready:
                    n = net::receiveSome(socket_, buffer_ + end_, kBufferSize - end_);
                    break;
                case net::Wait::TimedOut: n = net::kTimedOut; break;
                case net::Wait::Interrupted: n = net::kInterrupted; break;
                case net::Wait::Failed: n = -1; break;
            }
        }
        // What arrives with a stop request is not used.
        if (stopRequested_.load()) return false;
        if (n == net::kTimedOut || n == net::kInterrupted) continue;
        if (n <= 0) return false;
        end_ += static_cast<std::size_t>(n);
        return true;
    }
}

const std::uint8_t* Channel::beginRequest(std::size_t size) {
    // Bytes already here stand for a wait that ended at once.
    if (buffered() > 0 && stopRequested_.load()) return nullptr;
    return take(size);
}

const std::uint8_t* Channel::take(std::size_t size) {
    if (size > kBufferSize) return nullptr;
    if (kBufferSize - begin_ < size) {  // would run past the end: move to the front
        std::memmove(buffer_, buffer_ + begin_, buffered());
        end_ -= begin_;
        begin_ = 0;
    }
    while (buffered() < size)
        if (!receiveMore()) return nullptr;
    const std::uint8_t* at = buffer_ + begin_;
    begin_ += size;
    return at;
}

bool Channel::skip(std::size_t size) {
    for (;;) {
        const std::size_t part = size < buffered() ? size : buffered();
        begin_ += part;
        size -= part;
        if (size == 0) return true;
        if (!receiveMore()) return false;
    }
}

}  // namespace vel::server
