// The operations of velterm: one command per operation of velnoryc, each
// checked before it runs so that a script is checked whole before its first
// line runs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "texts.h"

namespace velterm {

// The exit status of velterm and the outcome of each command.
enum class Status { True = 0, False = 1, Trouble = 2 };

struct Call;

struct Command {
    const char* name;
    const char* usage;    // the arguments, as in "ROW COL TEXT"
    const char* summary;  // one line
    const char* help;     // more lines; may be empty
    // One letter per argument: n a number, m milliseconds (0 to 60000),
    // t a text; those after a '|' may be left out.
    const char* kinds;
    const char* flag;  // an option the command takes before its arguments, or null
    // Runs the call; on False or Trouble sets `why` to a few words.
    Status (*run)(const Call& call, int port, std::FILE* out, std::string& why);
};

// Every command, in the order the help lists them.
const std::vector<Command>& commands();
const Command* findCommand(const std::string& name);

// A command with its arguments checked and converted.
struct Call {
    const Command* command = nullptr;
    std::vector<int> numbers;   // the n arguments, in order
    std::vector<VelString> texts;  // the t arguments, in order
    bool flag = false;
};

// Checks `args` (without the command name) against the command; false with a
// one-line message in `error` when they do not fit.
bool prepare(const Command& command, const std::vector<std::string>& args, Call& call, std::string& error);

// Runs a prepared call; output goes to `out`. On False or Trouble `why`
// says what happened, in a few words ("false", "no connection ...").
inline Status execute(const Call& call, int port, std::FILE* out, std::string& why) {
    return call.command->run(call, port, out, why);
}

}  // namespace velterm
