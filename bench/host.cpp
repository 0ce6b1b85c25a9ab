#include "host.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "velnoryc.h"

namespace vel::bench {
namespace {

// Host JVM: a fixed heap, touched at start, so that resident memory shows
// what the bridge allocates rather than the heap growing into its size.
const std::vector<std::string> kHostJvm = {"-Xms64m", "-Xmx64m", "-XX:+AlwaysPreTouch"};

}  // namespace

Host startHost(const Paths& paths, int port, bool checkJni, const char* output) {
    std::vector<std::string> argv = {paths.java};
    argv.insert(argv.end(), kHostJvm.begin(), kHostJvm.end());
    if (checkJni) argv.push_back("-Xcheck:jni");
    argv.push_back("-Djava.library.path=" + paths.lib);
    argv.insert(argv.end(), {"-cp", paths.hostJar, "velnory.bench.BenchHost", std::to_string(port)});
    return {spawnWatched(argv, output, output), output};
}

bool awaitHost(const Host& host, int port) {
    if (host.child.pid < 0) return false;
    resetport(port);
    for (int i = 0; i < 1500; ++i) {
        if (IsInput() == 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void stopHost(Host& host) {
    reset();  // a connected client would hide the stop from the processor for up to 60 s
    const char quit[] = "quit\n";
    (void)!::write(host.child.input, quit, sizeof quit - 1);
    finishWatched(host.child, 15000);
}

long linesWith(const std::string& file, const char* what) {
    std::ifstream in(file);
    long n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos) ++n;
    return n;
}

}  // namespace vel::bench
