// Where a terminal connects: its host name is looked up at the first
// connect and the address kept; it is looked up again only after a connect
// fails, and tried at once where it now gives another address. The name
// comes from a hosts file of the test's own, bound over /etc/hosts in a
// mount namespace of a child process (root only). And what the trace says
// of a connect that no owner table vouched for.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fake_server.h"
#include "velnory.h"

namespace vel::test {
namespace {

constexpr std::uint32_t kFirst = 0x7F000002, kSecond = 0x7F000003;  // 127.0.0.2, 127.0.0.3

bool writeHosts(const std::string& path, const char* address) {
    const std::string text = std::string("127.0.0.1 localhost\n") + address + " velnory-moving-host\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0644);  // the same file: the mount sees it
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    return ok;
}

// One request, setTimeOut(value), on the terminal's next connection.
VelStatus callAfresh(VelTerminal* t, int value) {
    vel_disconnect(t);
    return vel_set_host_timeout(t, value);
}

void moveTheHost(const std::string& hosts) {
    ASSERT_EQ(0, ::unshare(CLONE_NEWNS));
    ASSERT_EQ(0, ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
    ASSERT_TRUE(writeHosts(hosts, "127.0.0.2"));
    ASSERT_EQ(0, ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr));

    const std::vector<FakeServer::Step> twoCalls = {{8, hex("01")}, {8, hex("01")}};
    auto first = std::make_unique<FakeServer>(twoCalls, 0, kFirst);
    ASSERT_TRUE(first->listening());
    const auto port = static_cast<std::uint16_t>(first->port());
    FakeServer second({{8, hex("01")}}, port, kSecond);
    ASSERT_TRUE(second.listening());
    const std::string atFirst = "127.0.0.2:" + std::to_string(port), atSecond = "127.0.0.3:" + std::to_string(port);

    VelTerminal* t = vel_open("velnory-moving-host", port);
    EXPECT_EQ(VEL_TRUE, callAfresh(t, 1)) << vel_error(t);
    EXPECT_EQ(atFirst, vel_peer(t));
    // The name moves; connects that work keep the address they have.
    ASSERT_TRUE(writeHosts(hosts, "127.0.0.3"));
    EXPECT_EQ(VEL_TRUE, callAfresh(t, 2)) << vel_error(t);
    EXPECT_EQ(atFirst, vel_peer(t));
    // Once its server is gone, the failed connect looks again and goes on.
    vel_disconnect(t);
    first.reset();
    EXPECT_EQ(VEL_TRUE, callAfresh(t, 3)) << vel_error(t);
    EXPECT_EQ(atSecond, vel_peer(t));
    vel_close(t);
    EXPECT_EQ((std::vector<Bytes>{hex("08000000 03000000")}), second.requests());
}

TEST(ConnectAddress, LookedUpOnceAndAgainAfterAFailedConnect) {
    if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
    char dir[] = "/tmp/velnory-hosts-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(dir));
    const std::string hosts = std::string(dir) + "/hosts";
    const pid_t pid = ::fork();
    if (pid == 0) {
        moveTheHost(hosts);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ::unlink(hosts.c_str());
    ::rmdir(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's failures are above";
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// "unknown" goes to the trace (and not to the log): in the line of the call
// that connected, beside the peer.
TEST(ConnectTrace, AServerNoTableVouchedForIsNotedInTheCallsLine) {
    char dir[] = "/tmp/velnory-trace-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(dir));
    struct Case {
        const char* variable;
        const char* value;
        const char* owner;  // null: nothing noted
    } cases[] = {
        {"VELNORY_OWNER_TABLES", "none", "unknown"},
        {"VELNORY_ALLOW_OTHER_USERS", "1", "not checked"},
        {"VELNORY_OWNER_TABLES", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        FakeServer server({{8, hex("01")}});
        ASSERT_TRUE(server.listening());
        ::setenv(c.variable, c.value, 1);
        const std::string path = std::string(dir) + "/trace.jsonl";
        VelTerminal* t = vel_open(nullptr, server.port());
        ASSERT_EQ(VEL_TRUE, vel_set_trace(t, path.c_str()));
        EXPECT_EQ(VEL_TRUE, vel_set_host_timeout(t, 1)) << vel_error(t);
        const std::string peer = vel_peer(t);
        vel_close(t);
        ::unsetenv(c.variable);
        const std::string trace = readAll(path);
        ::unlink(path.c_str());
        if (c.owner) {
            EXPECT_NE(std::string::npos,
                      trace.find("\"connect\":{\"peer\":\"" + peer + "\",\"owner\":\"" + c.owner + "\"}"))
                << trace;
        } else {
            EXPECT_EQ(std::string::npos, trace.find("\"connect\"")) << trace;
        }
    }
    ::rmdir(dir);
}

}  // namespace
}  // namespace vel::test
