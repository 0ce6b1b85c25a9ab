// What the benchmark's parts share: its options, where its programs are,
// the sizes of the host's answers, and the rows it measures.
#pragma once

#include <cstddef>
#include <string>

#include "stats.h"

namespace vel::bench {

// The host's screen: 24 x 80 units; its getText reply is 4 + 2 * 1920 bytes.
constexpr int kRows = 24, kColumns = 80;
constexpr int kScreenUnits = kRows * kColumns;
constexpr std::size_t kRequestBytes = 20;  // a code and four integers
constexpr std::size_t kSmallReplyBytes = 1;
constexpr std::size_t kScreenReplyBytes = 4 + 2 * kScreenUnits;

struct Options {
    bool quick = false;
    bool pin = true;
    int cpu = -1;                // -1: the last allowed one
    int warmup = 10000;          // untimed calls before each row
    int calls = 100000;          // timed calls per row
    int blocks = 10;             // the timed calls of a row come in this many blocks
    int connects = 2000;         // timed calls of a connect row
    int hostStops = 5;           // demo hosts started and stopped, of each kind
    long hostWarmup = 200000;    // requests before any row, for the host's JIT
    long requests = 1000000;     // the memory phase
    bool traceRowsOnly = false;  // --trace-rows: only the trace rows (no JVM)
    bool callRowsOnly = false;   // --call-rows: only the floor, the C calls and the sessions
};

struct Paths {
    std::string lib, java, hostJar, clientJars, demoHost;
};

struct Row {
    // SameJvm: a Java row and the C call under it in one JVM; the "floor" is the C row's median.
    enum Kind { Floor, FromC, FromJava, Connect, SameJvm };
    std::string name;
    Kind kind;
    Figures figures;
    double floorMedianUs;  // the floor of the same sizes
    bool screen = false;   // a 24 x 80 screen read, not a one-byte reply
    double goal = 0;       // when above 0: a target of its own, median <= goal x floorMedianUs
};

// printf into a std::string (at most 255 characters).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vel::bench
