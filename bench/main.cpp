// velnory_bench: what one call costs through the whole bridge, next to what
// a raw loopback round trip of the same sizes costs on the same machine, and
// whether memory stays flat over many requests.
//
//   velnory_bench [--quick] [--cpu N | --no-pin]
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

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "floor.h"
#include "local.h"
#include "net.h"
#include "process.h"
#include "stats.h"
#include "velnoryc.h"

using namespace vel::bench;

namespace {

// The host's screen: 24 x 80 units; its getText reply is 4 + 2 * 1920 bytes.
constexpr int kRows = 24, kColumns = 80;
constexpr int kScreenUnits = kRows * kColumns;
constexpr std::size_t kRequestBytes = 20;  // a code and four integers
constexpr std::size_t kSmallReplyBytes = 1;
constexpr std::size_t kScreenReplyBytes = 4 + 2 * kScreenUnits;
constexpr long kMiBInKiB = 1024;
constexpr int kHandoverCalls = 100;  // untimed, after the other client had the connection

// Host JVM: a fixed heap, touched at start, so that resident memory shows
// what the bridge allocates rather than the heap growing into its size.
const std::vector<std::string> kHostJvm = {"-Xms64m", "-Xmx64m", "-XX:+AlwaysPreTouch"};

struct Options {
    bool quick = false;
    bool pin = true;
    int cpu = -1;                // -1: the last allowed one
    int warmup = 10000;          // untimed calls before each row
    int calls = 100000;          // timed calls per row
    int blocks = 10;             // the timed calls of a row come in this many blocks
    int connects = 2000;         // timed calls of a connect row
    long hostWarmup = 200000;    // requests before any row, for the host's JIT
    long requests = 1000000;     // the memory phase
};

struct Paths {
    std::string lib, java, hostJar, clientJars;
};

struct Row {
    enum Kind { Floor, FromC, FromJava, Connect };
    std::string name;
    Kind kind;
    Figures figures;
    double floorMedianUs;  // the floor of the same sizes
    bool screen = false;   // a 24 x 80 screen read, not a one-byte reply
};

struct Memory {
    long requests = 0;
    long hostBefore = -1, hostAfter = -1;      // VmRSS, KiB
    long clientBefore = -1, clientAfter = -1;  // VmRSS, KiB
    long refWarningsBefore = -1, refWarningsAfter = -1;
    long jniWarnings = -1;  // warnings of any kind from the checked JNI
    bool answering = false;  // the host still gave its fixed answer at the end
};

struct Host {
    Child child;
    std::string output;  // the file of its standard output and error
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char b[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(b, sizeof b, fmt, args);
    va_end(args);
    return b;
}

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

// ---- The C calls ----

velchar_t screen[kScreenUnits + 80];
constexpr int kScreenCapacity = sizeof screen / sizeof screen[0];
const velchar_t kKeys[] = VELTEXT("[enter]");

// Each checks the host's fixed answer.
bool isInput() { return IsInput() == 1; }
bool checkCursor() { return CheckCursor(1, 1, kRows, kColumns) == 1; }
bool keyInput() { return KeyInput(kKeys) == 1; }
bool getTeText() { return GetTeText(1, 1, kRows, kColumns, screen, kScreenCapacity) == kScreenUnits; }

// Request i of the memory phase's mix: nine of the ten commands in turn.
// checkText would only add log lines on the path that checkTextEx takes.
void request(long i) {
    static const velchar_t text[] = VELTEXT("ABC");
    switch (i % 9) {
        case 0: IsInput(); break;
        case 1: CheckCursor(1, 1, kRows, kColumns); break;
        case 2: KeyInput(kKeys); break;
        case 3: GetTeText(1, 1, kRows, kColumns, screen, kScreenCapacity); break;
        case 4: GetTeCursor(); break;
        case 5: TEInput(1, 1, kRows, kColumns, text, 1); break;
        case 6: CheckTeTextEx(1, 1, kRows, kColumns, text); break;
        case 7: SetTimeOut(30); break;
        case 8: resetTerm(text, 1); break;
    }
}

using Clock = std::chrono::steady_clock;

// The samples of one row, gathered over its blocks.
struct Series {
    std::vector<std::int64_t> samplesNs;
    long failures = 0;

    Figures figures() { return summarize(samplesNs, failures); }
};

void untimed(int calls, const std::function<bool()>& call, Series& s,
             const std::function<void()>& before = [] {}) {
    for (int i = 0; i < calls; ++i) {
        before();
        if (!call()) ++s.failures;
    }
}

// Times `calls` calls, each after an untimed `before`.
void timed(int calls, const std::function<bool()>& call, Series& s,
           const std::function<void()>& before = [] {}) {
    for (int i = 0; i < calls; ++i) {
        before();
        const auto t0 = Clock::now();
        const bool ok = call();
        const auto t1 = Clock::now();
        s.samplesNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        if (!ok) ++s.failures;
    }
}

// The owner check of a connect or an accept on its own: the lookup of who
// owns the other end of a connection of this process, through one table.
bool timeOwnerLookup(const char* table, int calls, Series& s) {
    std::uint32_t address = 0;
    if (!vel::net::localAddress(&address)) return false;
    const vel::net::Socket listener = vel::net::listenOn(address, 0);
    const vel::net::Socket client = vel::net::connectTo(address, vel::net::boundPort(listener));
    ::setenv("VELNORY_OWNER_TABLES", table, 1);
    const auto lookup = [client] {
        return vel::net::peerUser(client, vel::net::PeerSide::Server) == vel::net::PeerUser::Same;
    };
    s.samplesNs.reserve(static_cast<std::size_t>(calls));
    untimed(calls / 10, lookup, s);
    timed(calls, lookup, s);
    ::unsetenv("VELNORY_OWNER_TABLES");
    vel::net::closeSocket(client);
    vel::net::closeSocket(listener);
    return client != vel::net::kNoSocket;
}

// ---- The host and the Java client ----

Host startHost(const Paths& paths, int port, bool checkJni, const char* output) {
    std::vector<std::string> argv = {paths.java};
    argv.insert(argv.end(), kHostJvm.begin(), kHostJvm.end());
    if (checkJni) argv.push_back("-Xcheck:jni");
    argv.push_back("-Djava.library.path=" + paths.lib);
    argv.insert(argv.end(), {"-cp", paths.hostJar, "velnory.bench.BenchHost", std::to_string(port)});
    return {spawnWatched(argv, output, output), output};
}

// Connects the client library to the host; false when it has not answered
// within 30 s.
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

// The Java client, in its own JVM, driven block by block.
class JavaClient {
public:
    JavaClient() = default;
    ~JavaClient() { abandon(); }
    JavaClient(const JavaClient&) = delete;
    JavaClient& operator=(const JavaClient&) = delete;

    bool start(const Paths& paths, int port, const Options& o) {
        const std::vector<std::string> argv = {
            paths.java, "-Djava.library.path=" + paths.lib, "-cp", paths.clientJars,
            "velnory.bench.VelTermBench", std::to_string(port), std::to_string(o.warmup),
            std::to_string(o.calls / o.blocks), std::to_string(o.blocks), std::to_string(o.connects)};
        child_ = spawnWatched(argv, nullptr, "java-client.err");
        return child_.pid >= 0;
    }

    // "go" or "connect": the client takes the connection, runs, and gives
    // it up again.
    bool run(const char* command) {
        std::string line;
        return writeLine(child_.input, command) && readLine(child_.output, line, 10 * 60 * 1000) &&
               line == "done";
    }

    // Ends the client and adds its rows.
    bool finish(double smallFloor, double screenFloor, std::vector<Row>& rows) {
        std::string text;
        const bool read = writeLine(child_.input, "end") && readToEnd(child_.output, text, 60 * 1000);
        if (finishWatched(child_, 15000) != 0 || !read) return false;
        std::istringstream in(text);
        for (std::string word; in >> word;) {
            std::string name;
            std::size_t count = 0;
            long failures = 0;
            if (word != "samples" || !(in >> name >> count >> failures)) return false;
            std::vector<std::int64_t> samples(count);
            for (auto& sample : samples) in >> sample;
            if (!in) return false;
            const Figures f = summarize(samples, failures);
            if (name == "connect")
                rows.push_back({"Java connect: isInputEnabled after reset", Row::Connect, f, smallFloor});
            else if (name == "getText")
                rows.push_back({"Java VelTerm.getText 24x80", Row::FromJava, f, screenFloor, true});
            else
                rows.push_back({"Java VelTerm." + name, Row::FromJava, f, smallFloor});
        }
        return true;
    }

    // Ends the client if it still runs.
    void abandon() { finishWatched(child_, 1000); }

private:
    Child child_;
};

// ---- The phases ----

// Every row, against a host JVM with plain JNI. The rows are timed in
// blocks, each round one block of every row (the Java ones in the Java
// client), so that a machine whose speed drifts during the run weighs on
// the floor and on the full stack alike.
bool measureLatency(const Paths& paths, int port, const Options& o, std::vector<Row>& rows) {
    Host host = startHost(paths, port, false, "host.out");
    if (!awaitHost(host, port)) {
        std::fprintf(stderr, "velnory_bench: the host JVM did not answer (see host.out)\n");
        finishWatched(host.child, 1000);
        return false;
    }
    // The host's JIT compiles its methods within the first tens of
    // thousands of calls; that is not what the rows measure.
    for (long i = 0; i < o.hostWarmup; ++i) request(i);

    Floor smallFloor(kRequestBytes, kSmallReplyBytes), screenFloor(kRequestBytes, kScreenReplyBytes);
    JavaClient java;
    if (!smallFloor.ok() || !screenFloor.ok() || !java.start(paths, port, o)) {
        std::fprintf(stderr, "velnory_bench: the floor or the Java client did not start\n");
        stopHost(host);
        return false;
    }
    struct Timed {
        const char* name;
        Row::Kind kind;
        std::function<bool()> call;
        bool screen;  // compared with the screen-sized floor
        Series series;
    } timedRows[] = {
        {"floor: raw TCP 20 B -> 1 B", Row::Floor, [&] { return smallFloor.roundTrip(); }, false, {}},
        {"floor: raw TCP 20 B -> 3844 B", Row::Floor, [&] { return screenFloor.roundTrip(); }, true, {}},
        {"C IsInput", Row::FromC, isInput, false, {}},
        {"C CheckCursor", Row::FromC, checkCursor, false, {}},
        {"C KeyInput", Row::FromC, keyInput, false, {}},
        {"C GetTeText 24x80", Row::FromC, getTeText, true, {}},
    };
    for (Timed& t : timedRows) {
        t.series.samplesNs.reserve(static_cast<std::size_t>(o.calls));
        untimed(o.warmup, t.call, t.series);
    }
    bool ok = true;
    for (int b = 0; ok && b < o.blocks; ++b) {
        for (Timed& t : timedRows) {
            // The first calls after the Java client's turn connect again.
            if (t.kind == Row::FromC) untimed(kHandoverCalls, t.call, t.series);
            timed(o.calls / o.blocks, t.call, t.series);
        }
        reset();  // the host serves one client at a time
        ok = java.run("go");
    }
    Series connect, connectUnchecked, lookupDiag, lookupProc;
    if (ok) {
        connect.samplesNs.reserve(static_cast<std::size_t>(o.connects));
        untimed(o.connects / 10, isInput, connect, [] { reset(); });
        timed(o.connects, isInput, connect, [] { reset(); });
        // The same with the client's owner check off; the host still checks.
        ::setenv("VELNORY_ALLOW_OTHER_USERS", "1", 1);
        untimed(o.connects / 10, isInput, connectUnchecked, [] { reset(); });
        timed(o.connects, isInput, connectUnchecked, [] { reset(); });
        ::unsetenv("VELNORY_ALLOW_OTHER_USERS");
        reset();
        ok = java.run("connect");
    }
    if (ok) ok = timeOwnerLookup("sock_diag", o.connects, lookupDiag) &&
                 timeOwnerLookup("proc", o.connects, lookupProc);

    const double smallMedian = timedRows[0].series.figures().medianUs;
    const double screenMedian = timedRows[1].series.figures().medianUs;
    for (Timed& t : timedRows)
        rows.push_back({t.name, t.kind, t.series.figures(), t.screen ? screenMedian : smallMedian, t.screen});
    rows.push_back({"C connect: IsInput after reset", Row::Connect, connect.figures(), smallMedian});
    rows.push_back({"C connect, client owner check off", Row::Connect, connectUnchecked.figures(), smallMedian});
    rows.push_back({"owner lookup alone: sock_diag", Row::Connect, lookupDiag.figures(), smallMedian});
    rows.push_back({"owner lookup alone: /proc/net/tcp", Row::Connect, lookupProc.figures(), smallMedian});
    if (ok) ok = java.finish(smallMedian, screenMedian, rows);
    if (!ok) {
        std::fprintf(stderr, "velnory_bench: the Java client failed (see java-client.err)\n");
        java.abandon();  // ends it, and with it the connection it may hold
    }
    stopHost(host);
    return ok;
}

// Resident memory of both sides and the host's local references over the
// memory phase, against a host JVM with checked JNI: it warns when the local
// references of a native frame (here the processor's, which lasts the whole
// run) grow past their capacity, so one that is never deleted shows within
// a few dozen requests.
bool measureMemory(const Paths& paths, int port, const Options& o, Memory& m) {
    Host host = startHost(paths, port, true, "host-checked.out");
    if (!awaitHost(host, port)) {
        std::fprintf(stderr, "velnory_bench: the checked host JVM did not answer (see host-checked.out)\n");
        finishWatched(host.child, 1000);
        return false;
    }
    for (long i = 0; i < o.requests / 10; ++i) request(i);  // code, heap and buffers in use
    m.requests = o.requests;
    m.hostBefore = residentKiB(host.child.pid);
    m.clientBefore = residentKiB(::getpid());
    m.refWarningsBefore = linesWith(host.output, "JNI local refs");
    for (long i = 0; i < o.requests; ++i) request(i);
    m.hostAfter = residentKiB(host.child.pid);
    m.clientAfter = residentKiB(::getpid());
    m.answering = isInput();
    stopHost(host);
    m.refWarningsAfter = linesWith(host.output, "JNI local refs");
    m.jniWarnings = linesWith(host.output, "WARNING");
    return true;
}

// ---- The report ----

bool target(const char* what, const std::string& figure, bool met) {
    std::printf("  %-40s %-40s %s\n", what, figure.c_str(), met ? "met" : "NOT MET");
    return met;
}

// Prints the table and the targets; true when every target is met.
bool report(const std::vector<Row>& rows, const Memory& m) {
    std::printf("  %-44s %9s %9s %10s %8s\n", "row", "median", "p99", "calls/s", "median");
    std::printf("  %-44s %9s %9s %10s %8s\n", "", "us", "us", "", "x floor");
    for (const Row& r : rows) {
        const Figures& f = r.figures;
        std::printf("  %-44s %9.1f %9.1f %10.0f %8.2f\n", r.name.c_str(), f.medianUs, f.p99Us,
                    f.callsPerSecond, f.medianUs / r.floorMedianUs);
    }

    std::printf("\n  %-44s %10s %10s %10s\n", format("memory over %ld requests", m.requests).c_str(),
                "before", "after", "growth");
    const long hostGrowth = m.hostAfter - m.hostBefore;
    const long clientGrowth = m.clientAfter - m.clientBefore;
    const long refGrowth = m.refWarningsAfter - m.refWarningsBefore;
    std::printf("  %-44s %10ld %10ld %+10ld\n", "host JVM VmRSS, KiB", m.hostBefore, m.hostAfter, hostGrowth);
    std::printf("  %-44s %10ld %10ld %+10ld\n", "client (this program) VmRSS, KiB", m.clientBefore,
                m.clientAfter, clientGrowth);
    std::printf("  %-44s %10ld %10ld %+10ld\n", "host -Xcheck:jni \"JNI local refs\" warnings",
                m.refWarningsBefore, m.refWarningsAfter, refGrowth);
    std::printf("  %-44s %10s %10ld\n", "host -Xcheck:jni warnings of any kind", "", m.jniWarnings);

    // The worst row of each kind against each target.
    struct Worst {
        double ratio = 0;
        std::string row;
        void take(double r, const std::string& name) {
            if (r > ratio) ratio = r, row = name;
        }
    } fromC, fromCScreen, fromJava, tail;
    bool failures = !m.answering;
    for (const Row& r : rows) {
        failures = failures || r.figures.failures > 0;
        if (r.kind == Row::FromC)
            (r.screen ? fromCScreen : fromC).take(r.figures.medianUs / r.floorMedianUs, r.name);
        if (r.kind == Row::FromJava) fromJava.take(r.figures.medianUs / r.floorMedianUs, r.name);
        if (r.kind == Row::FromC || r.kind == Row::FromJava)
            tail.take(r.figures.p99Us / r.floorMedianUs, r.name);
    }
    std::printf("\n  targets\n");
    bool all = true;
    all &= target("C median <= 1.1 x floor, 1-byte replies",
                  format("worst %.2f x: %s", fromC.ratio, fromC.row.c_str()), fromC.ratio <= 1.1);
    all &= target("C median <= 1.2 x floor, the screen",
                  format("%.2f x: %s", fromCScreen.ratio, fromCScreen.row.c_str()), fromCScreen.ratio <= 1.2);
    all &= target("Java median <= 1.3 x floor median",
                  format("worst %.2f x: %s", fromJava.ratio, fromJava.row.c_str()), fromJava.ratio <= 1.3);
    all &= target("p99 <= 5 x floor median",
                  format("worst %.2f x: %s", tail.ratio, tail.row.c_str()), tail.ratio <= 5);
    all &= target("host memory growth < 1 MiB", format("%+ld KiB", hostGrowth),
                  m.hostBefore > 0 && m.hostAfter > 0 && hostGrowth < kMiBInKiB);
    all &= target("client memory growth < 1 MiB", format("%+ld KiB", clientGrowth),
                  m.clientBefore > 0 && m.clientAfter > 0 && clientGrowth < kMiBInKiB);
    all &= target("no local reference growth",
                  format("%ld local-ref warnings, %+ld over the phase", m.refWarningsAfter, refGrowth),
                  m.refWarningsBefore == 0 && m.refWarningsAfter == 0);
    if (failures) {
        std::printf("\n  some calls did not give the host's fixed answer: the figures are not valid\n");
        return false;
    }
    return all;
}

int usage() {
    std::fprintf(stderr, "usage: velnory_bench [--quick] [--cpu N | --no-pin]\n");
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
            o.hostWarmup = 50000;
            o.requests = 50000;
        } else if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
            o.cpu = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-pin") == 0) {
            o.pin = false;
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

    std::vector<Row> rows;
    Memory memory;
    if (!measureLatency(paths, port, o, rows) || !measureMemory(paths, port, o, memory)) return 2;
    return report(rows, memory) ? 0 : 1;
}
