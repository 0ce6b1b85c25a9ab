// wire_probe: one raw connection, for the tests that run in network
// namespaces of their own.
//
//   wire_probe ADDRESS PORT HEX REPLY_BYTES TIMEOUT_MS
//       connects to ADDRESS:PORT, sends the bytes HEX, and reads until
//       REPLY_BYTES have come, the peer closes or TIMEOUT_MS pass; prints
//       "reply=HEX end=open|closed|reset ms=ELAPSED", or "refused". ADDRESS
//       "local" is this computer's own address. REPLY_BYTES "reset": sends
//       and closes with a reset (SO_LINGER 0) at once; prints "reset".
//   wire_probe --client PORT VALUE
//       SetTimeOut(VALUE) through velnoryc on PORT (the library finds the
//       address itself); prints "result=R".
//   wire_probe --terminal PORT VALUE [HOST [SPARE]]
//       the same through a terminal of its own (vel_set_host_timeout) on
//       HOST ("-" or none: this computer), with every descriptor but SPARE
//       used up first when given; prints "status=S error=TEXT".
//   wire_probe --serve REQUEST_BYTES REPLY_HEX CONNECTIONS TIMEOUT_MS [ADDRESS]
//       a fake server on this computer's address (or the dotted ADDRESS):
//       prints "listening PORT",
//       then for each of CONNECTIONS connections "received HEX" with what
//       came before REQUEST_BYTES were in or the client closed, answering
//       REPLY_HEX to a whole request. Ends after TIMEOUT_MS at the latest.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <sys/socket.h>

#include "local.h"
#include "net.h"
#include "velnory.h"

using namespace vel;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<unsigned char> fromHex(const char* h) {
    std::vector<unsigned char> bytes;
    for (; h[0] && h[1]; h += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(h, 2), nullptr, 16)));
    return bytes;
}

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A dotted address, or this computer's own for "local"; false for neither.
bool addressOf(const std::string& text, std::uint32_t* address) {
    if (text == "local") return net::localAddress(address);
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    *address = ntohl(a.s_addr);
    return true;
}

int serve(std::size_t requestBytes, const std::vector<unsigned char>& reply, int connections, int timeoutMs,
          const std::string& where) {
    const auto start = Clock::now();
    std::uint32_t address = 0;
    if (!addressOf(where, &address)) return 1;
    const net::Socket listener = net::listenOn(address, 0);
    if (listener == net::kNoSocket) return 1;
    std::printf("listening %u\n", static_cast<unsigned>(net::boundPort(listener)));
    std::fflush(stdout);
    for (int served = 0; served < connections && msSince(start) < timeoutMs;) {
        if (net::waitReadable(listener, 50) != net::Wait::Ready) continue;
        std::uint32_t peer = 0;
        const net::Socket s = net::acceptPeer(listener, &peer);
        if (s == net::kNoSocket) continue;
        ++served;
        std::string received;
        std::size_t got = 0;
        bool open = true;
        while (open && got < requestBytes && msSince(start) < timeoutMs) {
            if (net::waitReadable(s, 50) != net::Wait::Ready) continue;
            unsigned char byte;
            open = net::receiveSome(s, &byte, 1) == 1;
            if (!open) break;
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", byte);
            received += hex;
            ++got;
        }
        std::printf("received %s\n", received.c_str());
        std::fflush(stdout);
        if (got == requestBytes) net::sendAll(s, reply.data(), reply.size());
        // Until the client closes, so that it reads the whole reply.
        for (unsigned char b[64]; open && msSince(start) < timeoutMs;)
            if (net::waitReadable(s, 50) == net::Wait::Ready) open = net::receiveSome(s, b, sizeof b) > 0;
        net::closeSocket(s);
    }
    net::closeSocket(listener);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--client") {
        resetport(std::atoi(argv[2]));
        std::printf("result=%d\n", SetTimeOut(std::atoi(argv[3])));
        return 0;
    }
    if (argc >= 4 && argc <= 6 && std::string(argv[1]) == "--terminal") {
        const std::string host = argc >= 5 ? argv[4] : "-";
        VelTerminal* t = vel_open(host == "-" ? nullptr : host.c_str(), std::atoi(argv[2]));
        if (argc == 6 && !test::useUpDescriptors(std::atoi(argv[5]))) return 2;
        const VelStatus status = vel_set_host_timeout(t, std::atoi(argv[3]));
        std::printf("status=%s error=%s\n", vel_status_name(status), vel_error(t));
        vel_close(t);
        return 0;
    }
    if ((argc == 6 || argc == 7) && std::string(argv[1]) == "--serve")
        return serve(static_cast<std::size_t>(std::atoi(argv[2])), fromHex(argv[3]), std::atoi(argv[4]),
                     std::atoi(argv[5]), argc == 7 ? argv[6] : "local");
    if (argc != 6) {
        std::fprintf(stderr, "usage: wire_probe ADDRESS PORT HEX REPLY_BYTES TIMEOUT_MS\n"
                             "       wire_probe --client PORT VALUE\n"
                             "       wire_probe --terminal PORT VALUE [HOST [SPARE]]\n"
                             "       wire_probe --serve REQUEST_BYTES REPLY_HEX CONNECTIONS TIMEOUT_MS [ADDRESS]\n");
        return 2;
    }
    std::uint32_t address = 0;
    if (!addressOf(argv[1], &address)) return 2;
    const std::vector<unsigned char> request = fromHex(argv[3]);
    const std::size_t want = static_cast<std::size_t>(std::atoi(argv[4]));
    const int timeoutMs = std::atoi(argv[5]);

    const auto start = Clock::now();
    const net::Socket s = net::connectTo(address, static_cast<std::uint16_t>(std::atoi(argv[2])));
    if (s == net::kNoSocket) {
        std::printf("refused\n");
        return 0;
    }
    net::sendAll(s, request.data(), request.size());
    if (std::string(argv[4]) == "reset") {
        linger abort{};
        abort.l_onoff = 1;
        ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        net::closeSocket(s);
        std::printf("reset\n");
        return 0;
    }
    std::string reply, end = "open";
    while (reply.size() < 2 * want) {
        const long left = timeoutMs - msSince(start);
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
    std::printf("reply=%s end=%s ms=%ld\n", reply.c_str(), end.c_str(), msSince(start));
    net::closeSocket(s);
    return 0;
}
