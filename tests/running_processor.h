// The request processor without a JVM, on a thread of the test, serving a
// FakeHost on this computer's address with short waits, so that a stop
// takes effect in a fraction of a second instead of up to a minute.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "fake_host.h"
#include "processor.h"
#include "session.h"

namespace vel::test {

inline constexpr server::ProcessorWaits kShortWaits{200, 300};

class RunningProcessor {
public:
    // The host's answers unless a test says otherwise.
    static FakeHost::Script defaultScript();

    // Listens on `port` (0: a free one) once start() is called.
    explicit RunningProcessor(std::uint16_t port = 0, FakeHost::Script script = defaultScript(),
                              server::ProcessorWaits waits = kShortWaits);
    // Stops the run, if any, and waits for its end.
    ~RunningProcessor();
    RunningProcessor(const RunningProcessor&) = delete;
    RunningProcessor& operator=(const RunningProcessor&) = delete;

    FakeHost& host() { return host_; }
    server::TermSession& session() { return session_; }
    std::uint16_t port() const { return port_; }

    // Starts a run (after the last one ended) and waits until it listens;
    // false when it does not within a few seconds.
    bool start();
    // The stop request; it is never taken back.
    void stop() { session_.stopRequested.store(true); }
    // Whether the run has ended within `timeoutMs`; its result in result().
    bool awaitEnd(int timeoutMs);
    bool ended() const { return ended_.load(); }
    int result() const { return result_.load(); }

private:
    server::TermSession session_;  // owns the host
    FakeHost& host_;
    std::uint16_t port_;
    server::ProcessorWaits waits_;
    std::thread thread_;
    std::atomic<bool> ended_{true};
    std::atomic<int> result_{0};
};

}  // namespace vel::test
