// Figures of one benchmark row from its per-call times.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vel::bench {

struct Figures {
    std::size_t calls = 0;
    long failures = 0;      // calls that did not give the host's fixed answer
    double medianUs = 0;    // 50th percentile, nearest rank
    double p99Us = 0;       // 99th percentile, nearest rank
    double callsPerSecond = 0;  // calls divided by their summed time
};

// Sorts `samplesNs` (nanoseconds per call) in place.
Figures summarize(std::vector<std::int64_t>& samplesNs, long failures);

// The rows a Java client printed: per row "samples NAME COUNT FAILURES" and
// COUNT lines of nanoseconds. Calls `take(name, figures)` for each; false
// when the text is not that.
bool readSamples(const std::string& text, const std::function<void(const std::string&, const Figures&)>& take);

// The samples of one row, gathered over its blocks.
struct Series {
    std::vector<std::int64_t> samplesNs;
    long failures = 0;

    Figures figures() { return summarize(samplesNs, failures); }
};

// Makes `calls` calls, each after `before`, counting the failed ones.
void untimed(int calls, const std::function<bool()>& call, Series& s,
             const std::function<void()>& before = [] {});

// Times `calls` calls, each after an untimed `before`.
void timed(int calls, const std::function<bool()>& call, Series& s,
           const std::function<void()>& before = [] {});

}  // namespace vel::bench
