// The commands of velterm over the terminal interface (velnory.h), each
// checked before it runs so that a script is checked whole before its first
// line runs. The table is help.cpp's; checking a call is call.cpp's, running
// it run.cpp's, and each runner lives with its group (run.h).
#pragma once

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "platform.h"
#include "texts.h"
#include "velnory.h"

namespace velterm {

// The exit status of velterm and the outcome of each command.
enum class Status { True = 0, False = 1, Trouble = 2, TimedOut = 3 };

// What the commands of one run share: the terminal and the settings.
struct Session {
    VelTerminal* terminal = nullptr;
    int port = 0;
    int replyTimeoutMs = VEL_DEFAULT_REPLY_MS;
    int hostTimeoutMs = -1;  // the host's time-out, once this run has set it
    int rows = 24, cols = 80;    // the screen's shape unless a command says otherwise
    std::string trace;           // --trace FILE; empty: none
    std::string screens;         // --screens DIR: the screen models; empty: none
    // What the terminal was last given, so that each setting is passed (and
    // traced) only when it changes.
    int appliedReplyMs = -1;
    int appliedRows = 0, appliedCols = 0;
};

struct Call;

struct Command {
    const char* name;
    const char* usage;    // the options and arguments, as in "[--clear] ROW COL TEXT"
    const char* summary;  // one line
    const char* help;     // more lines; may be empty
    // One letter per argument: n a number, s a screen size (1 to 1000), m
    // milliseconds (0 to 60000), t a text, T a text that is not empty, f a
    // field's NAME=VALUE (VALUE @env:VAR: the variable's value, a secret);
    // those after a '|' may be left out, those after a '&' all or none.
    const char* kinds;
    const char* options;  // the options it takes before its arguments, blank-separated
    // Runs the call; on any other outcome than True sets `why` to one line.
    Status (*run)(const Call& call, Session& session, std::FILE* out, std::string& why);
    bool inScripts = true;
    bool hostWaits = false;  // the host may wait up to its time-out before it answers
};

// Every command, in the order the help lists them.
const std::vector<Command>& commands();
const Command* findCommand(const std::string& name);

// A command with its options and arguments checked and converted.
struct Call {
    const Command* command = nullptr;
    std::vector<int> numbers;      // the n, s and m arguments, in order
    std::vector<VelString> texts;  // the t, T and f (its value) arguments, in order
    std::vector<std::string> fieldNames;  // the f arguments' names, in order
    std::vector<std::string> words;  // the arguments as given, for messages
    bool clear = false;            // --clear
    bool gone = false;             // --gone
    bool fromEnv = false;          // --env: the text argument names an environment variable
    bool raw = false;              // --raw: the host's controls go to a terminal as they are
    bool write = false;            // --write: check-host may change the screen
    bool any = false;              // --any: one or more texts
    bool regex = false;            // --regex: the text is a pattern, in `pattern`
    std::wregex pattern;
    int settledMs = -1;            // --settled MS
    bool inArea = false;           // --in R1 C1 R2 C2
    VelArea area{};
    int timeoutMs = 10000;         // --timeout
    bool timeoutGiven = false;     // whether --timeout came
    int intervalMs = 250;          // --interval
    int rows = 0, cols = 0;        // --rows, --cols; 0: the session's
    VelFormat format = VEL_FORMAT_TEXT;  // --format
    std::string output;            // --output; empty: standard output
    int port = 0;                  // --port after the command; 0: the session's
    std::string address;           // --address; empty: this computer's
    std::string trace;             // --trace FILE
    std::string screens;           // --screens DIR after the command
    std::string key;               // --key KEYS (fields)
    std::string name;              // --name NAME (fields)
    std::string policy;            // --policy FILE (mcp)
    std::string exportDir;         // --export-dir DIR (mcp); empty: the current directory
    int replyMs = -1;              // --reply-timeout after the command; -1: the library's
};

// Checks `args` (without the command name) against the command; false with a
// one-line message in `error` when they do not fit.
bool prepare(const Command& command, const std::vector<std::string>& args, Call& call, std::string& error);

// Runs a prepared call; output goes to `out`. On any outcome but True `why`
// says what happened in one line ("false", "no connection to ...").
Status execute(const Call& call, Session& session, std::FILE* out, std::string& why);

// The way a number option or argument is checked, shared with the options of
// velterm itself: false with a message when `text` is not a number in
// [least, most].
bool parseNumber(const std::string& text, int least, int most, const char* what, int& value, std::string& error);

// An argument as an error line quotes it: at most its first 60 characters.
std::string shortened(const std::string& argument);

// The line for a text longer than the host serves.
std::string tooLongMessage();

// The system's words for an errno value, as the rest of a line says them.
std::string errnoReason(int error);

}  // namespace velterm
