/*
 * Answers the tests' questions about this machine from the system itself: listening ports from the
 * socket table under /proc, open descriptors from the fd directory there. Descriptor exhaustion
 * lowers the process's own limit and fills what is left, so useUpDescriptors must be paired with
 * giveBackDescriptors, which share the saved limit.
 */
#include "local.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vel::test {

std::uint32_t localAddress() {
    std::uint32_t address = 0;
    return net::localAddress(&address) ? address : 0;
}

std::uint16_t freePort() {
    const net::Socket s = net::listenOn(localAddress(), 0);
    const std::uint16_t port = s == net::kNoSocket ? 0 : net::boundPort(s);
    net::closeSocket(s);
    return port;
}

bool isListening(std::uint16_t port) {
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::ifstream tcp("/proc/self/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the heading
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        // The table writes ports as four hex digits after the address, so port 8080 is matched as
        // ":1F90"; state 0A is LISTEN, which leaves out connections that merely use the port.
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
            return true;
    }
    return false;
}

bool awaitListening(std::uint16_t port, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!isListening(port)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int openDescriptors(pid_t pid) {
    const std::string path = pid == 0 ? "/proc/self/fd" : "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++n;
    ::closedir(dir);
    return pid == 0 ? n - 1 : n;  // not the one that reads this directory
}

namespace {
rlimit limitBeforeUsingUp{};
std::atomic<bool> usedUp{false};
}  // namespace

// With highest descriptor 10 and spare 2, the limit becomes 29; dup fills every number up to 28,
// then 28 and 27 are closed, leaving exactly two free.
bool useUpDescriptors(int spare) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return false;
    int highest = 2;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') highest = std::max(highest, std::atoi(e->d_name));
    ::closedir(dir);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    // A repeated call must not save the already lowered limit as the one to restore.
    if (!usedUp.load()) limitBeforeUsingUp = limit;
    usedUp.store(true);
    // Only the soft limit changes; the hard one stays, so raising it back needs no privilege.
    limit.rlim_cur = static_cast<rlim_t>(highest + 1 + spare + 16);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    int taken = 0;
    while (::dup(STDERR_FILENO) >= 0) ++taken;
    for (int fd = highest + spare + 16; spare > 0 && fd > highest; --fd, --spare) ::close(fd);
    return taken > 0 && spare == 0;
}

void giveBackDescriptors() {
    if (usedUp.exchange(false)) ::setrlimit(RLIMIT_NOFILE, &limitBeforeUsingUp);
}

net::Socket connectLocal(std::uint16_t port) { return net::connectTo(localAddress(), port); }

bool closedWithoutReply(net::Socket socket, int timeoutMs) {
    // Silence until the timeout counts as still open, so the result is false.
    if (net::waitReadable(socket, timeoutMs) != net::Wait::Ready) return false;
    unsigned char byte;
    return net::receiveSome(socket, &byte, 1) <= 0;
}

}  // namespace vel::test
