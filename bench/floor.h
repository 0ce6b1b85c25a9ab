// The floor: the least that one request and one reply can cost here. A raw
// ping-pong over loopback TCP through the project's own socket layer, with
// the byte sizes of the full stack's messages, one send per message,
// blocking sockets, the answering side in a process of its own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net.h"

namespace vel::bench {

class Floor {
public:
    // Starts the answering process and connects to it.
    Floor(std::size_t requestSize, std::size_t replySize);
    // Closes the connection and waits for the answering process to exit.
    ~Floor();
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    // False when the floor could not be set up or a round trip failed.
    bool ok() const { return ok_; }

    // Sends one request and receives its whole reply.
    bool roundTrip();

private:
    std::vector<std::uint8_t> request_, reply_;
    net::Socket socket_ = net::kNoSocket;
    pid_t server_ = -1;
    bool ok_ = false;
};

}  // namespace vel::bench
