// The trace of a terminal: every call on it and every screen it read, as
// JSON lines appended to a file (the format is in docs/trace.md). A call
// is recorded by a TracedCall around it, which costs one pointer test when
// the terminal does not trace; screens are recorded where they are read.
#pragma once

#include <cstdint>
#include <string>

#include "terminal.h"

namespace vel::client {

struct Trace;

// Starts tracing `t` to `path` (appended; a trace it had is ended first).
// VEL_TRUE, or VEL_BAD_ARGUMENT with t.error saying why the file would not
// open; VEL_NO_MEMORY when memory runs out.
VelStatus startTrace(VelTerminal& t, const char* path);
// Writes the closing line and closes the file: VEL_TRUE, or, when the trace
// stopped early (a write failed), VEL_BAD_ARGUMENT with t.error saying why.
// VEL_TRUE when `t` does not trace.
VelStatus endTrace(VelTerminal& t);
// VEL_TRUE while `t` traces, VEL_FALSE when it does not, VEL_BAD_ARGUMENT
// with t.error saying why when its trace stopped (a write failed) or
// VELNORY_TRACE's could not begin.
VelStatus traceStatus(VelTerminal& t);
// Writes a note line with `utf8`: VEL_TRUE (also when `t` does not trace),
// VEL_NO_MEMORY when memory runs out.
VelStatus traceNote(VelTerminal& t, const char* utf8);
// With VELNORY_TRACE=DIR set, traces `t` to DIR/velnory-PID-N.jsonl (N
// counts the process's terminals from 1), made at the terminal's first call
// (a terminal that makes none leaves no file). A folder or file refused leaves
// `t` untraced, the calls answering as they would without it: one line on
// standard error says so, and traceStatus tells why.
void traceFromEnvironment(VelTerminal& t);

// Writes the viewer page of the trace file `trace` to `html`: VEL_TRUE, or
// VEL_BAD_ARGUMENT with errorWithoutTerminal() saying why.
VelStatus traceToHtml(const char* trace, const char* html);

// The live view of the trace file `trace` (trace_view.h) into `out`:
// VEL_TRUE when the trace has ended, VEL_FALSE while it goes on,
// VEL_BAD_ARGUMENT with errorWithoutTerminal() saying why.
VelStatus traceTail(const char* trace, int steps, std::string& out);

// Why the latest call without a terminal (vel_trace_to_html) failed on
// this thread, for vel_error(NULL); null when it did not.
const char* errorWithoutTerminal();
// Sets that reason; gives `status` back.
VelStatus failWithoutTerminal(VelStatus status, const std::string& why);

// Records a screen the terminal read (`area` the part read, `withCursor`
// whether the cursor came with it) when it differs from the last one
// written. Nothing when `t` does not trace.
inline void traceScreen(VelTerminal& t, const ScreenView& view, const VelArea& area, bool withCursor);

// One call's line. Made first thing in a call; the arguments are added
// while it is on, then finish() writes the line with the status, the
// duration and, on failure, vel_error's text. Inert when the terminal does
// not trace, and inside another traced call on the same terminal (the
// calls a call makes are its own business).
class TracedCall {
public:
    TracedCall(VelTerminal* t, const char* name) {
        if (t && t->trace) begin(*t, name);
    }
    ~TracedCall();
    TracedCall(const TracedCall&) = delete;
    TracedCall& operator=(const TracedCall&) = delete;

    explicit operator bool() const { return trace_ != nullptr; }

    // Arguments, in the order given.
    void number(const char* key, long long value);
    void text(const char* key, const velchar_t* text);
    // A text that goes to the host as typing: its length only while the
    // terminal's trace mask is on.
    void typed(const char* key, const velchar_t* text);
    void texts(const char* key, const velchar_t* const* texts, int count);
    // A UTF-8 text (a field's or a screen's name), or a list of them.
    void utf8(const char* key, const char* text);
    void utf8s(const char* key, const char* const* texts, int count);
    void area(const char* key, const VelArea* area);
    // What the call answered besides its status ("result": {...}).
    void result(const char* key, long long value);
    void resultText(const char* key, const char16_t* units, std::size_t length);
    void resultTrue(const char* key);

    // Writes the line; gives `status` back.
    VelStatus finish(VelStatus status);

private:
    void begin(VelTerminal& t, const char* name);

    VelTerminal* t_ = nullptr;
    Trace* trace_ = nullptr;
};

// Whether the trace holds the screen now (written, or the same as the last
// one written); false when masked, stopped or out of memory.
bool writeScreen(VelTerminal& t, const ScreenView& view, const VelArea& area, bool withCursor);

inline void traceScreen(VelTerminal& t, const ScreenView& view, const VelArea& area, bool withCursor) {
    if (t.trace) writeScreen(t, view, area, withCursor);
}

}  // namespace vel::client
