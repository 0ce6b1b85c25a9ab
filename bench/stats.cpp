/*
 * Turns per-call nanoseconds into a row's figures, whether the samples were taken here by timed or
 * parsed from a client's printed text by readSamples. Both ways end in summarize, which sorts the
 * samples and picks percentiles by rank.
 */
#include "stats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

namespace vel::bench {
namespace {

// The smallest sample at or above the fraction p of all samples.
std::int64_t nearestRank(const std::vector<std::int64_t>& sorted, double p) {
    // Ranks count from 1: for 5 samples and p = 0.5, 2.5 rounds up to rank 3, index 2. The list
    // must not be empty.
    auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    if (rank < 1) rank = 1;
    return sorted[rank - 1];
}

}  // namespace

Figures summarize(std::vector<std::int64_t>& samplesNs, long failures) {
    Figures f;
    f.calls = samplesNs.size();
    f.failures = failures;
    // Leaves before nearestRank, which would index into an empty list.
    if (samplesNs.empty()) return f;
    std::sort(samplesNs.begin(), samplesNs.end());
    f.medianUs = static_cast<double>(nearestRank(samplesNs, 0.50)) / 1e3;
    f.p99Us = static_cast<double>(nearestRank(samplesNs, 0.99)) / 1e3;
    double total = 0;
    for (const std::int64_t s : samplesNs) total += static_cast<double>(s);
    // The sum is in nanoseconds: 4 calls in 2,000,000 ns make 2000 calls per second.
    f.callsPerSecond = total > 0 ? static_cast<double>(samplesNs.size()) * 1e9 / total : 0;
    return f;
}

bool readSamples(const std::string& text, const std::function<void(const std::string&, const Figures&)>& take) {
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        std::string name;
        std::size_t count = 0;
        long failures = 0;
        if (word != "samples" || !(in >> name >> count >> failures)) return false;
        std::vector<std::int64_t> samples(count);
        for (auto& sample : samples) in >> sample;
        // A failed stream stays failed, so one test after the loop covers each number read. Rows
        // before a bad one have already been handed to take.
        if (!in) return false;
        take(name, summarize(samples, failures));
    }
    return true;
}

void untimed(int calls, const std::function<bool()>& call, Series& s, const std::function<void()>& before) {
    for (int i = 0; i < calls; ++i) {
        before();
        if (!call()) ++s.failures;
    }
}

void timed(int calls, const std::function<bool()>& call, Series& s, const std::function<void()>& before) {
    for (int i = 0; i < calls; ++i) {
        before();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = call();
        const auto t1 = std::chrono::steady_clock::now();
        // A failed call's time is kept among the samples as well.
        s.samplesNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        if (!ok) ++s.failures;
    }
}

}  // namespace vel::bench
