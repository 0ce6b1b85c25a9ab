// velnory_bench: what one call costs through the whole bridge, next to what
// a raw loopback round trip of the same sizes costs on the same machine, and
// whether memory stays flat over many requests.
//
//   velnory_bench [--quick] [--cpu N | --no-pin] [--trace-rows | --call-rows]
//
// Run it in a scratch directory (both libraries write their log file into
// the current directory); scripts/bench.sh does that inside a private
// network namespace. The libraries and jars are found in ../lib beside the
// program.
//
// By default the benchmark and every process it starts share one CPU (the
// last one it may use, or --cpu N). On a virtual machine a wake-up on
// another, idle CPU can cost from a tenth of a millisecond to several
// milliseconds, which would drown what the rows compare; on one CPU a
// round trip costs two context switches and the software path, on the
// floor and on the full stack alike.
//
// Exit status: 0 when every target is met, 1 when one is not, 2 when the
// benchmark could not run, 3 when it ran out of time.
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "host_stop.h"
#include "java_terminal.h"
#include "latency.h"
#include "local.h"
#include "memory.h"
#include "process.h"
#include "report.h"
#include "trace.h"
#include "waits.h"

using namespace vel::bench;

namespace {

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string cpuModel() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        const auto colon = line.find(':');
        if (line.rfind("model name", 0) == 0 && colon != std::string::npos)
            return line.substr(colon + 2);
    }
    return "unknown CPU";
}

// Puts this process, and so every child it starts later, on one CPU: `cpu`,
// or the last allowed one when it is -1. The CPU, or -1 when that failed.
int pinToOneCpu(int cpu) {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    for (int c = CPU_SETSIZE - 1; c >= 0 && cpu < 0; --c)
        if (CPU_ISSET(c, &allowed)) cpu = c;
    if (cpu < 0 || cpu >= CPU_SETSIZE) return -1;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
}

int usage() {
    std::fprintf(stderr, "usage: velnory_bench [--quick] [--cpu N | --no-pin] [--trace-rows | --call-rows]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            o.quick = true;
            o.warmup = 2000;
            o.calls = 20000;
            o.blocks = 5;
            o.connects = 500;
            o.hostStops = 2;
            o.hostWarmup = 50000;
            o.requests = 50000;
        } else if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
            o.cpu = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-pin") == 0) {
            o.pin = false;
        } else if (std::strcmp(argv[i], "--trace-rows") == 0) {
            o.traceRowsOnly = true;
        } else if (std::strcmp(argv[i], "--call-rows") == 0) {
            o.callRowsOnly = true;
        } else {
            return usage();
        }
    }
    armWatchdog(o.quick ? 10 * 60 : 30 * 60);

    const unsigned cores = std::thread::hardware_concurrency();
    const int cpu = o.pin ? pinToOneCpu(o.cpu) : -1;
    if (o.pin && cpu < 0) {
        std::fprintf(stderr, "velnory_bench: cannot run on CPU %d\n", o.cpu);
        return 2;
    }

    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 2;
    self[n] = '\0';
    Paths paths;
    paths.lib = directoryOf(directoryOf(self)) + "/lib";
    paths.java = VELNORY_BENCH_JAVA;
    paths.hostJar = paths.lib + "/velnory-bench-host.jar";
    paths.clientJars = paths.lib + "/velnoryc.jar:" + paths.lib + "/velnory-bench-client.jar";
    paths.demoHost = directoryOf(self) + "/velnory-demo-host";

    const int port = vel::test::freePort();
    if (port == 0) {
        std::fprintf(stderr, "velnory_bench: no local address to listen on\n");
        return 2;
    }

    std::printf("velnory benchmark%s: %u cores, %s, %s\n", o.quick ? " (quick)" : "", cores,
                cpuModel().c_str(), o.pin ? format("all processes on CPU %d", cpu).c_str() : "not pinned");
    std::printf("%d timed calls per row after %d warm-up calls (connect rows: %d); memory over %ld requests\n\n",
                o.calls, o.warmup, o.connects, o.requests);
    std::fflush(stdout);

    bool traceMet = false;
    if (o.traceRowsOnly) return reportTrace(o, &traceMet) ? (traceMet ? 0 : 1) : 2;
    std::vector<Row> rows;
    if (o.callRowsOnly) return measureLatency(paths, port, o, rows) ? (reportCallRows(rows) ? 0 : 1) : 2;
    Memory memory;
    Waits waits;
    if (!measureLatency(paths, port, o, rows) || !measureJavaTerminal(paths, port, o, rows) ||
        !measureWaits(o, waits) || !measureMemory(paths, port, o, memory) || !measureHostStops(paths, o, rows))
        return 2;
    const bool met = report(rows, memory, waits);
    if (!reportTrace(o, &traceMet)) return 2;
    return met && traceMet ? 0 : 1;
}
