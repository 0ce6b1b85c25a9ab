#include "waits.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "net.h"
#include "velnory.h"
#include "wire.h"

namespace vel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A getText reply of the 24 x 80 screen: dots, with `word` in row 12 if given.
std::vector<std::uint8_t> screenReply(const char* word) {
    // Filled with zeros, so only the low byte of each two-byte unit needs to be written after the
    // length.
    std::vector<std::uint8_t> reply(kScreenReplyBytes, 0);
    wire::putInt(reply.data(), static_cast<std::int32_t>(2 * kScreenUnits));
    for (int i = 0; i < kScreenUnits; ++i) reply[4 + 2 * static_cast<std::size_t>(i)] = '.';
    // Row 12 is index 11, and the word starts at column 31. With 80 columns its first letter is
    // unit 910, at byte 4 + 1820 = 1824.
    for (std::size_t k = 0; word && word[k]; ++k) reply[4 + 2 * (11 * kColumns + 30 + k)] = static_cast<std::uint8_t>(word[k]);
    return reply;
}

// CPU time of the calling thread, in microseconds.
double threadCpuUs() {
    // Counts the calling thread alone; the server's thread shares the process, and its work would
    // otherwise be added to the client's.
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Answers every getText with the screen before the change, or after it once
// the clock has passed `changeAt`; a checkTextEx as a host that waits does:
// at the change, or "no" once its time-out (setTimeOut's, 2000 ms at first)
// has passed, sleeping till then; counts the requests and its own CPU.
class ScreenServer {
public:
    ScreenServer() {
        std::uint32_t address = 0;
        if (!net::localAddress(&address)) return;
        listener_ = net::listenOn(address, 0);
        if (listener_ == net::kNoSocket) return;
        port_ = net::boundPort(listener_);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScreenServer() {
        if (thread_.joinable()) thread_.join();
        net::closeSocket(listener_);
    }
    int port() const { return port_; }
    long requests() const { return requests_.load(); }
    double cpuUs() const { return cpuUs_.load(); }
    void changeAt(Clock::time_point at) { changeAt_.store(at.time_since_epoch().count()); }

private:
    void serve() {
        if (net::waitReadable(listener_, 10000) != net::Wait::Ready) return;
        std::uint32_t peer = 0;
        const net::Socket s = net::acceptPeer(listener_, &peer);
        const std::vector<std::uint8_t> before = screenReply(nullptr), after = screenReply("READY");
        std::uint8_t request[4096];
        int timeoutMs = 2000;
        const std::uint8_t yes = 1, no = 0;
        while (s != net::kNoSocket && net::receiveAll(s, request, 4)) {
            ++requests_;
            const std::int32_t code = wire::getInt(request);
            bool ok = true;
            if (code == 0) {
                ok = net::receiveAll(s, request, 16);
                const bool changed = Clock::now().time_since_epoch().count() >= changeAt_.load();
                const auto& reply = changed ? after : before;
                ok = ok && net::sendAll(s, reply.data(), reply.size());
            } else if (code == 6) {
                ok = net::receiveAll(s, request, 20);
                const auto bytes = static_cast<std::size_t>(wire::getInt(request + 16));
                ok = ok && bytes <= sizeof request && net::receiveAll(s, request, bytes);
                const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
                const Clock::time_point at{Clock::duration(changeAt_.load())};
                std::this_thread::sleep_until(std::min(at, until));
                ok = ok && net::sendAll(s, Clock::now() >= at ? &yes : &no, 1);
            } else if (code == 8) {
                ok = net::receiveAll(s, request, 4);
                timeoutMs = wire::getInt(request);
                ok = ok && net::sendAll(s, &yes, 1);
            } else {
                ok = false;
            }
            cpuUs_.store(threadCpuUs());
            if (!ok) break;
        }
        net::closeSocket(s);
    }

    net::Socket listener_ = net::kNoSocket;
    int port_ = 0;
    std::thread thread_;
    std::atomic<long> requests_{0};
    std::atomic<double> cpuUs_{0};
    std::atomic<Clock::rep> changeAt_{Clock::time_point::max().time_since_epoch().count()};
};

const velchar_t kReady[] = {u'R', u'E', u'A', u'D', u'Y', 0};
const velchar_t kNever[] = {u'N', u'E', u'V', u'E', u'R', 0};

// `rounds` waits, each for a change `firstMs` plus a spread share of
// `spreadMs` after it began (or, with `spanMs`, spread evenly over that
// span): the time from the change to the return.
bool timeChanges(VelTerminal* t, ScreenServer& server, int rounds, int firstMs, int spreadMs, Series& s,
                 int spanMs = 0) {
    for (int r = 0; r < rounds; ++r) {
        server.changeAt(Clock::time_point::max());
        const auto delay = spanMs > 0 ? std::chrono::microseconds(firstMs * 1000 + std::int64_t{spanMs} * 1000 *
                                                                  ((r * 7 + 3) % rounds) / rounds)
                                      : std::chrono::microseconds(firstMs * 1000 + (r * 7919 % 1000) * spreadMs);
        const Clock::time_point change = Clock::now() + delay;
        server.changeAt(change);
        const VelStatus st = vel_wait_text(t, kReady, nullptr, 5000, 0);
        const Clock::time_point back = Clock::now();
        s.samplesNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(back - change).count());
        if (st != VEL_TRUE) ++s.failures;
    }
    return s.failures == 0;
}

}  // namespace

bool measureWaits(const Options& o, Waits& w) {
    ScreenServer server;
    if (server.port() == 0) return false;
    VelTerminal* t = vel_open(nullptr, server.port());
    if (!t) return false;
    bool ok = true;

    // The screen read, for comparison: CPU per vel_get_text of the screen.
    std::vector<velchar_t> screen(kScreenUnits + 1);
    int length = 0;
    const int reads = o.quick ? 2000 : 10000;
    for (int i = 0; i < reads / 10; ++i) vel_get_text(t, 1, 1, kRows, kColumns, screen.data(), kScreenUnits + 1, &length);
    double cpu = threadCpuUs();
    for (int i = 0; i < reads; ++i)
        ok = ok && vel_get_text(t, 1, 1, kRows, kColumns, screen.data(), kScreenUnits + 1, &length) == VEL_TRUE;
    w.screenReadUs = (threadCpuUs() - cpu) / reads;
    const int spaced = o.quick ? 50 : 150;
    cpu = threadCpuUs();
    for (int i = 0; i < spaced; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ok = ok && vel_get_text(t, 1, 1, kRows, kColumns, screen.data(), kScreenUnits + 1, &length) == VEL_TRUE;
    }
    w.spacedReadUs = (threadCpuUs() - cpu) / spaced;

    // Changes 0 to 10 ms in (a keystroke's echo), and 30 ms to 1.5 s in, as
    // hosts answer: by looks, then by the host's own wait.
    Series soon, later, onHost;
    ok = ok && timeChanges(t, server, o.quick ? 200 : 1000, 0, 10, soon);
    const int spread = o.quick ? 15 : 40;
    ok = ok && timeChanges(t, server, spread, 30, 0, later, 1470);
    ok = ok && vel_set_host_waits(t, 2000) == VEL_TRUE;
    ok = ok && timeChanges(t, server, spread, 30, 0, onHost, 1470);
    ok = ok && vel_set_host_waits(t, 0) == VEL_TRUE;
    w.soon = soon.figures();
    w.later = later.figures();
    w.onHost = onHost.figures();

    // A wait of 5 s that never matches, by looks and then on the host: the
    // client's CPU, its requests and the host's CPU.
    for (WaitCost* cost : {&w.looking, &w.hostWaiting}) {
        server.changeAt(Clock::time_point::max());
        ok = ok && vel_set_host_waits(t, cost == &w.hostWaiting ? 2000 : 0) == VEL_TRUE;
        const long requests = server.requests();
        const double hostCpu = server.cpuUs();
        cpu = threadCpuUs();
        ok = ok && vel_wait_text(t, kNever, nullptr, 5000, 0) == VEL_TIMED_OUT;
        const double spent = threadCpuUs() - cpu;
        cost->requests = server.requests() - requests;
        cost->clientPercent = spent / 5e6 * 100;
        cost->hostUs = server.cpuUs() - hostCpu;
        if (cost == &w.looking) {
            w.looks = cost->requests;
            w.cpuPercent = cost->clientPercent;
            w.lookUs = w.looks > 0 ? spent / static_cast<double>(w.looks) : 0;
        }
    }
    vel_close(t);

    // The check before each request on its own, on a connection with nothing to read.
    std::uint32_t address = 0;
    net::localAddress(&address);
    const net::Socket listener = net::listenOn(address, 0);
    const net::Socket client = net::connectTo(address, net::boundPort(listener));
    Series stray;
    const auto check = [client] { return net::pendingBytes(client) == 0; };
    untimed(o.warmup, check, stray);
    timed(o.calls, check, stray);
    w.strayCheck = stray.figures();
    net::closeSocket(client);
    net::closeSocket(listener);
    w.ok = ok && client != net::kNoSocket;
    return w.ok;
}

}  // namespace vel::bench
