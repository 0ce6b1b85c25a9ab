/*
 * Keeps a table of child pids that the alarm handler walks, so that a run past its limit kills its
 * children before it exits. A child enters the table right after it is spawned and leaves it once
 * waited for; pid 0 marks a free slot. Memory figures are read from /proc.
 */
#include "process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace vel::bench {
namespace {

constexpr int kMaxChildren = 8;
volatile sig_atomic_t childCount = 0;
volatile pid_t children[kMaxChildren];

// Runs as a signal handler, so it keeps to kill, write and _exit, which are async-signal-safe;
// printf is not.
void onAlarm(int) {
    for (int i = 0; i < childCount; ++i)
        if (children[i] > 0) ::kill(children[i], SIGKILL);
    const char message[] = "velnory_bench: time limit reached, stopped\n";
    (void)!::write(2, message, sizeof message - 1);
    ::_exit(3);
}

}  // namespace

void watchChild(pid_t pid) {
    for (int i = 0; i < childCount; ++i) {
        if (children[i] == 0) {
            children[i] = pid;
            return;
        }
    }
    if (childCount < kMaxChildren) {
        // Stored before the count grows, so an alarm between the two lines never meets a counted
        // but unfilled slot.
        children[childCount] = pid;
        childCount = childCount + 1;
    }
}

void forgetChild(pid_t pid) {
    for (int i = 0; i < childCount; ++i)
        if (children[i] == pid) children[i] = 0;
}

Child spawnWatched(const std::vector<std::string>& argv, const char* outputFile, const char* errorFile) {
    const Child child = test::spawnChild(argv, outputFile, errorFile);
    if (child.pid < 0) return child;
    // A child that ends early must not kill us with SIGPIPE when we write to it.
    ::signal(SIGPIPE, SIG_IGN);
    watchChild(child.pid);
    return child;
}

int finishWatched(Child& child, int timeoutMs) {
    const pid_t pid = child.pid;
    const int status = test::finishChild(child, timeoutMs);
    forgetChild(pid);
    return status;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // strtol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

void armWatchdog(unsigned seconds) {
    ::signal(SIGALRM, onAlarm);
    ::alarm(seconds);
}

}  // namespace vel::bench
