/*
 * Measures how soon a text wait returns after the screen changes, and what waiting costs the
 * client in CPU. A server thread in this process shows one screen until a set instant and another
 * after it, so the moment of the change is known exactly on the same clock. measureWaits runs
 * plain reads, paced reads, timed changes and a wait that never matches over one connection, then
 * times the check for pending bytes on a separate idle one. The atomics carry the change time to
 * the server thread and the request count back.
 */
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

// Answers every getText with the screen before the change, or after it once
// the clock has passed `changeAt`; counts the requests.
class ScreenServer {
public:
    // A failure on the way leaves port_ at 0 and starts no thread; the caller tests for that.
    ScreenServer() {
        std::uint32_t address = 0;
        if (!net::localAddress(&address)) return;
        listener_ = net::listenOn(address, 0);
        if (listener_ == net::kNoSocket) return;
        port_ = net::boundPort(listener_);
        thread_ = std::thread([this] { serve(); });
    }
    // There is no stop flag: the thread ends when its client disconnects, or after 10 s if none
    // came. The client must therefore be closed before the server is destroyed, or the join would
    // not return.
    ~ScreenServer() {
        if (thread_.joinable()) thread_.join();
        net::closeSocket(listener_);
    }
    int port() const { return port_; }
    long requests() const { return requests_.load(); }
    void changeAt(Clock::time_point at) { changeAt_.store(at.time_since_epoch().count()); }

private:
    void serve() {
        if (net::waitReadable(listener_, 10000) != net::Wait::Ready) return;
        std::uint32_t peer = 0;
        const net::Socket s = net::acceptPeer(listener_, &peer);
        const std::vector<std::uint8_t> before = screenReply(nullptr), after = screenReply("READY");
        std::uint8_t request[kRequestBytes];
        // Serves a single connection and reads requests of one fixed size, so the client may send
        // nothing but getText; another request would put the stream out of step.
        while (s != net::kNoSocket && net::receiveAll(s, request, sizeof request)) {
            ++requests_;
            // Decided anew for each request, by comparing clock ticks. The initial maximum means
            // that no change is due.
            const bool changed = Clock::now().time_since_epoch().count() >= changeAt_.load();
            const auto& reply = changed ? after : before;
            if (!net::sendAll(s, reply.data(), reply.size())) break;
        }
        net::closeSocket(s);
    }

    net::Socket listener_ = net::kNoSocket;
    int port_ = 0;
    std::thread thread_;
    std::atomic<long> requests_{0};
    std::atomic<Clock::rep> changeAt_{Clock::time_point::max().time_since_epoch().count()};
};

// CPU time of the calling thread, in microseconds.
double threadCpuUs() {
    // Counts the calling thread alone; the server's thread shares the process, and its work would
    // otherwise be added to the client's.
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

const velchar_t kReady[] = {u'R', u'E', u'A', u'D', u'Y', 0};
const velchar_t kNever[] = {u'N', u'E', u'V', u'E', u'R', 0};

// `rounds` waits, each for a change `firstMs` plus a spread share of
// `spreadMs` after it began: the time from the change to the return.
bool timeChanges(VelTerminal* t, ScreenServer& server, int rounds, int firstMs, int spreadMs, Series& s) {
    for (int r = 0; r < rounds; ++r) {
        // Takes back the last round's change first, so that READY is gone before the new wait
        // starts.
        server.changeAt(Clock::time_point::max());
        // Spreads the changes over the interval in a repeatable way, so that they do not fall in
        // step with the client's polling. With firstMs 0 and spreadMs 10, round 1 gives 919 * 10 =
        // 9190 us and round 2 gives 8380 us. As 7919 shares no factor with 1000, 1000 rounds use
        // each step once.
        const auto delay = std::chrono::microseconds(firstMs * 1000 + (r * 7919 % 1000) * spreadMs);
        const Clock::time_point change = Clock::now() + delay;
        server.changeAt(change);
        const VelStatus st = vel_wait_text(t, kReady, nullptr, 5000, 0);
        const Clock::time_point back = Clock::now();
        // Counted from the planned instant, not from the start of the wait, so the delay before
        // the change is not part of the sample.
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
    // Untimed reads first, so that the connection and the buffers are in use before CPU time is
    // taken.
    for (int i = 0; i < reads / 10; ++i) vel_get_text(t, 1, 1, kRows, kColumns, screen.data(), kScreenUnits + 1, &length);
    double cpu = threadCpuUs();
    for (int i = 0; i < reads; ++i)
        ok = ok && vel_get_text(t, 1, 1, kRows, kColumns, screen.data(), kScreenUnits + 1, &length) == VEL_TRUE;
    w.screenReadUs = (threadCpuUs() - cpu) / reads;
    const int spaced = o.quick ? 50 : 150;
    // The same read after a sleep of 20 ms. Sleeping itself uses next to no CPU, so the difference
    // from the tight loop is the price of waking up and of cold caches.
    cpu = threadCpuUs();
    for (int i = 0; i < spaced; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ok = ok && vel_get_text(t, 1, 1, kRows, kColumns, screen.data(), kScreenUnits + 1, &length) == VEL_TRUE;
    }
    w.spacedReadUs = (threadCpuUs() - cpu) / spaced;

    Series soon, later;
    // After an earlier failure these are skipped and their figures stay at zero; w.ok then tells
    // that they do not count.
    ok = ok && timeChanges(t, server, o.quick ? 200 : 1000, 0, 10, soon);
    ok = ok && timeChanges(t, server, o.quick ? 10 : 30, 100, 100, later);
    w.soon = soon.figures();
    w.later = later.figures();

    // A wait of 3 s that never matches: the client's CPU and the looks.
    server.changeAt(Clock::time_point::max());
    // The server's count has grown with each read so far, so the looks of this wait are the
    // difference.
    const long requests = server.requests();
    cpu = threadCpuUs();
    ok = ok && vel_wait_text(t, kNever, nullptr, 3000, 0) == VEL_TIMED_OUT;
    const double spent = threadCpuUs() - cpu;
    w.looks = server.requests() - requests;
    // Microseconds of CPU over the 3e6 us of the wait: 30000 us is 1 %, and spread over 150 looks
    // it is 200 us each.
    w.cpuPercent = spent / 3e6 * 100;
    w.lookUs = w.looks > 0 ? spent / static_cast<double>(w.looks) : 0;
    // Ends the server's receive loop, which the join in its destructor relies on.
    vel_close(t);

    // The check before each request on its own, on a connection with nothing to read.
    std::uint32_t address = 0;
    net::localAddress(&address);
    const net::Socket listener = net::listenOn(address, 0);
    // The connection is completed by the system from the listener's queue, without an accept.
    // Nobody writes to it, so the check finds 0 bytes each time.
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
