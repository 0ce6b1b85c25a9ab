// What the other tests do not reach of the two platform layers: the socket
// layer's gather send and failures, and the log file. The same cases run on
// POSIX and, under wine, on Windows.
#include "log.h"
#include "net.h"
#include "support.h"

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

TEST(Net, LoopbackIsTheWhole127Network) {
    EXPECT_TRUE(net::isLoopback(0x7F000001));
    EXPECT_TRUE(net::isLoopback(0x7F0101FE));
    EXPECT_FALSE(net::isLoopback(0x80000001));
    EXPECT_FALSE(net::isLoopback(0x0A00007F));
}

TEST(Net, EndpointsAreDottedAddressAndPort) {
    // `size` counts the terminator: 8 leaves seven characters, "192.168", and 1 leaves room for
    // the terminator alone. The longest text, in the third row, takes 21 characters and one more.
    const struct {
        std::uint32_t address;
        std::uint16_t port;
        std::size_t size;
        const char* text;
    } cases[] = {
        {0x7F000001, 8007, 32, "127.0.0.1:8007"},
        {0, 0, 32, "0.0.0.0:0"},
        {0xFFFFFFFF, 65535, 32, "255.255.255.255:65535"},
        {0x0A00FF09, 10, 23, "10.0.255.9:10"},
        {0xC0A80102, 443, 8, "192.168"},  // cut to fit, still a string
        {0xC0A80102, 443, 1, ""},
    };
    for (const auto& c : cases) {
        char text[32];
        // The filling makes a terminator that is missing or in the wrong place show in the
        // comparison.
        std::fill(std::begin(text), std::end(text), '#');
        net::formatEndpoint(c.address, c.port, text, c.size);
        EXPECT_STREQ(c.text, text) << c.address << ":" << c.port;
    }
}

TEST(Net, WaitOnNoSocketFails) {
    EXPECT_EQ(net::Wait::Failed, net::waitReadable(net::kNoSocket, 10));
}

TEST(Net, GatherSendKeepsChunkOrderAndSkipsEmptyOnes) {
    test::SocketPair pair;
    // The empty chunk has a null pointer, so it must add nothing and end nothing: 4 + 0 + 1 + 4
    // gives the 9 bytes read below.
    const net::Chunk chunks[] = {{"head", 4}, {nullptr, 0}, {"-", 1}, {"tail", 4}};
    ASSERT_TRUE(net::sendAll(pair.client, chunks, 4));
    char got[9];
    ASSERT_TRUE(net::receiveAll(pair.server, got, sizeof got));
    EXPECT_EQ("head-tail", std::string(got, sizeof got));
    // Only four chunks exist, so the count of 9 has to be refused before the array is read.
    EXPECT_FALSE(net::sendAll(pair.client, chunks, 9)) << "more chunks than one send takes";
}

TEST(Net, LargeGatherSendArrivesWhole) {
    // Larger than the socket buffers, so the send waits for the reader and
    // may be taken in parts.
    test::SocketPair pair;
    // 3 MiB and 1 MiB with different byte steps: chunks in the wrong order, or a part resumed at a
    // wrong offset, change the bytes unless the shift is a multiple of 256.
    std::vector<unsigned char> a(3 << 20), b(1 << 20);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<unsigned char>(i * 7);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 13 + 1);
    std::vector<unsigned char> got(a.size() + b.size());
    bool received = false;
    // The reader needs its own thread, as a send that fills the buffers cannot finish until
    // someone reads.
    std::thread reader([&] { received = net::receiveAll(pair.server, got.data(), got.size()); });
    const net::Chunk chunks[] = {{a.data(), a.size()}, {b.data(), b.size()}};
    const bool sent = net::sendAll(pair.client, chunks, 2);
    // Joined before the first ASSERT, since leaving the test with a joinable thread ends the
    // program; the join also makes `received` safe to read.
    reader.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(received);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), got.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), got.begin() + static_cast<std::ptrdiff_t>(a.size())));
}

TEST(Net, SendToClosedPeerFailsWithoutSignal) {
    test::SocketPair pair;
    net::closeSocket(pair.server);
    pair.server = net::kNoSocket;
    // The first sends may still be taken before the peer's reset arrives.
    bool failed = false;
    // Tries for about a second. On POSIX, writing to a reset connection raises SIGPIPE by default,
    // which would end the whole test program before the last check.
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = !net::sendAll(pair.client, "x", 1);
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed);
}

// The log file, in the current directory like the libraries' logs.
class Log : public ::testing::Test {
protected:
    void SetUp() override {
        // Named after the running test so that cases never share a file. A leftover must go first,
        // because opening a log appends.
        name_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        std::remove(name_.c_str());
    }
    void TearDown() override { std::remove(name_.c_str()); }
    std::string bytes() const {
        // Binary, so that Windows does not turn CR LF into LF before the tests see it.
        std::ifstream in(name_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string name_;
};

TEST_F(Log, LinesHaveTheirPrefixAndEndInCrLf) {
    {
        // The log's scope ends before the file is read, as on Windows a held log cannot be opened
        // by anyone else.
        log::LogFile file;
        ASSERT_TRUE(file.open(name_.c_str()));
        file.write(log::Level::Info, "select error");
        file.write(log::Level::Error, "init socket env failed");
    }
    // INFO is padded to the width of ERROR. The match covers the whole file, so a stray byte
    // before, between or after the two lines fails it.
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
    // Searching backwards from position 0 can only match at the start; the next check wants the 7
    // bytes of the new line to be the last ones.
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
    // A refused open leaves the object usable: the same log opens once the holder has closed.
    EXPECT_TRUE(second.open(name_.c_str()));
    second.close();
    EXPECT_EQ(std::string::npos, bytes().find("lost"));
}

TEST_F(Log, ChineseCodePageKeepsAsciiBytes) {
    log::LogFile file;
    ASSERT_TRUE(file.open(name_.c_str()));
    // Chosen after opening and before writing. ASCII characters have the same bytes in the Chinese
    // code pages, so the line must come out unchanged.
    file.selectChineseCodePage();
    file.write(log::Level::Error, "processCommand error");
    file.close();
    const std::string got = bytes();
    EXPECT_NE(std::string::npos, got.find(" ERROR processCommand error\r\n")) << got;
}

}  // namespace
}  // namespace vel
