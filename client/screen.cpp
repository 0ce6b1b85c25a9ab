// The helpers: the screen read with getText and searched on this side, and
// the polling waits.
#include "screen.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "commands.h"

namespace vel::client {
namespace {

// Cuts `n` units read for a rows x cols area into at most `rows` rows of at
// most `cols` units, into t.screenRows; the number of rows.
int cutRows(VelTerminal& t, const char16_t* text, std::size_t n, int rows, int cols) {
    const auto width = static_cast<std::size_t>(cols);
    int count = 0;
    // Without a single "\n" the text is one run, cut every `cols` units and never trimmed: 200
    // units at 80 columns give rows of 80, 80 and 40. The `count < rows` test keeps the writes to
    // t.screenRows within the area's row count.
    if (std::find(text, text + n, u'\n') == text + n) {
        for (std::size_t at = 0; at < n && count < rows; at += width) {
            t.screenRows[count++] = {text + at, static_cast<int>(std::min(width, n - at))};
        }
        return count;
    }
    // An empty line still takes a row, of length 0, so the rows below it keep their numbers. A
    // "\n" at the very end adds no row, because `at` then equals `n`.
    for (std::size_t at = 0; at < n && count < rows;) {
        const char16_t* end = std::find(text + at, text + n, u'\n');
        std::size_t length = static_cast<std::size_t>(end - (text + at));
        const std::size_t next = at + length + 1;  // past the "\n"
        if (length > 0 && text[at + length - 1] == u'\r') --length;
        // A line longer than the area is cut, not wrapped: its remaining units are dropped and the
        // next row starts after the "\n".
        t.screenRows[count++] = {text + at, static_cast<int>(std::min(width, length))};
        at = next;
    }
    return count;
}

// Reads the area (within the shape) into t's screen buffer and cuts it.
VelStatus readArea(VelTerminal& t, const VelArea& area, ScreenView* view) {
    std::size_t units = 0;
    const VelStatus status =
        getText(t, {area.row1, area.col1, area.row2, area.col2}, t.screen, t.screenCapacity, &units);
    view->rows = area.row2 - area.row1 + 1;
    view->cols = area.col2 - area.col1 + 1;
    view->row = t.screenRows;
    view->rowCount = 0;
    view->cursorRow = view->cursorCol = 0;
    if (status != VEL_TRUE) return status;
    view->rowCount = cutRows(t, t.screen, std::min(units, t.screenCapacity), view->rows, view->cols);
    return VEL_TRUE;
}

bool within(const VelTerminal& t, const VelArea& a) {
    return a.row1 >= 1 && a.row1 <= a.row2 && a.row2 <= t.rows && a.col1 >= 1 && a.col1 <= a.col2 &&
           a.col2 <= t.cols;
}

// Calls found(row, col) for each place `text` starts within one row, in
// reading order, counted from (1, 1) of the view; the number of places.
template <class Found>
int findIn(const ScreenView& view, Text text, Found found) {
    int count = 0;
    const auto m = static_cast<int>(std::min<std::size_t>(text.length, 0x7FFFFFFF));
    for (int r = 0; r < view.rowCount; ++r) {
        const ScreenRow& row = view.row[r];
        for (int c = 0; c + m <= row.length; ++c) {
            if (std::equal(text.units, text.units + m, row.units + c)) {
                found(r + 1, c + 1);
                ++count;
            }
        }
    }
    return count;
}

// A text to look for: not null, not empty.
VelStatus searchText(VelTerminal& t, const velchar_t* s, Text* text) {
    if (!s || s[0] == 0) {
        setError(t, "a null or empty text to look for");
        return VEL_BAD_ARGUMENT;
    }
    // The result points into `s` and copies nothing, so `s` must outlive it.
    const auto* units = reinterpret_cast<const char16_t*>(s);
    std::size_t n = 0;
    while (units[n] != u'\0') ++n;
    *text = {units, n};
    return VEL_TRUE;
}

// Looks at once, then every poll interval, until look() answers anything
// but VEL_FALSE or the time is up. The last look falls on the deadline at
// the latest, so the overshoot is at most that look's round trip.
template <class Look>
VelStatus poll(VelTerminal& t, int timeoutMs, Look look) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const VelStatus status = look();
        if (status != VEL_FALSE) return status;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return VEL_TIMED_OUT;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(t.pollMs), deadline - now));
    }
}

}  // namespace

VelStatus readScreen(VelTerminal& t, ScreenView* view, bool withCursor) {
    const VelStatus status = readArea(t, {1, 1, t.rows, t.cols}, view);
    if (status != VEL_TRUE || !withCursor) return status;
    std::int32_t row = 0, col = 0;
    const VelStatus cursor = getCursor(t, &row, &col);
    view->cursorRow = row;
    view->cursorCol = col;
    return cursor;
}

}  // namespace vel::client

using namespace vel::client;

extern "C" {

VELNORYC_API VelStatus vel_set_screen(VelTerminal* t, int rows, int cols) {
    if (!t) return VEL_BAD_ARGUMENT;
    clearError(*t);
    if (rows < 1 || rows > kMaxScreenSide || cols < 1 || cols > kMaxScreenSide) {
        setError(*t, "a screen of %d x %d: rows and columns go from 1 to %d", rows, cols, kMaxScreenSide);
        return VEL_BAD_ARGUMENT;
    }
    if (!setScreenShape(*t, rows, cols)) {
        setError(*t, "no memory for a screen of %d x %d", rows, cols);
        return VEL_BAD_ARGUMENT;
    }
    return VEL_TRUE;
}

VELNORYC_API VelStatus vel_set_poll_interval(VelTerminal* t, int ms) {
    if (!t) return VEL_BAD_ARGUMENT;
    clearError(*t);
    if (ms < 1 || ms > 60000) {
        setError(*t, "a poll interval of %d ms: it goes from 1 to 60000", ms);
        return VEL_BAD_ARGUMENT;
    }
    t->pollMs = ms;
    return VEL_TRUE;
}

VELNORYC_API VelStatus vel_find_text(VelTerminal* t, const velchar_t* text, VelPosition* out,
                                     int capacity, int* count) {
    if (!t) return VEL_BAD_ARGUMENT;
    clearError(*t);
    if (const VelStatus s = checkOutput(*t, out, capacity, count, "count"); s != VEL_TRUE) return s;
    Text wanted;
    if (const VelStatus s = searchText(*t, text, &wanted); s != VEL_TRUE) return s;
    ScreenView view;
    if (const VelStatus s = readScreen(*t, &view, false); s != VEL_TRUE) return s;
    *count = findIn(view, wanted, [&](int row, int col) {
        if (*count < capacity) out[*count] = {row, col};
        ++*count;
    });
    return *count > 0 ? VEL_TRUE : VEL_FALSE;
}

VELNORYC_API VelStatus vel_wait_text(VelTerminal* t, const velchar_t* text, const VelArea* area,
                                     int timeout_ms, int until_gone) {
    if (!t) return VEL_BAD_ARGUMENT;
    clearError(*t);
    Text wanted;
    if (const VelStatus s = searchText(*t, text, &wanted); s != VEL_TRUE) return s;
    const VelArea where = area ? *area : VelArea{1, 1, t->rows, t->cols};
    if (timeout_ms < 0 || !within(*t, where)) {
        setError(*t, "a negative time-out or an area outside the %d x %d screen", t->rows, t->cols);
        return VEL_BAD_ARGUMENT;
    }
    const VelStatus status = poll(*t, timeout_ms, [&] {
        ScreenView view;
        if (const VelStatus s = readArea(*t, where, &view); s != VEL_TRUE) return s;
        const bool there = findIn(view, wanted, [](int, int) {}) > 0;
        return there != (until_gone != 0) ? VEL_TRUE : VEL_FALSE;
    });
    if (status == VEL_TIMED_OUT && t->error[0] == '\0')
        setError(*t, "the text %s %s within %d ms", until_gone ? "was still on" : "did not appear on",
                 t->peer, timeout_ms);
    return status;
}

VELNORYC_API VelStatus vel_wait_input(VelTerminal* t, int timeout_ms) {
    if (!t) return VEL_BAD_ARGUMENT;
    clearError(*t);
    if (timeout_ms < 0) {
        setError(*t, "a negative time-out");
        return VEL_BAD_ARGUMENT;
    }
    const VelStatus status = poll(*t, timeout_ms, [&] {
        std::uint8_t result = 0;
        return canInput(*t, &result);
    });
    if (status == VEL_TIMED_OUT && t->error[0] == '\0')
        setError(*t, "%s took no input within %d ms", t->peer, timeout_ms);
    return status;
}

}  // extern "C"
