// What the runners of velterm's commands share: a call's outcome and reply
// time-out, the shape it reads, the screen as a string. Each runner lives in
// the file of its group and is named by the command table (help.cpp); a new
// command is a runner in a file of its own, its line below and its entry in
// the table.
#pragma once

#include <cstdio>
#include <string>

#include "commands.h"

namespace velterm {

// What every command's run is.
using Runner = Status(const Call& call, Session& session, std::FILE* out, std::string& why);

// screen_commands.cpp
Runner runText, runScreen, runFind, runWatch, runCursor;
// wait_commands.cpp
Runner runWait, runWaitInput;
// host_commands.cpp
Runner runCheckCursor, runCanInput, runInput, runKeys, runCheckText, runCheckTextIn, runTimeout, runResetTerm,
    runSleep;
// trace_commands.cpp
Runner runTrace;
// mcp.cpp
Runner runMcp;

// The outcome of one call on the terminal; `replyMs` is the reply time-out
// it ran with. On any outcome but True sets `why` to one line.
Status outcome(VelStatus status, const Session& s, int replyMs, std::string& why);

// The address and port tried, as the terminal's error names them.
std::string where(const Session& s);

// A time-out of a wait comes with the connection still open; one of a
// reply that never came closed it and says so.
bool replyTimedOut(const Session& s);

// The reply time-out a call runs with: the session's, plus the host's own
// time-out for a command the host may wait in.
int replyTimeout(const Call& c, const Session& s);

// The shape a call reads: its own --rows and --cols, else the session's.
struct Shape {
    int rows, cols;
};

Shape shapeOf(const Call& c, const Session& s);
void useShape(const Session& s, Shape shape);

// vel_snapshot into a string that grows to the rendering's size (the screen
// may change between two looks: a few tries).
VelStatus snapshot(VelTerminal* t, VelFormat format, std::string& out);

// Whether `f` is a terminal.
bool onTerminal(std::FILE* f);
// The width of the terminal `f` is, in columns; 0 when it cannot be told.
int terminalColumns(std::FILE* f);

}  // namespace velterm
