/*
 * Blocks the caller until a terminal's screen, cursor or input state meets a condition, or the
 * time runs out. The waits hand poll a small look that fetches the state and answers VEL_TRUE,
 * VEL_FALSE to be asked again, or an error that ends the wait; a text expected to appear can be
 * left to the host's own waiting check instead. Looks that compare screens share the buffers in
 * t.screen: a read fills last, and baseline keeps the copy it is compared with. After a time-out
 * the wait writes t.error, so that it names the condition waited for.
 */
#include "wait.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "commands.h"
#include "utf.h"

namespace vel::client {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kQuotedUnits = 40;

// A text as a time-out's line quotes it: "Main Menu", cut after kQuotedUnits.
std::string quoted(Text text) {
    // Building the quote allocates; when that fails the time-out is still reported, with a plain
    // phrase in place of the quote.
    try {
        const bool cut = text.length > kQuotedUnits;
        return "\"" + utf::toUtf8(text.units, cut ? kQuotedUnits : text.length) + (cut ? "...\"" : "\"");
    } catch (const std::bad_alloc&) {
        return "the text";
    }
}

// Counts up to the NUL, so `s` must have one. The Text borrows the caller's units and is good only
// as long as they are.
Text textOf(const velchar_t* s) {
    const auto* units = reinterpret_cast<const char16_t*>(s);
    return {units, std::char_traits<char16_t>::length(units)};
}

// "on A:P", or "in (r1, c1, r2, c2) on A:P" for less than the whole screen.
std::string where(const VelTerminal& t, const VelArea& area) {
    char text[96];
    if (wholeScreen(t.screen, area))
        std::snprintf(text, sizeof text, "on %s", t.connection.peer);
    else
        std::snprintf(text, sizeof text, "in (%d, %d, %d, %d) on %s", area.row1, area.col1, area.row2, area.col2,
                      t.connection.peer);
    return text;
}

// Compares characters only, not the cursor, as one block: 24 rows of 80 are 1920 cells. The
// baseline must have been filled for the same size before.
bool sameScreen(const ScreenState& s) {
    const auto cells = static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.cols);
    return std::memcmp(s.last, s.baseline, cells * sizeof(char16_t)) == 0;
}

void keepAsBaseline(ScreenState& s) {
    const auto cells = static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.cols);
    std::memcpy(s.baseline, s.last, cells * sizeof(char16_t));
}

}  // namespace

void pauseFor(Clock::duration duration) { std::this_thread::sleep_for(duration); }

namespace {

// Sets the host's time-out, which its checks wait; false when that failed
// (its status in *status).
bool hostTimeout(VelTerminal& t, int ms, VelStatus* status) {
    std::uint8_t result = 0;
    *status = setTimeOut(t, ms, &result);
    return *status == VEL_TRUE;
}

// waitText for a text to appear, by the host's checkTextEx, which waits up
// to t.hostWaitMs for it.
VelStatus waitTextOnHost(VelTerminal& t, Text text, const VelArea& area, int timeoutMs) {
    // Fixed once, so the time spent in requests and pauses counts against timeoutMs.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int savedReplyMs = t.connection.replyMs;
    PollSchedule schedule(t.pollMs);
    int hostMs = t.hostWaitMs;  // what the host's time-out is now
    VelStatus status = VEL_FALSE;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The host waits at most what is left: with t.hostWaitMs 1000 and 2500 ms to go the slices
        // are about 1000, 1000 and 500. Past the deadline the slice is 0, which still gives one
        // plain check.
        const int slice = static_cast<int>(std::max<long long>(0, std::min<long long>(left, t.hostWaitMs)));
        if (slice != hostMs && !hostTimeout(t, slice, &status)) break;
        hostMs = slice;
        // The host may hold its answer back for the whole slice, so the time allowed for a reply
        // grows by it: 5000 becomes 6000 for a slice of 1000. A value of 0 or less is left alone,
        // and the caller's value is back right after the check.
        if (t.connection.replyMs > 0) t.connection.replyMs = savedReplyMs + slice;
        const Clock::time_point asked = Clock::now();
        std::uint8_t result = 0;
        status = checkTextEx(t, cornersOf(area), text, &result);
        t.connection.replyMs = savedReplyMs;
        if (status != VEL_FALSE) break;
        // The pause below depends on how long the host took: a no after 20 ms of a 1000 ms slice
        // is followed by a pause, one after 700 ms by the next check directly.
        const Clock::time_point now = Clock::now();
        if (now >= deadline || slice == 0) {
            status = VEL_TIMED_OUT;
            break;
        }
        // A host that answered no at once is not asked again at once.
        if (now - asked < std::chrono::milliseconds(slice) / 2)
            pauseFor(std::min<Clock::duration>(schedule.next(), deadline - now));
    }
    t.connection.replyMs = savedReplyMs;
    // A shortened last slice is still set at the host, and later checks would wait by it. It is
    // put back only when the connection gave a regular result; after an error nothing more is
    // sent.
    if (hostMs != t.hostWaitMs && (status == VEL_TRUE || status == VEL_FALSE || status == VEL_TIMED_OUT)) {
        // Sending the time-out may write t.error, so the wait's text is kept across it. The
        // outcome of the restoring is dropped, and the wait's own status is returned.
        char saved[sizeof t.error];
        std::memcpy(saved, t.error, sizeof saved);
        VelStatus restored = VEL_TRUE;
        hostTimeout(t, t.hostWaitMs, &restored);
        std::memcpy(t.error, saved, sizeof saved);
    }
    return status;
}

}  // namespace

// The host can wait only for a text to appear; waiting for one to go away is done by polling,
// whatever t.hostWaitMs is.
VelStatus waitText(VelTerminal& t, Text text, const VelArea& area, int timeoutMs, bool untilGone) {
    const VelStatus status = t.hostWaitMs > 0 && !untilGone ? waitTextOnHost(t, text, area, timeoutMs)
                                                           : poll(t, timeoutMs, [&] {
        ScreenView view;
        if (const VelStatus s = readArea(t, area, &view); s != VEL_TRUE) return s;
        // Found and waiting for it to appear, or not found and waiting for it to go: both are
        // VEL_TRUE.
        return contains(view, text) != untilGone ? VEL_TRUE : VEL_FALSE;
    });
    // The host answered only yes or no, so the screen is read once more. A failure of this read
    // does not change the wait's result.
    if (status == VEL_TRUE && t.hostWaitMs > 0 && !untilGone && t.trace) {
        ScreenView view;  // the screen the host saw the text on, for the trace
        readArea(t, area, &view);
    }
    if (status == VEL_TIMED_OUT)
        setError(t, untilGone ? "%s did not go away %s within %d ms" : "%s did not appear %s within %d ms",
                 quoted(text).c_str(), where(t, area).c_str(), timeoutMs);
    return status;
}

VelStatus waitAny(VelTerminal& t, const velchar_t* const* texts, int count, const VelArea& area, int timeoutMs,
                  int* which) {
    *which = -1;
    const VelStatus status = poll(t, timeoutMs, [&] {
        ScreenView view;
        if (const VelStatus s = readArea(t, area, &view); s != VEL_TRUE) return s;
        // One read serves all the texts, so they are judged on the same screen. When several are
        // on it, the lowest index wins.
        for (int i = 0; i < count; ++i) {
            if (contains(view, textOf(texts[i]))) {
                *which = i;
                return VEL_TRUE;
            }
        }
        return VEL_FALSE;
    });
    if (status == VEL_TIMED_OUT) {
        std::string names;
        // Five texts are named as the first three and ", ...", which keeps the message short.
        for (int i = 0; i < count && i < 3; ++i) names += (i ? ", " : "") + quoted(textOf(texts[i]));
        if (count > 3) names += ", ...";
        setError(t, "none of %s appeared %s within %d ms", names.c_str(), where(t, area).c_str(), timeoutMs);
    }
    return status;
}

VelStatus waitSettled(VelTerminal& t, int quietMs, int timeoutMs) {
    bool seen = false;
    Clock::time_point since{};
    int row = 0, col = 0;
    const VelStatus status = poll(t, timeoutMs, [&] {
        // Taken before the read, so the quiet time runs from the start of one read to the start of
        // a later one. With quietMs 200 and reads starting at 0, 100 and 300, a change seen at 100
        // gives VEL_TRUE at 300. With quietMs 0 the first look is enough.
        const Clock::time_point at = Clock::now();
        ScreenView view;
        if (const VelStatus s = readScreen(t, &view, true); s != VEL_TRUE) return s;
        // A moved cursor restarts the quiet time as a changed cell does. `seen` keeps the first
        // look from being compared with a baseline left by an earlier wait.
        if (!seen || !sameScreen(t.screen) || view.cursorRow != row || view.cursorCol != col) {
            keepAsBaseline(t.screen);
            row = view.cursorRow;
            col = view.cursorCol;
            since = at;
            seen = true;
        }
        return at - since >= std::chrono::milliseconds(quietMs) ? VEL_TRUE : VEL_FALSE;
    });
    if (status == VEL_TIMED_OUT)
        setError(t, "the screen of %s did not stay the same for %d ms within %d ms", t.connection.peer, quietMs,
                 timeoutMs);
    return status;
}

VelStatus waitChange(VelTerminal& t, int timeoutMs) {
    bool compared = t.screen.lastRead;
    // Must come before the first look, whose read overwrites t.screen.last. A change made since
    // the caller's last read thus counts, and the first look can already end the wait.
    if (compared) keepAsBaseline(t.screen);
    const VelStatus status = poll(t, timeoutMs, [&] {
        ScreenView view;
        if (const VelStatus s = readScreen(t, &view, false); s != VEL_TRUE) return s;
        if (!compared) {  // nothing read before: this look is the one compared with
            keepAsBaseline(t.screen);
            compared = true;
            return VEL_FALSE;
        }
        return sameScreen(t.screen) ? VEL_FALSE : VEL_TRUE;
    });
    if (status == VEL_TIMED_OUT)
        setError(t, "the screen of %s did not change within %d ms", t.connection.peer, timeoutMs);
    return status;
}

VelStatus waitUntil(VelTerminal& t, VelScreenTest test, void* context, const VelArea& area, int timeoutMs) {
    const VelStatus status = poll(t, timeoutMs, [&] {
        ScreenView view;
        if (const VelStatus s = readArea(t, area, &view); s != VEL_TRUE) return s;
        char16_t* grid = t.screen.last;  // a whole screen is padded there already
        if (!wholeScreen(t.screen, area)) {
            // An area's rows are laid out in t.screen.grid, so the test gets view.rows * view.cols
            // cells in a row, without separators. The next look may overwrite them.
            padRows(view, t.screen.grid);
            grid = t.screen.grid;
        }
        return test(reinterpret_cast<const velchar_t*>(grid), view.rows, view.cols, context) ? VEL_TRUE : VEL_FALSE;
    });
    if (status == VEL_TIMED_OUT)
        setError(t, "the screen %s did not pass the test within %d ms", where(t, area).c_str(), timeoutMs);
    return status;
}

VelStatus waitInput(VelTerminal& t, int timeoutMs) {
    const VelStatus status = poll(t, timeoutMs, [&] {
        // Required by canInput but not looked at: the status alone says whether to look again.
        std::uint8_t result = 0;
        return canInput(t, &result);
    });
    if (status == VEL_TIMED_OUT) setError(t, "%s took no input within %d ms", t.connection.peer, timeoutMs);
    return status;
}

VelStatus waitAnswer(VelTerminal& t, int quietMs, int timeoutMs) {
    const Clock::time_point start = Clock::now();
    VelStatus status = waitInput(t, timeoutMs);
    if (status != VEL_TRUE) {
        if (status == VEL_TIMED_OUT)
            setError(t, "%s did not answer within %d ms: it took no input", t.connection.peer, timeoutMs);
        return status;
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Both stages share one timeoutMs: input after 1800 of 5000 ms leaves 3200 for the screen to
    // settle. With 0 left, waitSettled still looks once.
    const int left = spent >= timeoutMs ? 0 : timeoutMs - static_cast<int>(spent);
    status = waitSettled(t, quietMs, left);
    // Replaces the text of waitSettled, which would give the remaining time and not the caller's
    // timeoutMs.
    if (status == VEL_TIMED_OUT)
        setError(t, "%s took input, but its screen did not stay the same for %d ms within %d ms", t.connection.peer,
                 quietMs, timeoutMs);
    return status;
}

VelStatus waitCursor(VelTerminal& t, int row, int col, int timeoutMs) {
    // Kept outside the look so that the message can tell where the cursor last stood.
    std::int32_t seenRow = 0, seenCol = 0;
    const VelStatus status = poll(t, timeoutMs, [&] {
        const VelStatus s = getCursor(t, &seenRow, &seenCol);
        if (s != VEL_TRUE) return s;
        return seenRow == row && seenCol == col ? VEL_TRUE : VEL_FALSE;
    });
    if (status == VEL_TIMED_OUT)
        setError(t, "the cursor did not come to %d, %d on %s within %d ms (it stood at %d, %d)", row, col,
                 t.connection.peer, timeoutMs, static_cast<int>(seenRow), static_cast<int>(seenCol));
    return status;
}

}  // namespace vel::client
