/*
 * Measures what tracing adds to a client call by running the same calls with it off and on. A
 * server thread in this process answers with prepared replies, so little but the client's own work
 * is timed. reportTrace drives the client from the calling thread, takes block means from meanNs,
 * compares their medians, and then records one longer mixed trace to judge its size and time the
 * making of its page. The server must be listening before the client opens, and the client is
 * closed before the server is destroyed.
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
// once, on one connection, until the client leaves. It takes requests as the
// request processor does: one receive, waiting by itself, takes whatever
// has arrived into a buffer, so requests that came together cost it one.
class QuickServer {
public:
    // Port 0 lets the system choose a free port. The thread starts in the body, once the members
    // are initialised: stop_ is declared after thread_, so starting it in an initialiser would let
    // serve() read stop_ too early.
    QuickServer() {
        listener_ = net::listenOn(test::localAddress(), 0);
        if (listener_ != net::kNoSocket) thread_ = std::thread([this] { serve(); });
    }
    // The listener is closed only after the join, because serve() uses it until then. The
    // time-outs on waiting and receiving bring the thread back to look at stop_.
    ~QuickServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        net::closeSocket(listener_);
    }
    // 0 means that listening failed; reportTrace takes it as the server not having started.
    int port() const { return listener_ == net::kNoSocket ? 0 : net::boundPort(listener_); }

private:
    // Copies exactly `size` bytes, or returns false when the connection ends or the server stops.
    // A getText request is 20 bytes: if one receive brings them all, taking the 4-byte code leaves
    // 16 buffered, and the next take needs no receive.
    bool take(net::Socket s, std::uint8_t* into, std::size_t size) {
        for (std::size_t got = 0; got < size;) {
            if (begin_ == end_) {
                // Refilling happens only when everything buffered has been taken, so starting
                // again at 0 loses nothing.
                begin_ = end_ = 0;
                const long n = net::receiveTimed(s, buffer_, sizeof buffer_);
                // A time-out is not the client leaving, so it is sorted out before the n <= 0 test
                // ends the connection.
                if (n == net::kTimedOut || n == net::kInterrupted) {
                    if (stop_) return false;
                    continue;
                }
                if (n <= 0) return false;
                end_ = static_cast<std::size_t>(n);
            }
            // A request may be split over receives: with 16 bytes wanted and 6 buffered, 6 are
            // copied and the loop goes on for the other 10.
            const std::size_t part = std::min(size - got, end_ - begin_);
            std::memcpy(into + got, buffer_ + begin_, part);
            begin_ += part;
            got += part;
        }
        return true;
    }

    void serve() {
        // The replies are built once, before any client is accepted, so that answering costs only
        // a send. The screen is a byte count followed by two bytes a unit: unit 27 is 'B' in byte
        // 58 and zero in byte 59.
        std::uint8_t screen[4 + 2 * kScreenUnits], cursor[8] = {}, yes = 1, request[4096];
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
            net::setReceiveTimeout(s, 100);
            // Bytes left over from the previous connection must not be read as the start of this
            // one's first request.
            begin_ = end_ = 0;
            while (take(s, request, 4)) {
                const std::int32_t code = wire::getInt(request);
                bool ok = true;
                // The 16 argument bytes are not used but must be taken, or the next code would be
                // read out of them.
                if (code == 0) ok = take(s, request, 16) && net::sendAll(s, screen, sizeof screen);
                else if (code == 1) ok = net::sendAll(s, cursor, sizeof cursor);
                else if (code == 3) ok = net::sendAll(s, &yes, 1);
                else if (code == 5) {
                    ok = take(s, request, 4);
                    // The length is read even if the take failed, but `ok` keeps it from being
                    // used then. A negative length becomes a huge size_t and fails the check
                    // against the buffer's size.
                    const auto bytes = static_cast<std::size_t>(wire::getInt(request));  // the text's length in bytes
                    ok = ok && bytes <= sizeof request && take(s, request, bytes) && net::sendAll(s, &yes, 1);
                } else ok = false;
                if (!ok) break;
            }
            net::closeSocket(s);
        }
    }

    net::Socket listener_ = net::kNoSocket;
    std::uint8_t buffer_[8192];
    std::size_t begin_ = 0, end_ = 0;  // received, not yet taken
    std::thread thread_;
    // Atomic because the destroying thread writes it while the server thread reads it; the buffer
    // and its two positions belong to the server thread alone once it runs.
    std::atomic<bool> stop_{false};
};

// The mean time of `calls` calls of `call` in one timed loop, in ns; -1
// when one failed.
template <class Call>
double meanNs(int calls, Call call) {
    for (int i = 0; i < calls / 10; ++i)
        if (!call()) return -1;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i)
        if (!call()) return -1;
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

// Takes a copy, so the caller's order survives the sort. Of 10 values it gives index 5, the upper
// of the middle two; an empty list, as left by a skipped case, gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times arrive in nanoseconds; `scale` divides them for display, 1000 giving microseconds. The
// ratio needs no scaling.
void printRow(const char* name, double off, double on, const char* unit, double scale) {
    std::printf("  %-44s %10.3f %10.3f %10.3f %s %8.3f\n", name, off / scale, on / scale, (on - off) / scale, unit,
                off > 0 ? on / off : 0);
}

long long fileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long long size = std::ftell(f);
    std::fclose(f);
    return size;
}

}  // namespace

bool reportTrace(const Options& o, bool* traceMet) {
    // When setup fails, the function returns before writing *traceMet, so a caller must look at
    // the result first.
    QuickServer server;
    VelTerminal* t = vel_open(nullptr, server.port());
    if (!server.port() || !t || vel_set_screen(t, kRows, kColumns) != VEL_TRUE) {
        std::fprintf(stderr, "velnory_bench: the trace rows' server did not start\n");
        vel_close(t);
        return false;
    }
    const std::string path = "trace-bench.jsonl";
    const int local = o.quick ? 200000 : 2000000, remote = o.quick ? 5000 : 40000;
    const velchar_t keys[] = VELTEXT("[enter]");
    std::vector<velchar_t> screen(kScreenUnits + 1);
    int length = 0;
    const auto read = [&] {
        return vel_get_text(t, 1, 1, kRows, kColumns, screen.data(), kScreenUnits + 1, &length) == VEL_TRUE;
    };
    struct Case {
        const char* name;
        int calls;
        std::function<bool()> call;
        const char* unit;
        double scale;
        double goal = 0;  // when above 0: on at most goal x off
        double off = 0, on = 0;
    } cases[] = {
        {"vel_set_poll_interval (no request)", local, [&] { return vel_set_poll_interval(t, 20) == VEL_TRUE; },
         "ns", 1},
        {"vel_can_input (1 B reply)", remote, [&] { return vel_can_input(t) == VEL_TRUE; }, "us", 1000},
        {"vel_get_text 24x80 (a read)", remote, read, "us", 1000, 1.15},
        {"vel_press_keys (and the read after it, on)", remote, [&] { return vel_press_keys(t, keys) == VEL_TRUE; },
         "us", 1000, 2.0},
    };
    // Off and on in alternating blocks, so that a machine whose speed drifts
    // weighs on both alike; the median block of each.
    constexpr int kBlocks = 10;
    // Shared by the cases: after one failure the remaining blocks and the mixed run are skipped,
    // while the tables are still printed.
    bool ok = true;
    for (Case& c : cases) {
        std::vector<double> off, on;
        std::remove(path.c_str());
        for (int b = 0; ok && b < kBlocks; ++b) {
            off.push_back(meanNs(c.calls / kBlocks, c.call));
            ok = vel_set_trace(t, path.c_str()) == VEL_TRUE;
            on.push_back(meanNs(c.calls / kBlocks, c.call));
            // Tracing has to end here, or the next "off" block would be traced too.
            vel_set_trace(t, nullptr);
            ok = ok && off.back() >= 0 && on.back() >= 0;
        }
        c.off = median(off);
        c.on = median(on);
    }
    std::remove(path.c_str());

    // 10,000 calls on one screen, as a test suite makes them: reads, keys
    // and questions in turn. The file's size, and its page for a browser
    // (bench/trace_page.py opens it and times that).
    const std::string many = "trace-10000.jsonl", page = many + ".html";
    std::remove(many.c_str());
    ok = ok && vel_set_trace(t, many.c_str()) == VEL_TRUE;
    constexpr int kManyCalls = 10000;
    // The remainder by 3 picks the call, which makes 3334 reads, 3333 key presses and 3333
    // questions. The loop stops at the first failure.
    for (int i = 0; ok && i < kManyCalls; ++i)
        ok = i % 3 == 0 ? read() : i % 3 == 1 ? vel_press_keys(t, keys) == VEL_TRUE : vel_can_input(t) == VEL_TRUE;
    // The trace is switched off before its file is turned into a page and measured.
    ok = ok && vel_set_trace(t, nullptr) == VEL_TRUE;
    const auto pageStart = Clock::now();
    ok = ok && vel_trace_to_html(many.c_str(), page.c_str()) == VEL_TRUE;
    const double pageMs = std::chrono::duration<double, std::milli>(Clock::now() - pageStart).count();
    // Megabytes here are 1,000,000 bytes, so the limit of 3 below is 3,000,000 bytes.
    const double traceMb = static_cast<double>(fileSize(many)) / 1e6, pageMb = static_cast<double>(fileSize(page)) / 1e6;
    vel_close(t);
    std::printf("\nTraces: the mean of a call with tracing off and on (each call one line in a file),\n"
                "against a server in this process that answers at once; the median of %d blocks each\n",
                kBlocks);
    std::printf("  %-44s %10s %10s %10s %8s\n", "call", "off", "on", "on - off", "on/off");
    for (const Case& c : cases) printRow(c.name, c.off, c.on, c.unit, c.scale);
    std::printf("  %-44s %10.3f MB, its page %.3f MB, made in %.0f ms\n", "a trace of 10000 calls on one screen",
                traceMb, pageMb, pageMs);
    std::printf("\n  trace targets\n");
    bool met = true;
    for (const Case& c : cases) {
        // A goal of 0 marks a case that is shown in the table but not judged.
        if (c.goal <= 0) continue;
        const double ratio = c.off > 0 ? c.on / c.off : 0;
        const bool fine = ratio <= c.goal;
        std::printf("  %-46s %-44s %s\n", format("%s on <= %g x off", c.name, c.goal).c_str(),
                    format("%.3f x", ratio).c_str(), fine ? "met" : "NOT MET");
        met = met && fine;
    }
    const bool small = traceMb <= 3;
    std::printf("  %-46s %-44s %s\n", "10000 calls on one screen <= 3 MB", format("%.3f MB", traceMb).c_str(),
                small ? "met" : "NOT MET");
    if (!ok) std::fprintf(stderr, "velnory_bench: a call of the trace rows failed\n");
    // Targets and failures are reported apart: a missed target clears *traceMet but leaves the
    // return value true.
    if (traceMet) *traceMet = met && small;
    return ok;
}

}  // namespace vel::bench
