// wire_probe: one raw connection, for the tests that run in network
// namespaces of their own.
//
//   wire_probe ADDRESS PORT HEX REPLY_BYTES TIMEOUT_MS
//       connects to ADDRESS:PORT, sends the bytes HEX, and reads until
//       REPLY_BYTES have come, the peer closes or TIMEOUT_MS pass; prints
//       "reply=HEX end=open|closed|reset ms=ELAPSED", or "refused".
//   wire_probe --client PORT VALUE
//       SetTimeOut(VALUE) through velnoryc on PORT (the library finds the
//       address itself); prints "result=R".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "net.h"
#include "velnoryc.h"

using namespace vel;

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--client") {
        resetport(std::atoi(argv[2]));
        std::printf("result=%d\n", SetTimeOut(std::atoi(argv[3])));
        return 0;
    }
    if (argc != 6) {
        std::fprintf(stderr, "usage: wire_probe ADDRESS PORT HEX REPLY_BYTES TIMEOUT_MS\n"
                             "       wire_probe --client PORT VALUE\n");
        return 2;
    }
    in_addr a{};
    if (::inet_pton(AF_INET, argv[1], &a) != 1) return 2;
    std::vector<unsigned char> request;
    for (const char* h = argv[3]; h[0] && h[1]; h += 2)
        request.push_back(static_cast<unsigned char>(std::stoi(std::string(h, 2), nullptr, 16)));
    const std::size_t want = static_cast<std::size_t>(std::atoi(argv[4]));
    const int timeoutMs = std::atoi(argv[5]);

    const auto start = std::chrono::steady_clock::now();
    const net::Socket s = net::connectTo(ntohl(a.s_addr), static_cast<std::uint16_t>(std::atoi(argv[2])));
    if (s == net::kNoSocket) {
        std::printf("refused\n");
        return 0;
    }
    net::sendAll(s, request.data(), request.size());
    std::string reply, end = "open";
    while (reply.size() < 2 * want) {
        const auto left = timeoutMs - std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count();
        if (left <= 0 || net::waitReadable(s, static_cast<int>(left)) != net::Wait::Ready) break;
        unsigned char byte;
        const long n = net::receiveSome(s, &byte, 1);
        if (n <= 0) {
            end = n == 0 ? "closed" : "reset";
            break;
        }
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        reply += hex;
    }
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    std::printf("reply=%s end=%s ms=%ld\n", reply.c_str(), end.c_str(), ms);
    net::closeSocket(s);
    return 0;
}
