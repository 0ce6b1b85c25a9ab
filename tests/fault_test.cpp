// Faults from outside: clients that die or stall in the middle of a
// request, servers that die in the middle of a reply, and many connections
// in a row. The server side is the request processor without a JVM with
// short waits (RunningProcessor, or fault_server in a process of its own);
// the client side is the client library's C functions.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "local.h"
#include "running_processor.h"
#include "support.h"
#include "velnoryc.h"
#include "wire.h"

namespace vel::test {
namespace {

Bytes integer(std::int32_t v) {
    Bytes b(4);
    wire::putInt(b.data(), v);
    return b;
}

bool sendBytes(net::Socket s, const Bytes& b) { return net::sendAll(s, b.data(), b.size()); }

// Waits at most `timeoutMs` for one byte on `fd`; whether it came.
bool awaitByte(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, timeoutMs) == 1 && ::read(fd, &c, 1) == 1;
}

// One request on a fresh connection: canInput, whose reply is the byte 01.
bool servesCanInput(std::uint16_t port) {
    const net::Socket s = connectLocal(port);
    if (s == net::kNoSocket) return false;
    std::uint8_t reply = 0;
    const bool ok = sendBytes(s, integer(3)) && net::waitReadable(s, 5000) == net::Wait::Ready &&
                    net::receiveSome(s, &reply, 1) == 1 && reply == 1;
    net::closeSocket(s);
    return ok;
}

// Requests cut off before their end.
struct Prefix {
    const char* name;
    Bytes bytes;
};

std::vector<Prefix> prefixes() {
    return {
        {"two bytes of a command code", {0x05, 0x00}},
        {"checkCursor after integer 2", integer(2) + integer(1) + integer(2)},
        {"inputText within its text",
         integer(4) + integer(1) + integer(2) + integer(3) + integer(4) + integer(1) + integer(10) +
             Bytes{0x61, 0x00, 0x62}},
    };
}

TEST(Faults, ClientKilledMidRequestLeavesTheProcessorServing) {
    RunningProcessor processor;
    ASSERT_TRUE(processor.start());
    for (const Prefix& cut : prefixes()) {
        SCOPED_TRACE(cut.name);
        processor.host().clear();
        int ready[2];
        ASSERT_EQ(0, ::pipe(ready));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only system calls from here: the parent has other threads.
            const net::Socket s = connectLocal(processor.port());
            if (s == net::kNoSocket || !net::sendAll(s, cut.bytes.data(), cut.bytes.size())) ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        const bool sent = awaitByte(ready[0], 5000);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the handler is waiting now
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_TRUE(awaitExit(child, 5000, &status));
        ASSERT_TRUE(sent) << "the child did not send its request";

        // The next client is accepted only once the killed one is over.
        EXPECT_TRUE(servesCanInput(processor.port()));
        EXPECT_FALSE(processor.ended());
        EXPECT_EQ(std::vector<std::string>{"canInput()"}, processor.host().calls())
            << "the cut request reached the host";
    }
}

TEST(Faults, ClientStalledMidRequestDoesNotHoldOffAStop) {
    for (const Prefix& cut : prefixes()) {
        SCOPED_TRACE(cut.name);
        RunningProcessor processor;
        ASSERT_TRUE(processor.start());
        const net::Socket client = connectLocal(processor.port());
        ASSERT_NE(net::kNoSocket, client);
        // A whole request first, so the connection is being served.
        std::uint8_t reply = 0;
        ASSERT_TRUE(sendBytes(client, integer(3)));
        ASSERT_EQ(net::Wait::Ready, net::waitReadable(client, 5000));
        ASSERT_EQ(1, net::receiveSome(client, &reply, 1));
        ASSERT_TRUE(sendBytes(client, cut.bytes));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

        processor.stop();
        // Bounded by one connection wait and one listening wait (0.5 s here).
        EXPECT_TRUE(processor.awaitEnd(10 * 1000)) << "the processor did not end after the stop";
        EXPECT_EQ(0, processor.result());
        EXPECT_TRUE(closedWithoutReply(client, 5000)) << "the stalled connection was answered or kept";
        EXPECT_EQ(1u, processor.host().callCount()) << "the cut request reached the host";
        net::closeSocket(client);
    }
}

void ignoreSignal(int) {}

// A signal that lands on a thread while it connects: the connect goes on and
// succeeds. (The client fuzzer found connects failing with EINTR under
// libFuzzer's timer signal.)
TEST(Faults, ConnectInterruptedByASignalStillConnects) {
    // A listener with a full queue holds the next connect in its handshake.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(localAddress());
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    ASSERT_EQ(0, ::listen(listener, 0));
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    const std::uint16_t port = ntohs(sa.sin_port);
    const net::Socket filler = connectLocal(port);  // takes the queue's one place
    ASSERT_NE(net::kNoSocket, filler);

    struct sigaction action {}, previous {};
    action.sa_handler = ignoreSignal;  // no SA_RESTART
    ::sigaction(SIGUSR1, &action, &previous);
    std::atomic<bool> done{false};
    net::Socket connected = net::kNoSocket;
    std::thread client([&] {
        connected = connectLocal(port);
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool held = !done.load();
    for (int i = 0; held && i < 6; ++i) {
        ::pthread_kill(client.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Make room; the held connect gets in at its next handshake attempt.
    ::fcntl(listener, F_SETFL, O_NONBLOCK);
    std::vector<int> accepted;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < end) {
        const int s = ::accept(listener, nullptr, nullptr);
        if (s >= 0) accepted.push_back(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done.load()) ::shutdown(listener, SHUT_RDWR);
    client.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    for (int s : accepted) ::close(s);
    net::closeSocket(filler);
    net::closeSocket(connected);
    ::close(listener);
    if (!held) GTEST_SKIP() << "the connect was not held up, so no signal could interrupt it";
    EXPECT_NE(net::kNoSocket, connected) << "the interrupted connect failed";
}

// A fake server in a child process: it takes one connection, reads the
// whole request, sends the first bytes of the reply and dies.
struct CutReply {
    const char* name;
    std::function<int()> call;
    std::size_t requestSize;
    Bytes partialReply;
    int cutResult;     // what the call gives when the reply is cut there
    int servedResult;  // what it gives from a whole server afterwards
};

const velchar_t kAb[] = {u'a', u'b', 0};
velchar_t destination[20];

std::vector<CutReply> cutReplies() {
    auto getText = [] { return GetTeText(1, 1, 24, 80, destination, 20); };
    return {
        {"GetTeText within the text", getText, 20, integer(10) + Bytes{0x61, 0x00, 0x62}, 0, 5},
        {"GetTeText within the length", getText, 20, {0x0A, 0x00}, 0, 5},
        {"GetTeCursor within the second integer", [] { return GetTeCursor(); }, 4,
         integer(3) + Bytes{0x07, 0x00}, 300, 307},
        {"IsInput before its byte", [] { return IsInput(); }, 4, {}, 0, 1},
        {"CheckTeText before its byte", [] { return CheckTeText(kAb); }, 12, {}, 0, 1},
    };
}

TEST(Faults, ServerKilledMidReplyGivesTheMissingValuesAndTheNextCallReconnects) {
    for (const CutReply& c : cutReplies()) {
        SCOPED_TRACE(c.name);
        const net::Socket listener = net::listenOn(localAddress(), 0);
        ASSERT_NE(net::kNoSocket, listener);
        const std::uint16_t port = net::boundPort(listener);
        resetport(port);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only system calls from here: the parent has other threads.
            std::uint32_t peer;
            const net::Socket s = net::acceptPeer(listener, &peer);
            std::uint8_t request[64];
            if (s == net::kNoSocket || !net::receiveAll(s, request, c.requestSize)) ::_exit(1);
            net::sendAll(s, c.partialReply.data(), c.partialReply.size());
            ::raise(SIGKILL);
        }
        net::closeSocket(listener);
        std::memset(destination, 0x55, sizeof destination);
        EXPECT_EQ(c.cutResult, c.call());
        int status = 0;
        ASSERT_TRUE(awaitExit(child, 5000, &status));
        ASSERT_TRUE(WIFSIGNALED(status)) << "the fake server failed before its reply";

        RunningProcessor processor(port);
        ASSERT_TRUE(processor.start());
        EXPECT_EQ(c.servedResult, c.call()) << "the next call did not reach the new server";
        reset();
    }
}

// fault_server in a child process, talked to through its standard streams.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args) {
        args.insert(args.begin(), VELNORY_FAULT_SERVER);
        child_ = spawnChild(args);
    }

    // The server stops at the end of its input.
    ~ServerProcess() { finishChild(child_, 5000); }

    pid_t pid() const { return child_.pid; }

    // The next line of output that starts with `prefix`, within `timeoutMs`;
    // empty when none came.
    std::string awaitLine(const std::string& prefix, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (std::string line;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readLine(child_.output, line, static_cast<int>(left.count()))) return {};
            if (line.compare(0, prefix.size(), prefix) == 0) return line;
        }
    }

    // Its port, once it listens; 0 when it does not within a few seconds.
    std::uint16_t awaitListening() {
        const std::string line = awaitLine("listening ", 5000);
        return line.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(line.substr(10)));
    }

    void kill() {
        if (child_.pid > 0) ::kill(child_.pid, SIGKILL);
    }

private:
    Child child_;
};

TEST(Faults, ServerKilledWhileItHandlesARequest) {
    std::uint16_t port;
    {
        ServerProcess server({"--stall-in", "getText("});
        port = server.awaitListening();
        ASSERT_NE(0, port);
        resetport(port);
        std::thread killer([&server] {
            if (!server.awaitLine("call getText(", 5000).empty()) server.kill();
        });
        std::memset(destination, 0x55, sizeof destination);
        EXPECT_EQ(0, GetTeText(1, 1, 24, 80, destination, 20));
        EXPECT_EQ(velchar_t(0), destination[0]);
        killer.join();
    }
    RunningProcessor processor(port);
    ASSERT_TRUE(processor.start());
    EXPECT_EQ(5, GetTeText(1, 1, 24, 80, destination, 20));
    reset();
}

// A listener that cannot accept (no descriptor left for the connection)
// ends the run with its log line, rather than waking again and again for
// the connection that stays queued.
TEST(Faults, AcceptWithoutADescriptorEndsTheRun) {
    ServerProcess server({"--spare-descriptors", "0"});
    std::string line;
    while (!(line = server.awaitLine("", 5000)).empty() && line.rfind("listening ", 0) != 0) {
    }
    ASSERT_EQ(0u, line.rfind("listening ", 0)) << "the server did not start";
    const net::Socket s = connectLocal(static_cast<std::uint16_t>(std::stoi(line.substr(10))));
    ASSERT_NE(net::kNoSocket, s);
    EXPECT_EQ("ended 0", server.awaitLine("ended ", 5000)) << "the run went on without a descriptor to accept with";
    net::closeSocket(s);
}

TEST(Faults, TenThousandConnectionsLeaveNoDescriptorOpen) {
    ServerProcess server({"--quiet"});
    const std::uint16_t port = server.awaitListening();
    ASSERT_NE(0, port);
    // The owner checks keep one sock_diag socket on each side from the
    // first connect on.
    constexpr int kKept = 1;
    const int serverBefore = openDescriptors(server.pid()) + kKept;  // no connection yet
    resetport(port);
    const int clientBefore = openDescriptors() + kKept;

    constexpr int kCycles = 10000;
    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + std::chrono::minutes(2);
    int cycles = 0, failures = 0;
    for (; cycles < kCycles && std::chrono::steady_clock::now() < limit; ++cycles) {
        if (IsInput() != 1) ++failures;
        reset();
        if (cycles % 10 == 0) net::closeSocket(connectLocal(port));  // connect and close at once
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d connect-and-close cycles in %.2f s\n", cycles, seconds);
    EXPECT_EQ(kCycles, cycles) << "the cycles took longer than two minutes";
    EXPECT_EQ(0, failures);

    EXPECT_EQ(clientBefore, openDescriptors()) << "client descriptors";
    // The server may still be closing the last connection.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (openDescriptors(server.pid()) != serverBefore && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(serverBefore, openDescriptors(server.pid())) << "server descriptors";
    EXPECT_TRUE(servesCanInput(port));
}

}  // namespace
}  // namespace vel::test
