// Child processes of a test or of the benchmark: started with pipes, read
// and written with bounded waits, and always waited for in the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vel::test {

struct Child {
    pid_t pid = -1;
    int input = -1;   // write end of the child's standard input
    int output = -1;  // read end of its standard output; -1 when it goes to a file
};

// Starts argv (argv[0] looked up on PATH) with its standard input on a pipe.
// Standard output goes to `outputFile`, or to a pipe when it is null;
// standard error goes to `errorFile`, or stays ours when it is null. pid -1
// when it cannot be started.
Child spawnChild(const std::vector<std::string>& argv, const char* outputFile = nullptr,
                 const char* errorFile = nullptr);

// Reads `fd` to its end into `text`; false when that takes longer than
// `timeoutMs` or fails.
bool readToEnd(int fd, std::string& text, int timeoutMs);

// Reads one line (without its "\n") from `fd`, a byte at a time so that
// nothing after it is taken; false at the end, on an error, or when it takes
// longer than `timeoutMs`.
bool readLine(int fd, std::string& line, int timeoutMs);

// Writes `line` and a "\n" to `fd`; false when that fails.
bool writeLine(int fd, const std::string& line);

// Whether `pid` ends within `timeoutMs`; its wait status in `status`.
bool awaitExit(pid_t pid, int timeoutMs, int* status);

// Closes the child's pipes and waits at most `timeoutMs` for it to exit,
// then kills it. Its exit status, or -1 when it was killed or failed.
int finishChild(Child& child, int timeoutMs);

}  // namespace vel::test
