// The terminal: its connection (connection.h), the screen the helpers read
// and keep, the results it owns for its callers, and its last error.
// Everything on the client side (the vel_* functions, the twelve, the Java
// natives) goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "connection.h"
#include "velnory.h"

namespace vel::client {

struct Trace;
struct ScreenModels;

inline constexpr std::int32_t kDefaultPort = VEL_DEFAULT_PORT;
inline constexpr int kMaxScreenSide = 1000;

// A host's text as it goes on the wire: units before the first NUL.
struct Text {
    const char16_t* units = nullptr;
    std::size_t length = 0;
};

// One row of a screen as read: its units and their count, which may be less
// than the shape's columns.
struct ScreenRow {
    const char16_t* units;
    int length;
};

// A screen or a part of one as read (screen.h reads them; trace.h records them).
struct ScreenView {
    int rows, cols;         // the shape it was read with
    int rowCount;           // the rows that came, at most `rows`; each at most `cols` units
    const ScreenRow* row;   // row[0] is screen row 1; owned by the terminal
    int cursorRow, cursorCol;  // the host's two integers (-1, -1: none); 0, 0 if not asked
};

// The helpers' screen: its shape, the text of the latest read (room for
// rows x cols units and a line end per row) and its rows, all in one block.
struct ScreenState {
    int rows, cols;
    char16_t* text;
    std::size_t capacity;  // units
    ScreenRow* row;
    // Screens of rows x cols units, each row padded with spaces: `grid` for
    // the look at hand, `last` the last screen read whole (when `lastRead`),
    // `baseline` what a wait compares its looks with.
    char16_t* grid;
    char16_t* last;
    char16_t* baseline;
    bool lastRead;
    void* block;               // where all of the above lie
    std::size_t rowRoom, cellRoom;  // rows and cells the block holds
};

// Reallocates the screen's buffers for rows x cols (1 to kMaxScreenSide
// each); false when memory runs out, the old shape kept.
bool setScreenShape(ScreenState& s, int rows, int cols);
void freeScreenState(ScreenState& s);

// What the terminal hands its callers and keeps until their next call of
// the same kind.
struct Results {
    // vel_read_text's: NUL-terminated, growing as texts do; null before the first.
    char16_t* text;
    std::size_t textCapacity;  // units, the NUL included
    // vel_read_snapshot's.
    std::string rendering;
    // vel_read_screen's: each row's units and a NUL after them, the rows'
    // pointers, and the VelScreen over them.
    std::vector<char16_t> screenCells;
    std::vector<const velchar_t*> screenRows;
    VelScreen screen;
};

// Room for `units` units and a NUL in r.text; false when memory runs out
// (the old room kept).
bool reserveText(Results& r, std::size_t units);

}  // namespace vel::client

struct VelTerminal {
    vel::client::Connection connection;
    vel::client::ScreenState screen;
    vel::client::Results results;

    int pollMs;  // how often a wait looks
    // The host's time-out when its checkTextEx waits for the text and
    // answers once it appears (vel_set_host_waits); 0: text waits look.
    int hostWaitMs;

    vel::client::ErrorLine error;

    // The trace being written (null: none) and whether typed texts show in
    // it as their length only (trace.h).
    vel::client::Trace* trace;
    bool traceMask;

    // The screen models loaded (screen_models.h); null until the first.
    vel::client::ScreenModels* models;
};

namespace vel::client {

// Makes a terminal for `host` (null or empty: the local address rule) and
// `port`, unconnected, with its connection's buffer and a 24 x 80 screen's;
// null when memory runs out. Freed by destroyTerminal.
VelTerminal* createTerminal(const char* host, std::int32_t port);
void destroyTerminal(VelTerminal* t);

// Sets t.error, printf-style; clearError empties it.
void setError(VelTerminal& t, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
inline void clearError(VelTerminal& t) { t.error[0] = '\0'; }

// The check of an output buffer of `capacity` elements and the pointer that
// gets its size (`sizeName`: "length", "count"): VEL_TRUE with *size set to
// 0, or VEL_BAD_ARGUMENT with t.error saying which is wrong.
VelStatus checkOutput(VelTerminal& t, const void* out, int capacity, int* size, const char* sizeName);

}  // namespace vel::client
