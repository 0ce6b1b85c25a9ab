// What the runners of velterm's commands share: a call's outcome and reply
// time-out, the shape it reads, the screen as a string. Each runner lives in
// the file of its group and is named by the command table (help.cpp); a new
// command is a runner in a file of its own, its line below and its entry in
// the table.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "commands.h"
#include "recording.h"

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
// field_commands.cpp
Runner runFill, runField, runOn, runDiscoverFields;
// record.cpp
Runner runRecord;
// mcp.cpp
Runner runMcp;
// check_host.cpp
Runner runCheckHost;

// The outcome of one call on the terminal by its status: on any but True
// `why` gets one line, the terminal's own words for a failure (which name
// what was tried, where, and why).
Status outcome(VelStatus status, const Session& s, std::string& why);

// The shape a call reads: its own --rows and --cols, else the session's.
struct Shape {
    int rows, cols;
};

Shape shapeOf(const Call& c, const Session& s);
void useShape(Session& s, Shape shape);

// vel_read_snapshot into a string.
VelStatus readSnapshot(VelTerminal* t, VelFormat format, std::string& out);

// Writes all of `bytes` to `out` (standard output) and flushes it: True, or
// Trouble with the system's reason in `why`.
Status emit(std::FILE* out, std::string_view bytes, std::string& why);

// Writes `text` to the file `path`, whole: false with "cannot write PATH:
// REASON" in `error`.
bool writeFile(const std::string& path, std::string_view text, std::string& error);

// For the commands that run until Ctrl-C (watch, trace follow): from
// catchInterrupt() on, Ctrl-C sets interrupted(), and the command ends
// with status 0 at its next look, as a person ending it expects.
void catchInterrupt();
bool interrupted();

// Writes `text` to a new file `path`, its owner's alone (0600 on POSIX),
// never over a file or a link that is there already: false with "cannot
// write PATH: REASON" in `error`.
bool writeNewFile(const std::string& path, std::string_view text, std::string& error);

// Writes the screen models a recording names fields by into the folder
// "screens" beside `script`, keeping one that is there as it is (it may have
// been edited): what was written or kept, as ", FILE, kept FILE as it was",
// or "; no screen models: why"; empty when there are none.
std::string writeModels(const std::vector<Recording::Model>& models, const std::string& script);

// Reads the whole file `path` into `text`: false with "cannot read PATH:
// REASON" in `error`.
bool readFile(const std::string& path, std::string& text, std::string& error);

// The host's text as it goes to `out`: its controls made visible when `out`
// is a terminal, unless `raw` (--raw) keeps the bytes.
std::string shownText(std::string text, std::FILE* out, bool raw);

}  // namespace velterm
