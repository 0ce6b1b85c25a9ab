/*
 * Runs a program with its standard input, and unless a file is given its output, on pipes, and
 * puts a time limit on each read and on the final wait. spawnChild fills a Child whose descriptors
 * the caller hands to writeLine, readLine and readToEnd; finishChild closes them and reaps the
 * process, so it comes last. Both readers go through readBefore with one fixed deadline, so
 * retries and many small reads do not stretch the limit.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace vel::test {
namespace {

using Clock = std::chrono::steady_clock;

// One read of at most `size` bytes before `deadline`: the count, 0 at the
// end, -1 on an error or when the deadline passes.
ssize_t readBefore(int fd, char* buffer, std::size_t size, Clock::time_point deadline) {
    for (;;) {
        // Worked out afresh on each pass, so an interrupted call does not restart the limit. Less
        // than a whole millisecond left counts as passed, and poll never gets a negative timeout,
        // which would wait without end.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return -1;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        const ssize_t got = ::read(fd, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

}  // namespace

Child spawnChild(const std::vector<std::string>& argv, const char* outputFile, const char* errorFile) {
    Child child;
    int in[2], out[2] = {-1, -1};
    // Close-on-exec keeps our ends out of the child; a child holding in[1] itself would never see
    // the end of its input. The dup2 copies on 0 and 1 do not carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0) return child;
    if (!outputFile && ::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (outputFile)
        posix_spawn_file_actions_addopen(&actions, 1, outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errorFile) posix_spawn_file_actions_addopen(&actions, 2, errorFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    // While we held this write end, reading out[0] would not reach its end even after the child
    // exits.
    if (out[1] >= 0) ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        if (out[0] >= 0) ::close(out[0]);
        return child;
    }
    child.pid = pid;
    child.input = in[1];
    child.output = out[0];
    return child;
}

bool readToEnd(int fd, std::string& text, int timeoutMs) {
    // One deadline covers the whole text, not each chunk. New bytes are appended to what `text`
    // already holds.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = readBefore(fd, buffer, sizeof buffer, deadline);
        if (got < 0) return false;
        if (got == 0) return true;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

bool readLine(int fd, std::string& line, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    line.clear();
    for (char c; readBefore(fd, &c, 1, deadline) == 1;) {
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

bool writeLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool awaitExit(pid_t pid, int timeoutMs, int* status) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Checked before the clock, so even a limit of 0 notices a child that has already ended.
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 || Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int finishChild(Child& child, int timeoutMs) {
    // Closing the input first lets a child that reads to its end finish by itself within the wait.
    if (child.input >= 0) ::close(child.input);
    if (child.output >= 0) ::close(child.output);
    child.input = child.output = -1;
    if (child.pid < 0) return -1;
    int status = 0;
    // A child ended by a signal is already reaped here with `exited` false; the next waitpid then
    // gives -1, not 0, so no kill goes to a pid that is no longer ours.
    const bool exited = awaitExit(child.pid, timeoutMs, &status) && WIFEXITED(status);
    // Still running (and so still ours to kill): ends now.
    if (!exited && ::waitpid(child.pid, &status, WNOHANG) == 0) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, &status, 0);
    }
    child.pid = -1;
    return exited ? WEXITSTATUS(status) : -1;
}

}  // namespace vel::test
