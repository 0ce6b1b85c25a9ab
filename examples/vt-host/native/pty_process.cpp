/*
 * Finds a program, opens a pseudo-terminal for it and spawns it there in a new session. startOnPty
 * resolves the path first, so an unknown name fails before a descriptor is opened. It then opens
 * the master and the slave, sets size and modes, spawns, and last gets a pidfd for the child.
 * Descriptors are stored in the caller's PtyProcess as soon as they exist, so closePty can release
 * whatever a failed step leaves open.
 */
#include "pty_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vt {
namespace {

std::string reason(int err) { return std::strerror(err); }

// The file exec would run for `name`: itself when it names a path, else the
// first executable of that name in PATH. Empty, with the reason, when none.
std::string findProgram(const std::string& name, std::string& error) {
    // stat follows symbolic links, so a link to a program counts. The regular-file test is needed
    // because a directory can pass X_OK too.
    auto runnable = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) {
        error = "no program named";
        return {};
    }
    if (name.find('/') != std::string::npos) {
        if (runnable(name)) return name;
        // When access fails, errno is the one it has just set, for example for a missing file.
        error = name + ": " + (access(name.c_str(), F_OK) == 0 ? "not an executable file" : reason(errno));
        return {};
    }
    const char* path = getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    // The bound is <=, not <, so that an empty last entry is seen. An empty entry means the
    // current directory: "/bin:" tries "/bin/name", then "./name" with start at 5, the string's
    // size.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (runnable(candidate)) return candidate;
        start = end + 1;
    }
    error = name + ": no such program in PATH";
    return {};
}

// This process's environment with TERM set; LINES and COLUMNS would
// override the terminal's size, so they go.
std::vector<std::string> programEnvironment(const char* term) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        // The '=' is part of the comparison, so a variable such as TERMINFO is kept.
        if (!std::strncmp(*e, "TERM=", 5) || !std::strncmp(*e, "LINES=", 6) || !std::strncmp(*e, "COLUMNS=", 8))
            continue;
        env.emplace_back(*e);
    }
    env.push_back(std::string("TERM=") + term);
    return env;
}

// The result borrows the strings' buffers and ends with the null that exec's argument lists need.
// The strings must outlive it and stay unchanged while it is in use.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

// Setting each descriptor to -1 makes a second call harmless; otherwise it could close a number
// that has since been reused.
void closePty(PtyProcess& p) {
    for (int* fd : {&p.master, &p.slave, &p.exited}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

bool startOnPty(const std::vector<std::string>& argv, int rows, int cols, const char* term, PtyProcess& out,
                std::string& error) {
    out = PtyProcess{};
    if (argv.empty()) {
        error = "no program named";
        return false;
    }
    std::string program = findProgram(argv[0], error);
    if (program.empty()) return false;

    auto fail = [&](const char* what, int err) {
        error = std::string(what) + ": " + reason(err);
        closePty(out);
        return false;
    };
    // O_NOCTTY keeps the terminal from becoming the host's own controlling terminal.
    out.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (out.master < 0) return fail("posix_openpt", errno);
    char name[128];
    if (grantpt(out.master) || unlockpt(out.master) || ptsname_r(out.master, name, sizeof name))
        return fail("the pseudo-terminal", errno);
    // VtTerminal::feed reads until nothing is left while it holds a lock. A blocking master would
    // leave it stuck there.
    if (fcntl(out.master, F_SETFL, fcntl(out.master, F_GETFL) | O_NONBLOCK) < 0) return fail("fcntl", errno);
    // Because the host holds this end too, the master sees no hang-up when the program exits. The
    // pidfd has to report the end instead.
    out.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (out.slave < 0) return fail(name, errno);
    struct winsize size{};
    // Size and modes are set before the spawn, so the program finds them in place when it first
    // looks.
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    if (ioctl(out.slave, TIOCSWINSZ, &size) < 0) return fail("TIOCSWINSZ", errno);
    struct termios modes;
    if (tcgetattr(out.slave, &modes) == 0) {
        modes.c_iflag |= IUTF8;  // erasing a character erases all its bytes
        tcsetattr(out.slave, TCSANOW, &modes);
    }

    // posix_spawn, not fork: no copy of the JVM, and an exec that fails is
    // reported here. A session of its own; the terminal, opened by name
    // after setsid, becomes its controlling terminal. Signals as new.
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t files;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&files);
    // The signal mask and ignored signals pass through exec, so without these sets the program
    // would inherit those of the calling thread and process.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The actions run in this order in the child: the terminal becomes descriptor 0, is copied to
    // 1 and 2, and then everything from 3 up is closed, including descriptors not marked
    // close-on-exec.
    posix_spawn_file_actions_addopen(&files, 0, name, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&files, 0, 1);
    posix_spawn_file_actions_adddup2(&files, 0, 2);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    // args and env own the text that argp and envp point to, so they must live until posix_spawn
    // returns.
    std::vector<std::string> args(argv), env = programEnvironment(term);
    std::vector<char*> argp = pointers(args), envp = pointers(env);
    pid_t pid = -1;
    // posix_spawn returns the error number itself. The program gets argv[0] as the caller wrote
    // it, not the path found.
    int rc = posix_spawn(&pid, program.c_str(), &files, &attr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = argv[0] + ": " + reason(rc);
        closePty(out);
        return false;
    }
    out.pid = pid;
    out.exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (out.exited < 0) {
        // Saved because kill and waitpid can overwrite errno. The child is already running here,
        // so it is killed and reaped before the failure is reported.
        int err = errno;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        return fail("pidfd_open", err);
    }
    fcntl(out.exited, F_SETFD, FD_CLOEXEC);
    return true;
}

}  // namespace vt
