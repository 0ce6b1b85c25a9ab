// Figures of one benchmark row from its per-call times.
#pragma once

#include <cstdint>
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

}  // namespace vel::bench
