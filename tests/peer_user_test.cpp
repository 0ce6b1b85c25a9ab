// Who owns the other end of a connection, as the system's socket tables
// tell: our own connections both ways, waiting to be accepted and accepted,
// and on Linux sockets that other users own (a child process that has
// dropped to the user nobody) and sockets no process holds any more.
// Each case runs once for every table alone (VELNORY_OWNER_TABLES), so a
// table that stopped answering cannot hide behind the other one.
// Wine runs every process as one user, and its TCP table names no process
// for a socket that its owner has not read or written yet: under wine our
// own connections may show as Untold when the table is asked by name
// (unless asked so, the table is not asked under wine at all: Unknown).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "net.h"
#include "support.h"

#ifdef _WIN32
#include "winsock.h"
#else
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vel::test {
namespace {

void setTables(const char* tables) {
#ifdef _WIN32
    _putenv_s("VELNORY_OWNER_TABLES", tables);
#else
    ::setenv("VELNORY_OWNER_TABLES", tables, 1);
#endif
}

std::string tableName(const ::testing::TestParamInfo<const char*>& tables) {
    return *tables.param ? tables.param : "any";
}

class PeerUser : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { setTables(GetParam()); }
    void TearDown() override { setTables(""); }
};

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Tables, PeerUser, ::testing::Values("", "tcp_table"), tableName);
#else
INSTANTIATE_TEST_SUITE_P(Tables, PeerUser, ::testing::Values("", "sock_diag", "proc"), tableName);
#endif

// One lookup with tables of its own.
net::PeerUser ownerOf(net::Socket s, net::PeerSide side) {
    net::OwnerTables tables;
    return tables.peerUser(s, side);
}

#ifdef _WIN32
bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

::testing::AssertionResult ours(net::PeerUser u, const net::OwnerTables& tables) {
#ifdef _WIN32
    if (u == net::PeerUser::Unknown) return ::testing::AssertionSuccess();
    if (u == net::PeerUser::Untold && underWine()) return ::testing::AssertionSuccess();
#endif
    if (u == net::PeerUser::Same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the lookup answered " << static_cast<int>(u) << " "
                                         << tables.reason();
}

// One set of tables for every lookup, as a terminal or a processor run
// keeps them.
TEST_P(PeerUser, OurOwnConnectionIsOursBothWaysBeforeAndAfterAccept) {
    ASSERT_TRUE(net::StartWinsock());
    net::OwnerTables tables;
    const net::Socket listener = net::listenOn(loopback(), 0);
    ASSERT_NE(net::kNoSocket, listener);
    const net::Socket client = net::connectTo(loopback(), net::boundPort(listener));
    ASSERT_NE(net::kNoSocket, client);
    EXPECT_TRUE(ours(tables.peerUser(client, net::PeerSide::Server), tables)) << "waiting to be accepted";
    std::uint32_t peer = 0;
    const net::Socket server = net::acceptPeer(listener, &peer);
    ASSERT_NE(net::kNoSocket, server);
    EXPECT_TRUE(ours(tables.peerUser(client, net::PeerSide::Server), tables)) << "accepted";
    EXPECT_TRUE(ours(tables.peerUser(server, net::PeerSide::Client), tables));
    for (net::Socket s : {client, server, listener}) net::closeSocket(s);
    net::StopWinsock();
}

TEST(PeerUserWithoutTables, EveryPeerIsUnknownButNoConnectionIsUntold) {
    setTables("none");
    {
        SocketPair pair;
        EXPECT_EQ(net::PeerUser::Unknown, ownerOf(pair.client, net::PeerSide::Server));
        EXPECT_EQ(net::PeerUser::Unknown, ownerOf(pair.server, net::PeerSide::Client));
    }
    setTables("");
    EXPECT_EQ(net::PeerUser::Untold, ownerOf(net::kNoSocket, net::PeerSide::Client));
}

// A connection the peer has reset has no peer address left to look up.
TEST_P(PeerUser, ResetConnectionIsUntold) {
    SocketPair pair;
    resetAndClose(pair.server);
    pair.server = net::kNoSocket;
    ASSERT_EQ(net::Wait::Ready, net::waitReadable(pair.client, 2000));  // the reset has come
    net::OwnerTables tables;
    const net::PeerUser u = tables.peerUser(pair.client, net::PeerSide::Server);
#ifdef _WIN32
    if (u == net::PeerUser::Unknown) return;  // wine: the table is not asked
#endif
    EXPECT_EQ(net::PeerUser::Untold, u);
    EXPECT_NE(std::string(), tables.reason());
}

#ifndef _WIN32

// A client that has closed its socket no longer has an owner: what it sent
// before could have come from anyone.
TEST_P(PeerUser, ClosedClientIsGone) {
    SocketPair pair;
    net::sendAll(pair.client, "\x03\0\0\0", 4);
    net::closeSocket(pair.client);
    pair.client = net::kNoSocket;
    EXPECT_EQ(net::PeerUser::Gone, ownerOf(pair.server, net::PeerSide::Client));
}

// A dual-stack IPv6 socket (Java makes them) on an IPv4 connection, bound
// to port 0; -1 where IPv6 is missing.
int dualStackSocket() {
    const int s = ::socket(AF_INET6, SOCK_STREAM, 0);
    const int off = 0;
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    if (s >= 0 && (::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0 ||
                   ::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)) {
        ::close(s);
        return -1;
    }
    return s;
}

TEST_P(PeerUser, DualStackPeersOnIPv4ConnectionsAreFound) {
    const int v6Listener = dualStackSocket(), v6Client = dualStackSocket();
    if (v6Listener < 0 || v6Client < 0) GTEST_SKIP() << "no IPv6 here";
    ASSERT_EQ(0, ::listen(v6Listener, 1));
    // Our IPv4 client of a dual-stack server.
    const net::Socket client = net::connectTo(loopback(), net::boundPort(v6Listener));
    ASSERT_NE(net::kNoSocket, client);
    EXPECT_EQ(net::PeerUser::Same, ownerOf(client, net::PeerSide::Server)) << "waiting to be accepted";
    const int accepted = ::accept(v6Listener, nullptr, nullptr);
    EXPECT_EQ(net::PeerUser::Same, ownerOf(client, net::PeerSide::Server)) << "accepted";
    // A dual-stack client of our IPv4 server.
    const net::Socket listener = net::listenOn(loopback(), 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(net::boundPort(listener));
    ASSERT_EQ(1, ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr));
    ASSERT_EQ(0, ::connect(v6Client, reinterpret_cast<const sockaddr*>(&to), sizeof to));
    std::uint32_t peer = 0;
    const net::Socket server = net::acceptPeer(listener, &peer);
    EXPECT_EQ(net::PeerUser::Same, ownerOf(server, net::PeerSide::Client));
    for (int s : {v6Listener, v6Client, accepted}) ::close(s);
    for (net::Socket s : {client, listener, server}) net::closeSocket(s);
}

constexpr uid_t kNobody = 65534;

// Waits at most 5 s for one byte on `fd`; -1 when none comes.
int awaitByte(int fd) {
    pollfd p{fd, POLLIN, 0};
    unsigned char c;
    return ::poll(&p, 1, 5000) == 1 && ::read(fd, &c, 1) == 1 ? c : -1;
}

void sendByte(int fd, int value) {
    const auto c = static_cast<unsigned char>(value);
    if (::write(fd, &c, 1) != 1) std::_Exit(3);
}

// Runs `child` in a forked process as the user nobody, with a pipe each way;
// returns the child's exit status.
template <class Child, class Parent>
int asNobody(Child child, Parent parent) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(down[1]);
        ::close(up[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) std::_Exit(2);
        child(down[0], up[1]);
        std::_Exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    parent(up[0], down[1]);
    ::close(down[1]);  // the child's next wait ends
    ::close(up[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    return status;
}

class OtherUser : public PeerUser {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
        PeerUser::SetUp();
    }
};
INSTANTIATE_TEST_SUITE_P(Tables, OtherUser, ::testing::Values("", "sock_diag", "proc"),
                         tableName);

TEST_P(OtherUser, ClientOfAnotherUserIsOther) {
    const net::Socket listener = net::listenOn(loopback(), 0);
    ASSERT_NE(net::kNoSocket, listener);
    const std::uint16_t port = net::boundPort(listener);
    const int status = asNobody(
        [port](int in, int out) {
            const net::Socket s = net::connectTo(loopback(), port);
            // The lookup sees root's listener.
            sendByte(out, static_cast<int>(ownerOf(s, net::PeerSide::Server)));
            awaitByte(in);
        },
        [listener](int in, int) {
            ASSERT_EQ(static_cast<int>(net::PeerUser::Root), awaitByte(in)) << "root's server, seen by nobody";
            std::uint32_t peer = 0;
            const net::Socket s = net::acceptPeer(listener, &peer);
            EXPECT_EQ(net::PeerUser::Other, ownerOf(s, net::PeerSide::Client));
            net::closeSocket(s);
        });
    EXPECT_EQ(0, status);
    net::closeSocket(listener);
}

TEST_P(OtherUser, ServerOfAnotherUserIsOtherBeforeAndAfterAccept) {
    const int status = asNobody(
        [](int in, int out) {
            const net::Socket listener = net::listenOn(loopback(), 0);
            const std::uint16_t port = net::boundPort(listener);
            sendByte(out, port >> 8);
            sendByte(out, port & 0xFF);
            if (awaitByte(in) < 0) return;
            std::uint32_t peer = 0;
            const net::Socket s = net::acceptPeer(listener, &peer);
            sendByte(out, s == net::kNoSocket ? 0 : 1);
            awaitByte(in);
        },
        [](int in, int out) {
            const int high = awaitByte(in), low = awaitByte(in);
            ASSERT_GE(high, 0);
            ASSERT_GE(low, 0);
            const net::Socket s = net::connectTo(loopback(), static_cast<std::uint16_t>(high << 8 | low));
            ASSERT_NE(net::kNoSocket, s);
            EXPECT_EQ(net::PeerUser::Other, ownerOf(s, net::PeerSide::Server)) << "waiting to be accepted";
            sendByte(out, 1);
            EXPECT_EQ(1, awaitByte(in));
            EXPECT_EQ(net::PeerUser::Other, ownerOf(s, net::PeerSide::Server)) << "accepted";
            net::closeSocket(s);
        });
    EXPECT_EQ(0, status);
}

// A peer's socket that vanished without a word, as a checkpointing tool
// closes one (TCP_REPAIR): our end still looks connected, the tables have
// nothing of the peer. Refused both ways, whichever table is asked.
TEST_P(PeerUser, PeerMissingFromTheTablesIsUntoldBothWays) {
    for (const net::PeerSide side : {net::PeerSide::Server, net::PeerSide::Client}) {
        SocketPair pair;
        const net::Socket ours = side == net::PeerSide::Server ? pair.client : pair.server;
        net::Socket& theirs = side == net::PeerSide::Server ? pair.server : pair.client;
        const int on = 1;
        if (::setsockopt(static_cast<int>(theirs), IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0)
            GTEST_SKIP() << "TCP_REPAIR needs CAP_NET_ADMIN";
        net::closeSocket(theirs);
        theirs = net::kNoSocket;
        net::OwnerTables tables;
        EXPECT_EQ(net::PeerUser::Untold, tables.peerUser(ours, side));
        EXPECT_STREQ("not found in the socket tables", tables.reason());
    }
}

// Threads share one set of tables, as a client's terminals do. A lookup of
// a socket the tables do not show asks again after pauses of about 20 ms in
// all; the other threads' lookups go on meanwhile, and each thread is told
// its own answer and reason.
TEST_P(PeerUser, SharedTablesAnswerEachThreadMeanwhile) {
    SocketPair gone, present;
    const int on = 1;
    if (::setsockopt(static_cast<int>(gone.server), IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0)
        GTEST_SKIP() << "TCP_REPAIR needs CAP_NET_ADMIN";
    net::closeSocket(gone.server);
    gone.server = net::kNoSocket;
    net::OwnerTables tables;
    std::atomic<int> round{0};  // odd while the missing socket's lookup runs
    std::atomic<bool> seen{false};
    std::thread missing([&] {
        for (int i = 0; i < 50 && !seen.load(); ++i) {
            ++round;
            EXPECT_EQ(net::PeerUser::Untold, tables.peerUser(gone.client, net::PeerSide::Server));
            EXPECT_STREQ("not found in the socket tables", tables.reason());
            ++round;
        }
    });
    // Two lookups of ours within one of the missing socket: it held nothing while it paused.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen.load() && std::chrono::steady_clock::now() < deadline) {
        const int at = round.load();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(net::PeerUser::Same, tables.peerUser(present.client, net::PeerSide::Server));
            EXPECT_STREQ("", tables.reason());
        }
        if (at % 2 == 1 && round.load() == at) seen = true;
    }
    missing.join();
    EXPECT_TRUE(seen.load());
}

#endif

}  // namespace
}  // namespace vel::test
