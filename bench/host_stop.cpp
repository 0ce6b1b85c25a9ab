#include "host_stop.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "net.h"
#include "process.h"

namespace vel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The port the host wrote to `portFile` once it serves; 0 after 30 s.
std::uint16_t awaitPort(const std::string& portFile, pid_t host) {
    for (int i = 0; i < 1500; ++i) {
        std::ifstream in(portFile);
        int port = 0;
        if (in >> port && port > 0) return static_cast<std::uint16_t>(port);
        if (::kill(host, 0) != 0) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// One host started and stopped; the stop's time in *ns. With `holdClient`,
// a raw client holds a connection that the processor serves when the stop
// comes.
bool stopOnce(const Paths& paths, bool holdClient, std::int64_t* ns) {
    const std::string portFile = "host-stop.port";
    ::unlink(portFile.c_str());
    Child host = spawnWatched({paths.demoHost, "--port", "0", "--port-file", portFile}, "host-stop.out",
                              "host-stop.out");
    if (host.pid < 0) return false;
    const std::uint16_t port = awaitPort(portFile, host.pid);
    std::uint32_t address = 0;
    net::Socket client = net::kNoSocket;
    bool ok = port != 0 && net::localAddress(&address);
    if (ok && holdClient) {
        // canInput, answered: the processor is on this connection now.
        client = net::connectTo(address, port);
        const std::uint8_t canInput[4] = {3, 0, 0, 0};
        std::uint8_t reply = 0;
        ok = net::sendAll(client, canInput, sizeof canInput) && net::receiveAll(client, &reply, 1);
    }
    int status = 0;
    if (ok) {
        const auto start = Clock::now();
        ::kill(host.pid, SIGTERM);
        ok = ::waitpid(host.pid, &status, 0) == host.pid;  // the watchdog bounds it
        *ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        if (ok) {
            forgetChild(host.pid);
            host.pid = -1;
        }
    }
    net::closeSocket(client);
    finishWatched(host, 1000);
    return ok;
}

}  // namespace

bool measureHostStops(const Paths& paths, const Options& o, std::vector<Row>& rows) {
    Series idle, held;
    for (int i = 0; i < o.hostStops; ++i) {
        for (const bool hold : {false, true}) {
            std::int64_t ns = 0;
            if (!stopOnce(paths, hold, &ns)) {
                std::fprintf(stderr, "velnory_bench: the demo host did not start or stop (see host-stop.out)\n");
                return false;
            }
            (hold ? held : idle).samplesNs.push_back(ns);
        }
    }
    // Compared with the goal itself, as its "floor": 0.05 s, the stop the
    // demo host waits for; an idle one was once 0.3 s.
    constexpr double kGoalUs = 50000;
    rows.push_back({"demo host stop, idle (x 0.05 s)", Row::Connect, idle.figures(), kGoalUs, false, 1.0});
    rows.push_back({"demo host stop, a client connected (x 0.05 s)", Row::Connect, held.figures(), kGoalUs, false,
                    1.0});
    return true;
}

}  // namespace vel::bench
