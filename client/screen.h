// The screen as the helpers see it: read with getText over the terminal's
// shape (vel_set_screen), cut into rows whether the host puts "\n" between
// them or sends one run of rows x cols units.
#pragma once

#include "terminal.h"

namespace vel::client {

struct ScreenView {
    int rows, cols;         // the shape it was read with
    int rowCount;           // the rows that came, at most `rows`; each at most `cols` units
    const ScreenRow* row;   // row[0] is screen row 1; owned by the terminal
    int cursorRow, cursorCol;  // the host's two integers (-1, -1: none); 0, 0 if not asked
};

// Reads the whole screen (one getText of 1, 1, rows, cols) and, with
// `withCursor`, the cursor (one getCursor after it). The rows point into the
// terminal's screen buffer: they stay valid until the next call on `t`.
// VEL_TRUE, or the failed exchange's status (t.error set); no allocation.
VelStatus readScreen(VelTerminal& t, ScreenView* view, bool withCursor);

}  // namespace vel::client
