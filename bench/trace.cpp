/*
 * Measures what tracing adds to a call by running the same calls with the trace off and on. The
 * requests go to a small server on a thread of this process that answers at once, so little but
 * the client's own cost and the socket remains. reportTrace starts the server, opens a terminal on
 * its port, times alternating blocks for each case and prints the medians. The server outlives the
 * terminal, and its destructor stops and joins the thread.
 */
#include "trace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "local.h"
#include "net.h"
#include "velnory.h"
#include "wire.h"

namespace vel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Answers getText (a 24 x 80 screen), getCursor, canInput and pressKeys at
// once, on one connection, until the client leaves.
class QuickServer {
public:
    // Port 0 lets the system choose a free port, which port() reads back. The thread starts in the
    // body, when the members it uses, stop_ included, are already initialised. If listening fails
    // no thread runs, and port() gives 0.
    QuickServer() {
        listener_ = net::listenOn(test::localAddress(), 0);
        if (listener_ != net::kNoSocket) thread_ = std::thread([this] { serve(); });
    }
    // The flag must be set before the join, since serve and take look at it when a wait of 100 ms
    // runs out. The listener is closed only after the join because the thread still polls it until
    // then.
    ~QuickServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        net::closeSocket(listener_);
    }
    int port() const { return listener_ == net::kNoSocket ? 0 : net::boundPort(listener_); }

private:
    // Reads exactly `size` bytes, however the stream splits them. A wait that runs out keeps the
    // bytes already received and goes on, unless the server is stopping; a closed or failed
    // connection gives false.
    bool take(net::Socket s, std::uint8_t* into, std::size_t size) {
        for (std::size_t got = 0; got < size;) {
            if (net::waitReadable(s, 100) != net::Wait::Ready) {
                if (stop_) return false;
                continue;
            }
            const long n = net::receiveSome(s, into + got, size - got);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    void serve() {
        std::uint8_t screen[4 + 2 * kScreenUnits], cursor[8] = {}, yes = 1, request[4096];
        // The replies are built once, before the first request, so that answering costs only a
        // send. The screen reply is its length in bytes, then two bytes per unit with the low byte
        // first: 1920 units would announce 3840 bytes. The letters repeat after Z, so unit 27 is B
        // again.
        wire::putInt(screen, 2 * kScreenUnits);
        for (int i = 0; i < kScreenUnits; ++i) {
            screen[4 + 2 * i] = static_cast<std::uint8_t>('A' + i % 26);
            screen[5 + 2 * i] = 0;
        }
        wire::putInt(cursor, 1);
        wire::putInt(cursor + 4, 1);
        while (!stop_) {
            if (net::waitReadable(listener_, 100) != net::Wait::Ready) continue;
            std::uint32_t peer = 0;
            const net::Socket s = net::acceptPeer(listener_, &peer);
            if (s == net::kNoSocket) continue;
            while (take(s, request, 4)) {
                const std::int32_t code = wire::getInt(request);
                bool ok = true;
                // The 16 bytes of arguments are read only to clear them from the stream; left
                // there, they would be taken for the next request's code.
                if (code == 0) ok = take(s, request, 16) && net::sendAll(s, screen, sizeof screen);
                else if (code == 1) ok = net::sendAll(s, cursor, sizeof cursor);
                else if (code == 3) ok = net::sendAll(s, &yes, 1);
                else if (code == 5) {
                    ok = take(s, request, 4);
                    // Computed before `ok` is tested, but used only if the read succeeded. A
                    // negative length becomes a huge size_t and fails the bound, so nothing is
                    // read past the end of `request`.
                    const auto bytes = static_cast<std::size_t>(wire::getInt(request));  // the text's length in bytes
                    ok = ok && bytes <= sizeof request && take(s, request, bytes) && net::sendAll(s, &yes, 1);
                } else ok = false;
                // An unknown code also ends the connection, because the length of its arguments is
                // not known and the next request could not be found. The outer loop then accepts
                // another client.
                if (!ok) break;
            }
            net::closeSocket(s);
        }
    }

    net::Socket listener_ = net::kNoSocket;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// The mean time of `calls` calls of `call` in one timed loop, in ns; -1
// when one failed.
template <class Call>
double meanNs(int calls, Call call) {
    // A tenth of the calls runs untimed first, to warm caches and the connection. A failure here
    // counts as well.
    for (int i = 0; i < calls / 10; ++i)
        if (!call()) return -1;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i)
        if (!call()) return -1;
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // With an even count this is the upper of the two middle values: of 10 blocks, the sixth
    // smallest.
    return v[v.size() / 2];
}

// Times come in nanoseconds; `scale` turns them into the row's unit, so 12500 with a scale of 1000
// prints as 12.500 us.
void printRow(const char* name, double off, double on, const char* unit, double scale) {
    std::printf("  %-44s %10.3f %10.3f %10.3f %s\n", name, off / scale, on / scale, (on - off) / scale, unit);
}

}  // namespace

bool reportTrace(const Options& o) {
    QuickServer server;
    VelTerminal* t = vel_open(nullptr, server.port());
    if (!server.port() || !t || vel_set_screen(t, kRows, kColumns) != VEL_TRUE) {
        std::fprintf(stderr, "velnory_bench: the trace rows' server did not start\n");
        vel_close(t);
        return false;
    }
    const std::string path = "trace-bench.jsonl";
    // The call that sends no request is far shorter, so it gets many more rounds to fill a block.
    const int local = o.quick ? 200000 : 2000000, remote = o.quick ? 5000 : 40000;
    const velchar_t keys[] = VELTEXT("[enter]");
    struct Case {
        const char* name;
        int calls;
        std::function<bool()> call;
        const char* unit;
        double scale;
        double off = 0, on = 0;
    } cases[] = {
        {"vel_set_poll_interval (no request)", local, [&] { return vel_set_poll_interval(t, 20) == VEL_TRUE; },
         "ns", 1},
        {"vel_can_input (1 B reply)", remote, [&] { return vel_can_input(t) == VEL_TRUE; }, "us", 1000},
        {"vel_press_keys (and the read after it, on)", remote, [&] { return vel_press_keys(t, keys) == VEL_TRUE; },
         "us", 1000},
    };
    // Off and on in alternating blocks, so that a machine whose speed drifts
    // weighs on both alike; the median block of each.
    constexpr int kBlocks = 10;
    // Shared by the cases: after one failure the remaining blocks are skipped, and a case without
    // blocks gets the median 0.
    bool ok = true;
    for (Case& c : cases) {
        std::vector<double> off, on;
        // Each case starts without the file that the case before it left behind.
        std::remove(path.c_str());
        for (int b = 0; ok && b < kBlocks; ++b) {
            // Tracing is off here: the first block precedes vel_set_trace, and each later one
            // follows the reset at the end of the loop. A block of 40000 / 10 calls times 4000 and
            // warms up with 400.
            off.push_back(meanNs(c.calls / kBlocks, c.call));
            ok = vel_set_trace(t, path.c_str()) == VEL_TRUE;
            on.push_back(meanNs(c.calls / kBlocks, c.call));
            vel_set_trace(t, nullptr);
            // meanNs reports a failed call as -1, which is no time; it is caught here so that it
            // cannot pass as a figure.
            ok = ok && off.back() >= 0 && on.back() >= 0;
        }
        c.off = median(off);
        c.on = median(on);
    }
    std::remove(path.c_str());
    vel_close(t);
    std::printf("\nTraces: the mean of a call with tracing off and on (each call one line in a file),\n"
                "against a server in this process that answers at once; the median of %d blocks each\n",
                kBlocks);
    std::printf("  %-44s %10s %10s %10s\n", "call", "off", "on", "on - off");
    for (const Case& c : cases) printRow(c.name, c.off, c.on, c.unit, c.scale);
    if (!ok) std::fprintf(stderr, "velnory_bench: a call of the trace rows failed\n");
    return ok;
}

}  // namespace vel::bench
