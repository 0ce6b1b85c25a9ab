// The handle table and who releases a record.
#include <thread>
#include <vector>

#include "session.h"
#include "fake_host.h"

namespace vel::test {
namespace {

using server::SessionHandle;

// `destroyed` is counted up when the host is destroyed, so it has to outlive the session.
SessionHandle add(int* destroyed) {
    return server::addSession(std::make_unique<FakeHost>(FakeHost::Script(), destroyed));
}

TEST(Sessions, EachBindingGetsItsOwnNonzeroHandle) {
    int destroyed = 0;
    const SessionHandle a = add(&destroyed), b = add(&destroyed);
    EXPECT_NE(0, a);
    EXPECT_NE(0, b);
    EXPECT_NE(a, b);
    // Every test stops the sessions it adds, because the last one expects none to be left in the
    // process-wide table.
    server::stopSession(a);
    server::stopSession(b);
    EXPECT_EQ(2, destroyed);
}

TEST(Sessions, StopWithoutRunReleasesAtOnce) {
    int destroyed = 0;
    const SessionHandle h = add(&destroyed);
    server::stopSession(h);
    EXPECT_EQ(1, destroyed);
    server::stopSession(h);  // stale: ignored
    EXPECT_EQ(1, destroyed);
}

TEST(Sessions, StopDuringRunIsReleasedByTheRun) {
    int destroyed = 0;
    const SessionHandle h = add(&destroyed);
    server::TermSession* s = server::beginRun(h);
    ASSERT_NE(nullptr, s);
    server::stopSession(h);
    EXPECT_TRUE(s->stopRequested.load());
    EXPECT_EQ(0, destroyed);  // the run still reads it
    // A stopped session takes no new run, even while its record still exists.
    EXPECT_EQ(nullptr, server::beginRun(h));
    // The stop came first, so the end of the run releases the record, and `s` must not be used
    // after this.
    server::endRun(s);
    EXPECT_EQ(1, destroyed);
}

TEST(Sessions, ARunThatEndsWithoutStopLeavesTheSessionBound) {
    int destroyed = 0;
    const SessionHandle h = add(&destroyed);
    server::TermSession* s = server::beginRun(h);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(nullptr, server::beginRun(h));  // one run at a time
    server::endRun(s);
    EXPECT_EQ(0, destroyed);
    // The same record comes back, since without a stop the end of a run keeps it.
    EXPECT_EQ(s, server::beginRun(h));  // the host may start it again
    server::endRun(s);
    server::stopSession(h);
    EXPECT_EQ(1, destroyed);
}

TEST(Sessions, ZeroAndUnknownHandlesAreRefused) {
    EXPECT_EQ(nullptr, server::beginRun(0));
    EXPECT_EQ(nullptr, server::beginRun(123456789));
    server::stopSession(0);
    server::stopSession(-42);
}

// Stops racing the ends of runs: every record is released exactly once.
TEST(Sessions, RacingStopAndRunEndReleaseExactlyOnce) {
    constexpr int kRounds = 2000;
    // Sized in advance, so the pointers to its elements stay valid through all rounds.
    std::vector<int> destroyed(kRounds, 0);
    for (int i = 0; i < kRounds; ++i) {
        const SessionHandle h = add(&destroyed[i]);
        server::TermSession* s = server::beginRun(h);
        ASSERT_NE(nullptr, s);
        // Either order must give one release: if the stop comes first, endRun() releases the
        // record; if the run ends first, stopSession() does.
        std::thread stopper([h] { server::stopSession(h); });
        server::endRun(s);
        // Joined before the next round, so both sides are finished when the counts are read.
        stopper.join();
    }
    for (int i = 0; i < kRounds; ++i) ASSERT_EQ(1, destroyed[i]) << i;
    EXPECT_EQ(0u, server::liveSessions());
}

}  // namespace
}  // namespace vel::test
