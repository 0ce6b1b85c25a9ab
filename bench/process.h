// The benchmark's child processes (the host JVM, the Java client, the
// floor's server), their resident memory, and a watchdog that bounds the
// whole run: the client library sets no time-outs, so a stalled server would
// otherwise hold the benchmark for ever.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace vel::bench {

using test::Child;
using test::readLine;
using test::readToEnd;
using test::writeLine;

// As test::spawnChild, with the child under the watchdog; standard error
// goes to `errorFile`.
Child spawnWatched(const std::vector<std::string>& argv, const char* outputFile, const char* errorFile);

// As test::finishChild, taking the child off the watchdog.
int finishWatched(Child& child, int timeoutMs);

// Registers a forked child with the watchdog, and takes it off once it has
// been waited for (so that its number, free again, is never killed).
void watchChild(pid_t pid);
void forgetChild(pid_t pid);

// VmRSS of a process in KiB, from /proc/<pid>/status; -1 when unreadable.
long residentKiB(pid_t pid);

// After `seconds`, kills every child and ends the benchmark with status 3.
void armWatchdog(unsigned seconds);

}  // namespace vel::bench
