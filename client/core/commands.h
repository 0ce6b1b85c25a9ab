// The ten commands on a terminal, as the vel_* functions and the twelve both
// use them: encode the request, make one exchange, decode the reply. They
// check nothing about their arguments (texts of any length go as they are);
// the vel_* functions (velnory_api.cpp) do that first.
//
// Each gives the status of the exchange and the reply's raw values; values
// that did not arrive read as zero. The result-byte commands answer
// VEL_TRUE or VEL_FALSE by the byte when the exchange went well.
#pragma once

#include "terminal.h"
#include "wire.h"

namespace vel::client {

using wire::FourInts;

// An area's corners as a request's four integers.
inline FourInts cornersOf(const VelArea& a) { return {a.row1, a.col1, a.row2, a.col2}; }

// The text's first min(units, capacity) units go to `out`; `*units` gets the
// reply's whole length in units (0 unless VEL_TRUE). `out` may be null when
// `capacity` is 0.
VelStatus getText(VelTerminal& t, FourInts at, char16_t* out, std::size_t capacity, std::size_t* units);
// getText into t.results.text, grown to the whole text: `*units` gets its length
// (0 unless VEL_TRUE), and a NUL follows. VEL_NO_MEMORY when it cannot grow.
VelStatus readText(VelTerminal& t, FourInts at, std::size_t* units);
// getText without copying a text that came whole: `*text` points at it in
// the terminal's read buffer (valid until the next exchange), else at
// `spare`, which gets the first min(units, capacity) units as `out` above.
// Either way at least that many units stand there.
VelStatus getTextInPlace(VelTerminal& t, FourInts at, char16_t* spare, std::size_t capacity,
                         const char16_t** text, std::size_t* units);
VelStatus getCursor(VelTerminal& t, std::int32_t* first, std::int32_t* second);
// Queues a getText of the whole screen and a getCursor to go right behind
// the next request (see Exchange), as readScreen with the cursor asks them.
void queueScreenReads(VelTerminal& t);
VelStatus checkCursor(VelTerminal& t, FourInts at, std::uint8_t* result);
VelStatus canInput(VelTerminal& t, std::uint8_t* result);
VelStatus inputText(VelTerminal& t, FourInts at, Text text, std::int32_t flag, std::uint8_t* result);
VelStatus pressKeys(VelTerminal& t, Text keys, std::uint8_t* result);
VelStatus checkTextEx(VelTerminal& t, FourInts at, Text text, std::uint8_t* result);
VelStatus checkText(VelTerminal& t, Text text, std::uint8_t* result);
VelStatus setTimeOut(VelTerminal& t, std::int32_t value, std::uint8_t* result);
VelStatus resetTerm(VelTerminal& t, Text text, std::int32_t value, std::uint8_t* result);

}  // namespace vel::client
