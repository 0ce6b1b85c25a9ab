// The waits: one poll loop, and what each wait looks for in a look. Each
// checks nothing of its arguments (velnory_api.cpp does) and, when its time
// runs out, says in t.error what it waited for and where.
#pragma once

#include <chrono>

#include "screen.h"

namespace vel::client {

// The pauses between the looks of one wait: the first close together, each
// a quarter longer than the one before, up to the poll interval.
class PollSchedule {
public:
    explicit PollSchedule(int pollMs) : most_(std::chrono::microseconds(std::int64_t{pollMs} * 1000)) {}
    std::chrono::microseconds next() {
        if (gap_ >= most_) return most_;  // and it grows no further
        const std::chrono::microseconds gap = gap_;
        gap_ += gap_ / 4;
        return gap;
    }

private:
    static constexpr std::chrono::microseconds kFirst{250};
    std::chrono::microseconds gap_ = kFirst;
    std::chrono::microseconds most_;
};

// Sleeps for `duration`.
void pauseFor(std::chrono::steady_clock::duration duration);

// Looks at once and then by the schedule until look() answers anything but
// VEL_FALSE or the time is up: VEL_TIMED_OUT then. The last look falls on
// the deadline at the latest, so the overshoot is at most its round trip.
template <class Look>
VelStatus poll(VelTerminal& t, int timeoutMs, Look look) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    PollSchedule schedule(t.pollMs);
    for (;;) {
        const VelStatus status = look();
        if (status != VEL_FALSE) return status;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return VEL_TIMED_OUT;
        pauseFor(std::min<Clock::duration>(schedule.next(), deadline - now));
    }
}

// `texts` holds `count` texts to look for (searchText checked each).
VelStatus waitText(VelTerminal& t, Text text, const VelArea& area, int timeoutMs, bool untilGone);
VelStatus waitAny(VelTerminal& t, const velchar_t* const* texts, int count, const VelArea& area, int timeoutMs,
                  int* which);
VelStatus waitSettled(VelTerminal& t, int quietMs, int timeoutMs);
VelStatus waitChange(VelTerminal& t, int timeoutMs);
VelStatus waitUntil(VelTerminal& t, VelScreenTest test, void* context, const VelArea& area, int timeoutMs);
VelStatus waitInput(VelTerminal& t, int timeoutMs);
VelStatus waitAnswer(VelTerminal& t, int quietMs, int timeoutMs);
VelStatus waitCursor(VelTerminal& t, int row, int col, int timeoutMs);

}  // namespace vel::client
