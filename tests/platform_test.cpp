// The two platform layers every other part stands on: the socket layer
// (net.h) and the log file (log.h). The same cases run on POSIX and, under
// wine, on Windows.
#include "log.h"
#include "net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vel {
namespace {

class Net : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(net::StartWinsock());
        ASSERT_TRUE(net::localAddress(&local_));
    }
    void TearDown() override {
        for (net::Socket s : open_) net::closeSocket(s);
        net::StopWinsock();
    }
    net::Socket keep(net::Socket s) {
        if (s != net::kNoSocket) open_.push_back(s);
        return s;
    }
    void drop(net::Socket s) {
        net::closeSocket(s);
        std::erase(open_, s);
    }
    // A listener on the local address at a port the system picks.
    net::Socket listener(std::uint16_t* port) {
        const net::Socket l = keep(net::listenOn(local_, 0));
        *port = l == net::kNoSocket ? 0 : net::boundPort(l);
        return l;
    }
    // A connected pair: the client end and the accepted end (listening_
    // holds the listener).
    void pair(net::Socket* client, net::Socket* server) {
        std::uint16_t port = 0;
        const net::Socket l = listening_ = listener(&port);
        ASSERT_NE(net::kNoSocket, l);
        *client = keep(net::connectTo(local_, port));
        ASSERT_NE(net::kNoSocket, *client);
        ASSERT_EQ(net::Wait::Ready, net::waitReadable(l, 5000));
        std::uint32_t peer = 0;
        *server = keep(net::acceptPeer(l, &peer));
        ASSERT_NE(net::kNoSocket, *server);
        EXPECT_TRUE(peer == local_ || net::isLoopback(peer)) << std::hex << peer;
    }

    std::uint32_t local_ = 0;
    net::Socket listening_ = net::kNoSocket;
    std::vector<net::Socket> open_;
};

TEST_F(Net, LocalAddressIsOneBothEndsMeetOn) {
    net::Socket client = net::kNoSocket, server = net::kNoSocket;
    pair(&client, &server);
}

TEST_F(Net, LoopbackIsTheWhole127Network) {
    EXPECT_TRUE(net::isLoopback(0x7F000001));
    EXPECT_TRUE(net::isLoopback(0x7F0101FE));
    EXPECT_FALSE(net::isLoopback(0x80000001));
    EXPECT_FALSE(net::isLoopback(0x0A00007F));
}

TEST_F(Net, ConnectWithoutListenerFails) {
    std::uint16_t port = 0;
    const net::Socket l = listener(&port);
    ASSERT_NE(net::kNoSocket, l);
    drop(l);
    EXPECT_EQ(net::kNoSocket, net::connectTo(local_, port));
}

TEST_F(Net, ListeningPortCannotBeTakenTwice) {
    std::uint16_t port = 0;
    ASSERT_NE(net::kNoSocket, listener(&port));
    EXPECT_EQ(net::kNoSocket, keep(net::listenOn(local_, port)));
}

TEST_F(Net, PortBindsAgainAfterItsServerClosedAConnection) {
    // The processor closes its connections first, which leaves them in
    // TIME_WAIT; a new run must still listen on the same port.
    net::Socket client = net::kNoSocket, server = net::kNoSocket;
    pair(&client, &server);
    const std::uint16_t port = net::boundPort(listening_);
    drop(server);
    char byte;
    EXPECT_EQ(0, net::receiveSome(client, &byte, 1));
    drop(client);
    drop(listening_);
    EXPECT_NE(net::kNoSocket, keep(net::listenOn(local_, port)));
}

TEST_F(Net, WaitTimesOutThenSeesDataAndEnd) {
    net::Socket client = net::kNoSocket, server = net::kNoSocket;
    pair(&client, &server);
    EXPECT_EQ(net::Wait::TimedOut, net::waitReadable(server, 50));
    ASSERT_TRUE(net::sendAll(client, "ab", 2));
    EXPECT_EQ(net::Wait::Ready, net::waitReadable(server, 5000));
    char got[2];
    ASSERT_TRUE(net::receiveAll(server, got, 2));
    EXPECT_EQ('a', got[0]);
    EXPECT_EQ('b', got[1]);
    drop(client);
    EXPECT_EQ(net::Wait::Ready, net::waitReadable(server, 5000));
    EXPECT_EQ(0, net::receiveSome(server, got, 2));
    EXPECT_FALSE(net::receiveAll(server, got, 1));
}

TEST_F(Net, WaitOnNoSocketFails) { EXPECT_EQ(net::Wait::Failed, net::waitReadable(net::kNoSocket, 10)); }

TEST_F(Net, GatherSendKeepsChunkOrderAndSkipsEmptyOnes) {
    net::Socket client = net::kNoSocket, server = net::kNoSocket;
    pair(&client, &server);
    const net::Chunk chunks[] = {{"head", 4}, {nullptr, 0}, {"-", 1}, {"tail", 4}};
    ASSERT_TRUE(net::sendAll(client, chunks, 4));
    char got[9];
    ASSERT_TRUE(net::receiveAll(server, got, sizeof got));
    EXPECT_EQ("head-tail", std::string(got, sizeof got));
    EXPECT_FALSE(net::sendAll(client, chunks, 9)) << "more chunks than one send takes";
}

TEST_F(Net, LargeGatherSendArrivesWhole) {
    // Larger than the socket buffers, so the send waits for the reader and
    // may be taken in parts.
    net::Socket client = net::kNoSocket, server = net::kNoSocket;
    pair(&client, &server);
    std::vector<unsigned char> a(3 << 20), b(1 << 20);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(i * 7);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 13 + 1);
    std::vector<unsigned char> got(a.size() + b.size());
    bool received = false;
    std::thread reader([&] { received = net::receiveAll(server, got.data(), got.size()); });
    const net::Chunk chunks[] = {{a.data(), a.size()}, {b.data(), b.size()}};
    const bool sent = net::sendAll(client, chunks, 2);
    reader.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(received);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), got.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), got.begin() + static_cast<std::ptrdiff_t>(a.size())));
}

TEST_F(Net, SendToClosedPeerFailsWithoutSignal) {
    net::Socket client = net::kNoSocket, server = net::kNoSocket;
    pair(&client, &server);
    drop(server);
    // The first sends may still be taken before the peer's reset arrives.
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = !net::sendAll(client, "x", 1);
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed);
}

// The log file, in the current directory like the libraries' logs.
class Log : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        std::remove(name_.c_str());
    }
    void TearDown() override { std::remove(name_.c_str()); }
    std::string bytes() const {
        std::ifstream in(name_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string name_;
};

TEST_F(Log, LinesHaveTheirPrefixAndEndInCrLf) {
    {
        log::LogFile file;
        ASSERT_TRUE(file.open(name_.c_str()));
        file.write(log::Level::Info, "select error");
        file.write(log::Level::Error, "init socket env failed");
    }
    const std::regex expected(
        "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} INFO  select error\r\n"
        "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ERROR init socket env failed\r\n");
    const std::string got = bytes();
    EXPECT_TRUE(std::regex_match(got, expected)) << got;
}

TEST_F(Log, OpeningAppendsToWhatIsThere) {
    {
        std::ofstream(name_, std::ios::binary) << "earlier\r\n";
    }
    log::LogFile file;
    ASSERT_TRUE(file.open(name_.c_str()));
    file.write(log::Level::Info, "later");
    file.close();
    const std::string got = bytes();
    EXPECT_EQ(0u, got.rfind("earlier\r\n", 0)) << got;
    EXPECT_EQ(got.size() - 7, got.find("later\r\n")) << got;
}

TEST_F(Log, HeldFileIsNotShared) {
    log::LogFile first, second;
    ASSERT_TRUE(first.open(name_.c_str()));
    EXPECT_FALSE(second.open(name_.c_str()));
    second.write(log::Level::Info, "lost");  // a closed log writes nothing
#ifdef _WIN32
    // Denied to every other opener, not only to other logs.
    EXPECT_EQ(nullptr, std::fopen(name_.c_str(), "rb"));
#endif
    first.close();
    EXPECT_TRUE(second.open(name_.c_str()));
    second.close();
    EXPECT_EQ(std::string::npos, bytes().find("lost"));
}

TEST_F(Log, ChineseCodePageKeepsAsciiBytes) {
    log::LogFile file;
    ASSERT_TRUE(file.open(name_.c_str()));
    file.selectChineseCodePage();
    file.write(log::Level::Error, "processCommand error");
    file.close();
    const std::string got = bytes();
    EXPECT_NE(std::string::npos, got.find(" ERROR processCommand error\r\n")) << got;
}

}  // namespace
}  // namespace vel
