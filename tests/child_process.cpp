#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace vel::bench {
namespace {

constexpr int kMaxChildren = 8;
volatile sig_atomic_t childCount = 0;
volatile pid_t children[kMaxChildren];

void onAlarm(int) {
    for (int i = 0; i < childCount; ++i)
        if (children[i] > 0) ::kill(children[i], SIGKILL);
    const char message[] = "velnory_bench: time limit reached, stopped\n";
    (void)!::write(2, message, sizeof message - 1);
    ::_exit(3);
}

using Clock = std::chrono::steady_clock;

// One read of at most `size` bytes before `deadline`: the count, 0 at the
// end, -1 on an error or when the deadline passes.
ssize_t readBefore(int fd, char* buffer, std::size_t size, Clock::time_point deadline) {
    for (;;) {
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

void watchChild(pid_t pid) {
    for (int i = 0; i < childCount; ++i) {
        if (children[i] == 0) {
            children[i] = pid;
            return;
        }
    }
    if (childCount < kMaxChildren) {
        children[childCount] = pid;
        childCount = childCount + 1;
    }
}

void forgetChild(pid_t pid) {
    for (int i = 0; i < childCount; ++i)
        if (children[i] == pid) children[i] = 0;
}

Child spawnChild(const std::vector<std::string>& argv, const char* outputFile, const char* errorFile) {
    Child child;
    int in[2], out[2] = {-1, -1};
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
    posix_spawn_file_actions_addopen(&actions, 2, errorFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (out[1] >= 0) ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        if (out[0] >= 0) ::close(out[0]);
        return child;
    }
    // A child that ends early must not kill us with SIGPIPE when we write to it.
    ::signal(SIGPIPE, SIG_IGN);
    watchChild(pid);
    child.pid = pid;
    child.input = in[1];
    child.output = out[0];
    return child;
}

bool readToEnd(int fd, std::string& text, int timeoutMs) {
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

int finishChild(Child& child, int timeoutMs) {
    if (child.input >= 0) ::close(child.input);
    if (child.output >= 0) ::close(child.output);
    child.input = child.output = -1;
    if (child.pid < 0) return -1;
    int status = 0;
    bool exited = false;
    for (int waited = 0;; waited += 10) {
        const pid_t r = ::waitpid(child.pid, &status, WNOHANG);
        if (r == child.pid) {
            exited = WIFEXITED(status);
            break;
        }
        if (r < 0) break;
        if (waited >= timeoutMs) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    forgetChild(child.pid);
    child.pid = -1;
    return exited ? WEXITSTATUS(status) : -1;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

void armWatchdog(unsigned seconds) {
    ::signal(SIGALRM, onAlarm);
    ::alarm(seconds);
}

}  // namespace vel::bench
