#include "floor.h"

#include <sys/wait.h>
#include <unistd.h>

#include "process.h"

namespace vel::bench {
namespace {

// The answering side: one reply for every whole request, until the end of
// the stream. It first closes what it inherited besides the listener and
// standard I/O: a copy of another connection's socket would keep that
// connection's peer from seeing its end.
[[noreturn]] void serve(net::Socket listener, std::size_t requestSize, std::size_t replySize) {
    const auto fd = static_cast<unsigned>(listener);
    if (fd > 3) ::close_range(3, fd - 1, 0);
    ::close_range(fd + 1, ~0u, 0);
    std::uint32_t peer = 0;
    const net::Socket s = net::acceptPeer(listener, &peer);
    net::closeSocket(listener);
    std::vector<std::uint8_t> request(requestSize), reply(replySize, 0x41);
    while (s != net::kNoSocket && net::receiveAll(s, request.data(), request.size())) {
        if (!net::sendAll(s, reply.data(), reply.size())) break;
    }
    net::closeSocket(s);
    ::_exit(0);
}

}  // namespace

Floor::Floor(std::size_t requestSize, std::size_t replySize)
    : request_(requestSize, 0x02), reply_(replySize) {
    std::uint32_t address = 0;
    if (!net::localAddress(&address)) return;
    const net::Socket listener = net::listenOn(address, 0);
    if (listener == net::kNoSocket) return;
    const std::uint16_t port = net::boundPort(listener);
    server_ = ::fork();
    if (server_ == 0) serve(listener, requestSize, replySize);
    net::closeSocket(listener);
    if (server_ < 0) return;
    watchChild(server_);
    socket_ = net::connectTo(address, port);
    ok_ = socket_ != net::kNoSocket;
}

Floor::~Floor() {
    net::closeSocket(socket_);  // the server meets the end of the stream and exits
    if (server_ > 0) {
        int status = 0;
        ::waitpid(server_, &status, 0);
        forgetChild(server_);
    }
}

bool Floor::roundTrip() {
    ok_ = ok_ && net::sendAll(socket_, request_.data(), request_.size()) &&
          net::receiveAll(socket_, reply_.data(), reply_.size());
    return ok_;
}

}  // namespace vel::bench
