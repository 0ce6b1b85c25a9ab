// The POSIX side of platform.h and console.h.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console.h"
#include "platform.h"

// Starts the program on POSIX and gives it its terminal: a few plain queries and a pause, then the
// raw-mode console of a live session. Console::open saves the terminal's settings and signal
// actions in variables shared by the file, and restore puts them back, so a second open before
// restore would overwrite them. The signal handlers just set flags, which read, endedBy and
// resized look at later.
int main(int argc, char** argv) { return velterm::program(std::vector<std::string>(argv + 1, argv + argc)); }

namespace velterm {

bool onTerminal(std::FILE* f) { return isatty(fileno(f)) != 0; }

int terminalColumns(std::FILE* f) {
    winsize size{};
    if (ioctl(fileno(f), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

void survivePeerGone() { ::signal(SIGPIPE, SIG_IGN); }

void pause(int ms) {
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts the sleep short and leaves the remaining time in t, so the loop sleeps just
    // the rest; 1500 ms starts as 1 s and 500000000 ns.
    while (nanosleep(&t, &t) != 0) {
    }
}

}  // namespace velterm

// ---- The person's terminal --------------------------------------------------

namespace velterm {
namespace {

// The number of the last ending signal, 0 while none has come.
volatile sig_atomic_t caught = 0;
volatile sig_atomic_t sizeChanged = 0;
termios saved{};
constexpr int kEnding[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// One slot per entry of kEnding, in its order, and the last for SIGWINCH.
struct sigaction savedActions[std::size(kEnding) + 1];

extern "C" void onEnding(int signal) { caught = signal; }
extern "C" void onResize(int) { sizeChanged = 1; }

}  // namespace

bool Console::available(std::string&) { return true; }
bool Console::inputIsTerminal() { return isatty(STDIN_FILENO) != 0; }
bool Console::outputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

bool Console::open(std::string& error) {
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    termios raw = saved;
    // Without ICRNL Enter arrives as CR, and without IXON Ctrl-S and Ctrl-Q arrive as keys.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    // Without ISIG Ctrl-C is read as byte 3, so a SIGINT caught here was sent by other means.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    caught = 0;
    struct sigaction action {};
    action.sa_handler = onEnding;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a signal ends the wait for keys
    for (std::size_t i = 0; i < std::size(kEnding); ++i) sigaction(kEnding[i], &action, &savedActions[i]);
    action.sa_handler = onResize;
    sigaction(SIGWINCH, &action, &savedActions[std::size(kEnding)]);
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
        error = std::string("cannot set the terminal raw: ") + std::strerror(errno);
        // restore does nothing unless open_ is set, and the handlers are already installed.
        open_ = true;
        restore();
        return false;
    }
    open_ = true;
    write(kEnterScreen);
    return true;
}

void Console::restore() {
    if (!open_) return;
    open_ = false;
    write(kLeaveScreen);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    for (std::size_t i = 0; i < std::size(kEnding); ++i) sigaction(kEnding[i], &savedActions[i], nullptr);
    sigaction(SIGWINCH, &savedActions[std::size(kEnding)], nullptr);
}

// An ending signal goes before waiting keys, so it is checked on both sides of the poll.
Console::Event Console::read(std::string& bytes, int ms) {
    bytes.clear();
    if (caught) return Event::Signal;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int n = poll(&p, 1, ms);
    if (caught) return Event::Signal;
    // A resize also interrupts the poll; Quiet lets the caller go on to ask resized().
    if (n < 0) return errno == EINTR ? Event::Quiet : Event::Closed;
    if (n == 0) return Event::Quiet;
    char buffer[512];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return caught ? Event::Signal : Event::Quiet;
    if (got <= 0) return Event::Closed;
    bytes.assign(buffer, static_cast<std::size_t>(got));
    return Event::Bytes;
}

std::string Console::endedBy() const { return "signal " + std::to_string(caught); }

bool Console::resized() {
    if (!sizeChanged) return false;
    // Several resizes between two calls count as one.
    sizeChanged = 0;
    return true;
}

void Console::size(int& rows, int& cols) const {
    winsize w{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_row > 0 && w.ws_col > 0) {
        rows = w.ws_row;
        cols = w.ws_col;
    } else {
        rows = 24;
        cols = 80;
    }
}

bool Console::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        // The handlers are set without SA_RESTART, so a signal can interrupt a write that must
        // then be repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace velterm

