// The screen as the helpers see it: read with getText over the terminal's
// shape (vel_set_screen), cut into rows whether the host puts "\n" between
// them or sends one run of rows x cols units; searched, polled and rendered
// on this side.
#pragma once

#include <algorithm>
#include <string>

#include "commands.h"
#include "terminal.h"

namespace vel::client {


// Reads the area (which must lie within the shape; see withinScreen) with
// one getText into the terminal's screen buffer and cuts it into rows. The
// rows stay valid until the next call on `t`. VEL_TRUE, or the failed
// exchange's status (t.error set); no allocation. A read of the whole
// screen is noted as the last screen read (t.screen.last).
VelStatus readArea(VelTerminal& t, const VelArea& area, ScreenView* view);

// readArea of the whole screen and, with `withCursor`, the cursor (one
// getCursor after it).
VelStatus readScreen(VelTerminal& t, ScreenView* view, bool withCursor);
// readScreen with the cursor, for the trace alone: the screen is not noted
// as the last one read, so a vel_wait_change after an action still compares
// with the screen from before it.
VelStatus readScreenForTrace(VelTerminal& t, ScreenView* view);

// Whether the area lies within the screen's shape, and whether it is all of it.
bool withinScreen(const ScreenState& s, const VelArea& area);
bool wholeScreen(const ScreenState& s, const VelArea& area);

// Notes `n` units of a getText of `at` as the last screen read when `at` is
// the whole screen, its rows cut into s.row: their number; -1 (and nothing
// done) otherwise.
int noteText(ScreenState& s, FourInts at, const char16_t* text, std::size_t n);

// Records `n` units that a plain read (get_text, read_text, GetTeText) of
// `at` gave as a screen of the trace, when `t` traces and `at` lies within
// the shape: true when the trace's screen now holds the text whole (rows
// joined by "\n", or one run of at most rows x cols units), so that the
// call's line need not repeat it. `rowsCut`: what noteText gave for the same
// text just before (its rows are not cut again), or -1.
bool traceRead(VelTerminal& t, FourInts at, const char16_t* text, std::size_t n, int rowsCut = -1);

// The view's rows x cols units, each row padded with spaces, into `grid`.
void padRows(const ScreenView& view, char16_t* grid);

// A text to look for: not null, not empty; VEL_BAD_ARGUMENT with t.error
// set otherwise. Any length: it is never sent.
VelStatus searchText(VelTerminal& t, const velchar_t* s, Text* text);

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

// Whether `text` starts somewhere within one row of the view.
inline bool contains(const ScreenView& view, Text text) {
    const auto m = static_cast<int>(std::min<std::size_t>(text.length, 0x7FFFFFFF));
    for (int r = 0; r < view.rowCount; ++r) {
        const ScreenRow& row = view.row[r];
        for (int c = 0; c + m <= row.length; ++c)
            if (row.units[c] == text.units[0] && std::equal(text.units, text.units + m, row.units + c)) return true;
    }
    return false;
}

// Reads the screen and the cursor into t.screenResult (as readScreen: the
// screen noted as the last one read) and points `*screen` at it: VEL_TRUE,
// a failed read's status, or VEL_NO_MEMORY (t.error set either way). On
// failure the result is the empty screen.
VelStatus readScreenResult(VelTerminal& t, const VelScreen** screen);

// The screen's identity: 64 bits of FNV-1a over its shape, cursor and rows.
std::uint64_t screenId(const VelScreen& screen);

// The empty screen: 0 x 0, no rows, id 0.
const VelScreen& emptyScreen();

// Appends `screen`'s rendering in `format` (one of VelFormat) to `out`;
// false for an unknown format. Throws std::bad_alloc.
bool renderResult(const VelScreen& screen, int format, std::string& out);

// Reads the screen and the cursor and appends its rendering in `format`
// (one of VelFormat) to `out`: VEL_TRUE, a failed read's status, or
// VEL_NO_MEMORY when memory runs out (t.error set either way).
VelStatus renderScreen(VelTerminal& t, VelFormat format, std::string& out);

}  // namespace vel::client
