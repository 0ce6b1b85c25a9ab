// The benchmark's child processes (the host JVM, the Java client, the
// floor's server), their resident memory, and a watchdog that bounds the
// whole run: the client library sets no time-outs, so a stalled server would
// otherwise hold the benchmark for ever.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vel::bench {

struct Child {
    pid_t pid = -1;
    int input = -1;   // write end of the child's standard input
    int output = -1;  // read end of its standard output; -1 when it goes to a file
};

// Starts argv (argv[0] looked up on PATH) with its standard input on a pipe.
// Standard output goes to `outputFile`, or to a pipe when it is null;
// standard error goes to `errorFile`. pid -1 when it cannot be started.
Child spawnChild(const std::vector<std::string>& argv, const char* outputFile, const char* errorFile);

// Registers a forked child with the watchdog, and takes it off once it has
// been waited for (so that its number, free again, is never killed).
void watchChild(pid_t pid);
void forgetChild(pid_t pid);

// Reads `fd` to its end into `text`; false when that takes longer than
// `timeoutMs` or fails.
bool readToEnd(int fd, std::string& text, int timeoutMs);

// Reads one line (without its "\n") from `fd`, a byte at a time so that
// nothing after it is taken; false at the end, on an error, or when it takes
// longer than `timeoutMs`.
bool readLine(int fd, std::string& line, int timeoutMs);

// Writes `line` and a "\n" to `fd`; false when that fails.
bool writeLine(int fd, const std::string& line);

// Closes the child's pipes and waits at most `timeoutMs` for it to exit,
// then kills it. Its exit status, or -1 when it was killed or failed.
int finishChild(Child& child, int timeoutMs);

// VmRSS of a process in KiB, from /proc/<pid>/status; -1 when unreadable.
long residentKiB(pid_t pid);

// After `seconds`, kills every child and ends the benchmark with status 3.
void armWatchdog(unsigned seconds);

}  // namespace vel::bench
