// fault_server: the request processor without a JVM, in a process of its
// own, for the tests that kill a server, count its descriptors or put it in
// a network namespace of its own.
//
//   fault_server [--port N] [--listen-ms N] [--connection-ms N] [--quiet]
//                [--stall-in COMMAND] [--log] [--spare-descriptors N]
//
// Serves a FakeHost on this computer's address (answers true, getText
// "hello", getCursor 3 7). Writes one line per event on standard output:
// "listening PORT" once a run listens, "call ..." for each host call (not
// with --quiet), "ended RESULT" when a run ends. Like a host, it starts a new
// run when one ends without a stop. --stall-in makes that host method hang
// after announcing its call, so the server can be killed while it handles a
// request. --log writes the server log, "velnorys.log", into the current
// directory. --spare-descriptors uses up every descriptor but N once the
// first run listens (not in a sanitized build, which says so). The server
// stops when its standard input ends.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "local.h"
#include "processor.h"
#include "running_processor.h"
#include "server_log.h"

using namespace vel;

namespace {

std::mutex outputMutex;

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: fault_server [--port N] [--listen-ms N] [--connection-ms N] [--quiet] "
                 "[--stall-in COMMAND] [--log] [--spare-descriptors N]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    server::ProcessorWaits waits{200, 300};
    bool quiet = false;
    std::string stallIn;
    int spare = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&] {
            if (i + 1 >= argc) usage();
            return std::string(argv[++i]);
        };
        if (a == "--port") port = static_cast<std::uint16_t>(std::stoi(value()));
        else if (a == "--listen-ms") waits.listenMs = std::stoi(value());
        else if (a == "--connection-ms") waits.connectionMs = std::stoi(value());
        else if (a == "--quiet") quiet = true;
        else if (a == "--stall-in") stallIn = value();
        else if (a == "--log") server::openServerLog();
        else if (a == "--spare-descriptors") spare = std::stoi(value());
        else usage();
    }
    if (port == 0) port = test::freePort();
    if (port == 0) {
        std::fprintf(stderr, "fault_server: no address to listen on\n");
        return 1;
    }

    auto owned = std::make_unique<test::FakeHost>(test::RunningProcessor::defaultScript());
    test::FakeHost& host = *owned;
    server::TermSession session(std::move(owned));
    host.onCall([&](const std::string& call) {
        const bool stall = !stallIn.empty() && call.compare(0, stallIn.size(), stallIn) == 0;
        if (!quiet || stall) say("call " + call);
        while (stall) std::this_thread::sleep_for(std::chrono::hours(1));
    });

    std::thread([&session] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        test::giveBackDescriptors();  // this thread ends now (see below)
        session.stopRequested.store(true);
    }).detach();

    for (;;) {
        std::atomic<bool> ended{false};
        // The thread that uses up the descriptors lasts until they are given
        // back: in a sanitizer build, the end of a thread checks its state's
        // type, which takes a pipe.
        std::thread announce([port, &ended, &spare] {
            while (!ended.load()) {
                if (test::isListening(port)) {
                    const bool usingUp = spare >= 0;
                    if (usingUp && !test::useUpDescriptors(std::exchange(spare, -1))) say("descriptors not used up");
                    say("listening " + std::to_string(port));
                    while (usingUp && !ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const int result = server::runRequestProcessor(session, port, waits);
        test::giveBackDescriptors();
        ended.store(true);
        announce.join();
        say("ended " + std::to_string(result));
        if (session.stopRequested.load() || result != 0) return result == 0 ? 0 : 1;
    }
}
