// The client harness: the input picks up to eight calls of the C functions
// and a byte stream that a fake server sends as the replies to all of them
// on the first connection, then ends. Each call's result, and the units
// GetTeText writes, must be those that reading the same stream field by
// field predicts: a field that does not arrive reads as zeros and ends the
// stream (the client then drops the connection; the calls after it connect
// afresh and meet a server that closes at once). Bytes of the stream left
// after a call came unasked: the next call finds the connection out of step
// and connects afresh too. Destinations are exactly as long as their
// capacity, so a write past them is caught.
//
// Input: byte 0 gives the number of calls (1 + b % 8), one byte per call
// picks the function (b % 10) and for GetTeText the destination
// ((b / 10) % 6), the rest is the reply stream.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "harness.h"
#include "net.h"
#include "velnoryc.h"

namespace vel::fuzz {
namespace {

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr std::size_t kTextBufferBytes = 4096 * 2;
constexpr int kClientCloseMs = 10 * 1000;  // the client must close within this
constexpr int kDestinations[] = {0, 1, 5, 20, 4096, 5000};  // 0: a null destination

// The fake server: accepts on the local address; the first connection of a
// round gets the round's bytes, then the end of the stream, and is read
// until the client closes it. Later connections of the round are closed at
// once.
class FakeServer {
public:
    FakeServer() {
        std::uint32_t address = 0;
        if (!net::localAddress(&address)) fail("this computer's host name has no IPv4 address");
        listener_ = net::listenOn(address, 0);
        if (listener_ == net::kNoSocket) fail("cannot listen on the local address");
        port_ = net::boundPort(listener_);
        thread_ = std::thread([this] { run(); });
    }

    std::uint16_t port() const { return port_; }

    // Starts a round: the next connection gets `replies`.
    void begin(const std::uint8_t* data, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_.assign(data, data + size);
        pending_ = true;
        ++round_;
    }

    // Waits until the round's first connection was served and closed.
    void finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(2 * kClientCloseMs),
                               [this] { return served_ == round_; }))
            fail("the client never connected or never closed its connection");
    }

private:
    void run() {
        for (;;) {
            if (net::waitReadable(listener_, 1000) != net::Wait::Ready) continue;
            std::uint32_t peer;
            const net::Socket s = net::acceptPeer(listener_, &peer);
            if (s == net::kNoSocket) continue;
            std::vector<std::uint8_t> replies;
            bool first;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                first = pending_;
                pending_ = false;
                if (first) replies.swap(replies_);
            }
            if (first) serve(s, replies);
            net::closeSocket(s);
            if (first) {
                std::lock_guard<std::mutex> lock(mutex_);
                ++served_;
                changed_.notify_all();
            }
        }
    }

    static void serve(net::Socket s, const std::vector<std::uint8_t>& replies) {
        net::sendAll(s, replies.data(), replies.size());
        ::shutdown(static_cast<int>(s), SHUT_WR);
        // Reads the requests until the client closes; an unread request
        // would turn the close into a reset that may cut the replies short.
        std::uint8_t scratch[4096];
        for (;;) {
            if (net::waitReadable(s, kClientCloseMs) != net::Wait::Ready)
                fail("the client kept its connection open after its calls");
            if (net::receiveSome(s, scratch, sizeof scratch) <= 0) return;
        }
    }

    net::Socket listener_ = net::kNoSocket;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> replies_;
    bool pending_ = false;
    unsigned long round_ = 0, served_ = 0;
};

FakeServer& fakeServer() {
    static FakeServer* const server = [] {
        auto* s = new FakeServer;  // runs until the process ends
        resetport(s->port());
        return s;
    }();
    return *server;
}

// The reply stream as the client must read it.
struct Stream {
    const std::uint8_t* at;
    std::size_t left;
    bool ended = false;

    // One whole field, or zeros and the end of the stream.
    bool take(void* field, std::size_t size) {
        if (ended || left < size) {
            ended = true;
            if (field) std::memset(field, 0, size);
            return false;
        }
        if (field) std::memcpy(field, at, size);
        at += size;
        left -= size;
        return true;
    }
    std::int32_t int32() {
        std::uint8_t b[4];
        take(b, 4);
        return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                         std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
    }
    int resultByte() {
        std::uint8_t b = 0;
        take(&b, 1);
        return b;
    }
};

const velchar_t kKeys[] = {u'a', u'b', 0};
const velchar_t kText[] = {u'h', u'e', u'l', u'l', u'o', 0};

void checkGetText(Stream& stream, int call, int choice) {
    const int capacity = kDestinations[choice];
    std::vector<velchar_t> destination(static_cast<std::size_t>(capacity), velchar_t(0xABCD));
    velchar_t* d = capacity > 0 ? destination.data() : nullptr;
    errno = 0;
    const int result = GetTeText(1, 2, 3, 4, d, capacity);
    const int error = errno;

    // The expected text: the units of the kept bytes, if all L arrived.
    std::vector<std::uint8_t> bytes;
    std::size_t n = 0;
    const std::int32_t length = stream.int32();
    if (length > 0) {
        const auto all = static_cast<std::size_t>(length);
        const std::size_t kept = all < kTextBufferBytes ? all : kTextBufferBytes;
        bytes.resize(kept);
        if (stream.take(bytes.data(), kept) && stream.take(nullptr, all - kept)) n = kept / 2;
    }
    const int expected = capacity <= 0 ? static_cast<int>(n)
                                       : static_cast<int>(n < static_cast<std::size_t>(capacity)
                                                              ? n
                                                              : static_cast<std::size_t>(capacity));
    if (result != expected)
        fail("call " + std::to_string(call) + " GetTeText(capacity " + std::to_string(capacity) +
             ") returned " + std::to_string(result) + ", expected " + std::to_string(expected) +
             (result < 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
    if (!d) return;
    // m units written, an inner NUL followed by NULs; an empty text writes
    // one NUL; nothing else is touched.
    const std::size_t m = static_cast<std::size_t>(expected);
    bool nul = false;
    for (std::size_t i = 0; i < destination.size(); ++i) {
        velchar_t want = velchar_t(0xABCD);
        if (i < m) {
            const auto unit = static_cast<velchar_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            nul = nul || unit == 0;
            want = nul ? velchar_t(0) : unit;
        } else if (m == 0 && i == 0) {
            want = velchar_t(0);
        }
        if (destination[i] != want)
            fail("call " + std::to_string(call) + " GetTeText wrote unit " + std::to_string(i) +
                 " as " + std::to_string(destination[i]) + ", expected " + std::to_string(want));
    }
}

}  // namespace

int clientInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput) return -1;
    const std::size_t count = 1 + data[0] % 8;
    if (size < 1 + count) return -1;
    const std::uint8_t* picks = data + 1;

    FakeServer& server = fakeServer();
    Stream stream{data + 1 + count, size - 1 - count};
    server.begin(stream.at, stream.left);

    for (std::size_t i = 0; i < count; ++i) {
        const int call = static_cast<int>(i);
        if (i > 0 && stream.left > 0) stream.ended = true;  // the rest came unasked: out of step
        const int pick = picks[i] % 10;
        if (pick == 0) {
            checkGetText(stream, call, (picks[i] / 10) % 6);
            continue;
        }
        int result = 0, expected = 0;
        const char* name = "";
        switch (pick) {
            case 1: {
                name = "GetTeCursor";
                result = GetTeCursor();
                const auto first = static_cast<std::uint32_t>(stream.int32());
                const auto second = static_cast<std::uint32_t>(stream.int32());
                expected = static_cast<std::int32_t>(first * 100u + second);
                break;
            }
            case 2: name = "CheckCursor", result = CheckCursor(1, 2, 3, 4); break;
            case 3: name = "IsInput", result = IsInput(); break;
            case 4: name = "TEInput", result = TEInput(1, 2, 3, 4, kText, 1); break;
            case 5: name = "KeyInput", result = KeyInput(kKeys); break;
            case 6: name = "CheckTeTextEx", result = CheckTeTextEx(1, 2, 3, 4, kText); break;
            case 7: name = "CheckTeText", result = CheckTeText(nullptr); break;
            case 8: name = "SetTimeOut", result = SetTimeOut(30); break;
            case 9: name = "resetTerm", result = resetTerm(kText, 5); break;
        }
        if (pick != 1) expected = stream.resultByte();
        if (result != expected)
            fail("call " + std::to_string(call) + " " + name + " returned " + std::to_string(result) +
                 ", expected " + std::to_string(expected));
    }
    reset();
    server.finish();
    return 0;
}

}  // namespace vel::fuzz
