// The request processor on real sockets, with a fake host and short waits.
#include <chrono>
#include <future>
#include <thread>

#include "processor.h"
#include "session.h"
#include "fake_host.h"
#include "support.h"


namespace vel::test {
namespace {

using namespace std::chrono_literals;

const server::ProcessorWaits kShortWaits{50, 200};

// The processor's clients connect to this address. A failed lookup is recorded by the expectation
// but does not stop the test.
std::uint32_t local() {
    std::uint32_t address = 0;
    EXPECT_TRUE(net::localAddress(&address));
    return address;
}

// A port that was free a moment ago.
std::uint16_t freePort() {
    // Port 0 lets the system choose, so the number has to be read back before the socket is
    // closed.
    const net::Socket s = net::listenOn(local(), 0);
    const std::uint16_t port = net::boundPort(s);
    net::closeSocket(s);
    return port;
}

// A processor running on a thread of its own.
struct Running {
    // Owned by `session`, which receives it as a unique_ptr; this pointer is only for looking at
    // the calls. It must stay declared before `session`, because members are initialised in that
    // order and `session` is built from it.
    FakeHost* host;
    server::TermSession session;
    std::uint16_t port;
    std::future<int> result;

    explicit Running(std::uint16_t p)
        : host(new FakeHost), session(std::unique_ptr<server::Host>(host)), port(p) {
        // The async policy forces a real thread. A deferred task would not run until get() or
        // wait(), and wait_for() would never report it ready. The lambda keeps `this`, so the
        // object has to stay where it is until the run ends.
        result = std::async(std::launch::async,
                            [this] { return server::runRequestProcessor(session, port, kShortWaits); });
    }
    ~Running() {
        // The stop has to be requested before the wait, which has no limit and would hang on a
        // processor that is still serving. After a test has called get() the future is no longer
        // valid and must not be waited on.
        session.stopRequested.store(true);
        if (result.valid()) result.wait();
    }
    // Only looks at the run and leaves the result in place, so get() can still follow. It must not
    // be called after get(), which empties the future.
    bool endsWithin(std::chrono::milliseconds limit) {
        return result.wait_for(limit) == std::future_status::ready;
    }
};

// Connects to the processor, retrying while it is not yet listening.
net::Socket connectTo(std::uint16_t port) {
    // Two hundred tries with 10 ms between them sleep for about two seconds in all before giving
    // up.
    for (int i = 0; i < 200; ++i) {
        const net::Socket s = net::connectTo(local(), port);
        if (s != net::kNoSocket) return s;
        std::this_thread::sleep_for(10ms);
    }
    return net::kNoSocket;
}

// `replySize` is the exact number of bytes expected, since receiveAll waits for all of them. A
// reply that falls short comes back empty, so it cannot match the expected bytes by way of a
// half-filled buffer.
Bytes exchange(net::Socket s, const Bytes& request, std::size_t replySize) {
    EXPECT_TRUE(net::sendAll(s, request.data(), request.size()));
    Bytes reply(replySize);
    if (!net::receiveAll(s, reply.data(), reply.size())) reply.clear();
    return reply;
}

class Processor : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(net::StartWinsock()); }
    void TearDown() override { net::StopWinsock(); }
};

TEST_F(Processor, StopWhileListeningEndsTheRunWithZero) {
    Running run(freePort());
    const net::Socket s = connectTo(run.port);  // it is listening
    ASSERT_NE(net::kNoSocket, s);
    net::closeSocket(s);
    run.session.stopRequested.store(true);
    ASSERT_TRUE(run.endsWithin(2s));
    EXPECT_EQ(0, run.result.get());
}

TEST_F(Processor, InvalidCodeEndsTheRunAndARestartServesTheSamePort) {
    Running first(freePort());
    net::Socket s = connectTo(first.port);
    ASSERT_NE(net::kNoSocket, s);
    // A valid request first shows that the connection is being served, so the close that follows
    // is due to the code. Codes are four bytes, low byte first: here 3, which the host sees as
    // canInput.
    EXPECT_EQ(hex("01"), exchange(s, hex("03000000"), 1));
    // This is code 10. The commands count from 0 to 9, so it is the first value past the last one.
    const Bytes invalid = hex("0A000000");
    net::sendAll(s, invalid.data(), invalid.size());
    std::uint8_t byte;
    EXPECT_EQ(0, net::receiveSome(s, &byte, 1));  // closed, nothing sent
    net::closeSocket(s);
    ASSERT_TRUE(first.endsWithin(2s));
    EXPECT_EQ(0, first.result.get());

    // `first` is still in scope, but its run has ended and the port can be listened on again. This
    // is a new session with a new host.
    Running again(first.port);
    s = connectTo(again.port);
    ASSERT_NE(net::kNoSocket, s);
    // Code 8, setTimeOut, followed by its argument 5, both as four bytes in one message.
    EXPECT_EQ(hex("01"), exchange(s, hex("08000000 05000000"), 1));
    net::closeSocket(s);
}

TEST_F(Processor, PortInUseEndsTheRunAtOnce) {
    const net::Socket taken = net::listenOn(local(), 0);
    // `taken` has to stay open until the run has ended, or the port would become free and the
    // processor could listen on it.
    Running run(net::boundPort(taken));
    EXPECT_TRUE(run.endsWithin(2s));
    EXPECT_EQ(0, run.result.get());
    net::closeSocket(taken);
}

TEST_F(Processor, ClientsAreServedOneAfterAnother) {
    Running run(freePort());
    const net::Socket first = connectTo(run.port);
    ASSERT_NE(net::kNoSocket, first);
    EXPECT_EQ(hex("01"), exchange(first, hex("03000000"), 1));

    // The second waits in the backlog while the first is open.
    const net::Socket second = connectTo(run.port);
    ASSERT_NE(net::kNoSocket, second);
    const Bytes request = hex("08000000 07000000");
    net::sendAll(second, request.data(), request.size());
    // The system completes the connection and holds the request although the processor has not
    // accepted the client, so connecting and sending both succeed. Only the lack of a reply shows
    // that the client is waiting.
    EXPECT_EQ(net::Wait::TimedOut, net::waitReadable(second, 300));

    net::closeSocket(first);
    EXPECT_EQ(net::Wait::Ready, net::waitReadable(second, 2000));
    std::uint8_t reply = 0;
    EXPECT_TRUE(net::receiveAll(second, &reply, 1));
    EXPECT_EQ(1, reply);
    net::closeSocket(second);
    // The order matters: the first client's canInput comes before the setTimeOut(7) that was sent
    // while it was still connected.
    EXPECT_EQ((std::vector<std::string>{"canInput()", "setTimeOut(7)"}), run.host->calls());
}

TEST_F(Processor, ClientThatClosesAtOnceLeavesTheProcessorServing) {
    Running run(freePort());
    // This client sends nothing at all; the next one sends two of the four bytes of a code and
    // closes. Neither may be taken for an invalid code, which would end the run.
    net::closeSocket(connectTo(run.port));
    const net::Socket s = connectTo(run.port);
    const Bytes halfCode = hex("0300");
    net::sendAll(s, halfCode.data(), halfCode.size());
    net::closeSocket(s);
    const net::Socket next = connectTo(run.port);
    EXPECT_EQ(hex("01"), exchange(next, hex("03000000"), 1));
    net::closeSocket(next);
    // Waits the full 100 ms when all is well. The run is then stopped by the destructor.
    EXPECT_FALSE(run.endsWithin(100ms));
}

// Clients that queue up behind a served one and reset before they are taken
// (their peer address is gone by then) end nothing but themselves.
TEST_F(Processor, ClientsResetBeforeTheyAreTakenLeaveTheProcessorServing) {
    Running run(freePort());
    const net::Socket busy = connectTo(run.port);
    ASSERT_NE(net::kNoSocket, busy);
    EXPECT_EQ(hex("01"), exchange(busy, hex("03000000"), 1));
    for (int i = 0; i < 3; ++i) {
        const net::Socket s = connectTo(run.port);
        ASSERT_NE(net::kNoSocket, s);
        // The 9 marks these clients: had one of their requests been carried out, setTimeOut(9)
        // would show up among the host's calls at the end. The client that is served afterwards
        // sends 5.
        const Bytes request = hex("08000000 09000000");
        net::sendAll(s, request.data(), request.size());
        resetAndClose(s);
    }
    // `busy` is closed only after all three resets, so that the processor cannot accept any of
    // them while they are still alive.
    net::closeSocket(busy);
    const net::Socket next = connectTo(run.port);
    ASSERT_NE(net::kNoSocket, next);
    EXPECT_EQ(hex("01"), exchange(next, hex("08000000 05000000"), 1));
    net::closeSocket(next);
    EXPECT_FALSE(run.endsWithin(100ms));
    EXPECT_EQ((std::vector<std::string>{"canInput()", "setTimeOut(5)"}), run.host->calls());
}

// A stop while a client holds an idle connection ends the run at once, not
// at the end of the connection's wait: a JVM that exits waits for a thread
// that is still in that wait. The client reads the end of the stream.
TEST_F(Processor, StopWhileAClientIsConnectedEndsTheRunAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows receive that waits is not woken by a shutdown: the stop is seen when it ends";
#endif
    const server::SessionHandle h = server::addSession(std::make_unique<FakeHost>());
    server::TermSession* session = server::beginRun(h);
    ASSERT_NE(nullptr, session);
    const std::uint16_t port = freePort();
    auto result = std::async(std::launch::async, [session, port] {
        const int r = server::runRequestProcessor(*session, port, server::ProcessorWaits{3000, 60000});
        server::endRun(session);
        return r;
    });
    const net::Socket client = connectTo(port);
    ASSERT_NE(net::kNoSocket, client);
    EXPECT_EQ(hex("01"), exchange(client, hex("03000000"), 1));
    const auto stopAt = std::chrono::steady_clock::now();
    server::stopSession(h);
    EXPECT_EQ(net::Wait::Ready, net::waitReadable(client, 2000));
    std::uint8_t byte = 0;
    EXPECT_EQ(0, net::receiveSome(client, &byte, 1));
    const net::Socket wake = connectTo(port);  // ends the listening wait, as a host does
    ASSERT_EQ(std::future_status::ready, result.wait_for(2s));
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 2s);
    EXPECT_EQ(0, result.get());
    net::closeSocket(wake);
    net::closeSocket(client);
}

}  // namespace
}  // namespace vel::test
