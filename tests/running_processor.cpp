/*
 * Runs the request processor on a thread of its own, which a test can start, stop and wait for.
 * start() launches the run and returns once the port listens or the limit passes. The thread
 * reports through two atomics, and awaitEnd() polls the second before it joins.
 */
#include "running_processor.h"

#include <chrono>

#include "local.h"

namespace vel::test {

FakeHost::Script RunningProcessor::defaultScript() {
    FakeHost::Script script;
    script.text = u"hello";
    script.cursor = std::vector<std::int32_t>{3, 7};
    return script;
}

// `host_` refers to the object `session_` owns, so `session_` must be initialised first.
RunningProcessor::RunningProcessor(std::uint16_t port, FakeHost::Script script,
                                   server::ProcessorWaits waits)
    : session_(std::make_unique<FakeHost>(std::move(script))),
      host_(static_cast<FakeHost&>(*session_.host)),
      port_(port != 0 ? port : freePort()),
      waits_(waits) {}

RunningProcessor::~RunningProcessor() {
    stop();
    if (thread_.joinable()) thread_.join();
}

bool RunningProcessor::start() {
    // Assigning to a std::thread that is still joinable would terminate the program. If the last
    // run is still going, this blocks until it ends.
    if (thread_.joinable()) thread_.join();
    ended_.store(false);
    thread_ = std::thread([this] {
        // Stored before `ended_`, so whoever sees the end also sees this result.
        result_.store(server::runRequestProcessor(session_, port_, waits_));
        ended_.store(true);
    });
    return awaitListening(port_, 5000);
}

bool RunningProcessor::awaitEnd(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended_.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (thread_.joinable()) thread_.join();
    return true;
}

}  // namespace vel::test
