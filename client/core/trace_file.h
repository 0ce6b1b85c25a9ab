// A trace file read back (JSON lines as trace.cpp writes them): its calls
// as steps, each with the screen as it stood when the call ended, for the
// viewer page and the live view (trace_view.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vel::client {

// A screen as the trace's screen lines left it.
struct TracedScreen {
    int rows = 0, cols = 0;
    std::vector<std::u16string> lines;
    int cursorRow = 0, cursorCol = 0;
    bool cursorRead = false;  // with the latest screen read: a cursor of an earlier one is not drawn on it
    int previous = -1;        // the screen its changes are marked against, or -1
};

struct TracedStep {
    double t = 0, duration = 0;
    std::string call, args, status, result, error;  // args and result as one line of text
    bool failed = false;
    int screen = -1;  // index into the screens, -1 before any screen was read
};

// A line of the trace as the step list shows it: a call (its step), or a
// note (a start, an end, a line cut short).
struct TraceEntry {
    enum Kind { Start, Call, End, CutShort } kind;
    std::string text;  // all but Call
    int step = -1;     // Call
};

struct TraceFile {
    std::vector<TracedStep> steps;
    std::vector<TraceEntry> entries;
    std::vector<std::string> cutShort;  // the notes of the lines cut short
    std::vector<TracedScreen> screens;  // each one differs from the one before it
    int latest = -1;     // the latest screen read, -1 for none
    bool ended = false;  // whether the last session's closing line has come
};

// Reads the whole file at `path` into `text`; false with `error` saying why.
bool readTraceFile(const char* path, std::string& text, std::string& error);

// Reads the trace `text` into `trace`. A last line without its line end (a
// trace still being written) is left out; a line torn by a write that
// failed (a full disk) is passed over with a note, so what was written
// before and after it still shows. False, with `error` saying which line
// and why, when the first line is not JSON or no start line comes before
// the events.
bool parseTrace(std::string_view text, TraceFile& trace, std::string& error);

}  // namespace vel::client
