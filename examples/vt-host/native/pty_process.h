// A program on a pseudo-terminal of its own: its own session and process
// group, the terminal as its controlling terminal and its standard streams.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vt {

struct PtyProcess {
    pid_t pid = -1;      // also its process group and session
    int master = -1;     // non-blocking, close-on-exec: what the host reads and writes
    int slave = -1;      // kept open by the host to see what the program has not read yet
    int exited = -1;     // a pidfd: readable once the program has ended
};

// Starts argv[0] (looked up in PATH when it has no '/') with the rest as
// its arguments on a new rows x cols terminal, TERM set to term. False,
// with the reason in `error` ("nosuch: no such program in PATH"), when it
// cannot be started; nothing is left running then.
bool startOnPty(const std::vector<std::string>& argv, int rows, int cols, const char* term, PtyProcess& out,
                std::string& error);

// Closes what the host holds of it; the process itself is not touched.
void closePty(PtyProcess& p);

}  // namespace vt
