#include "channel.h"

namespace vel::server {

bool Channel::await() {
    for (;;) {
        const net::Wait w = net::waitReadable(socket_, waitMs_);
        if (stopRequested_.load()) return false;
        if (w == net::Wait::TimedOut || w == net::Wait::Interrupted) continue;
        return w == net::Wait::Ready;
    }
}

bool Channel::receiveAfterWait(void* buffer, std::size_t size) {
    auto* at = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        if (!await()) return false;
        const long n = net::receiveSome(socket_, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Channel::receive(void* buffer, std::size_t size) {
    auto* at = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        long n = net::receiveNow(socket_, at, size);
        if (n == net::kNothingYet) {
            if (!await()) return false;
            n = net::receiveSome(socket_, at, size);
        }
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Channel::skip(std::size_t size) {
    unsigned char scratch[2048];
    while (size > 0) {
        const std::size_t part = size < sizeof scratch ? size : sizeof scratch;
        if (!receive(scratch, part)) return false;
        size -= part;
    }
    return true;
}

}  // namespace vel::server
