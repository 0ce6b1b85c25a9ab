// Running a call: its reply time-out, its outcome in one line, and what the
// runners share.
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "wire.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <time.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace velterm {
namespace {

// The last failure's own words, for a line that names what was tried.
std::string lastError(const Session& s) { return vel_error(s.terminal); }

// The system's reason at the end of an error line ("connect to A:P: refused").
std::string systemReason(const std::string& error) {
    const std::size_t colon = error.rfind(": ");
    return colon == std::string::npos ? error : error.substr(colon + 2);
}

}  // namespace

std::string where(const Session& s) {
    const std::string error = lastError(s);
    const std::string port = ":" + std::to_string(s.port);
    const std::size_t at = error.find(port);
    if (at != std::string::npos) {
        std::size_t start = error.rfind(' ', at);
        start = start == std::string::npos ? 0 : start + 1;
        return error.substr(start, at + port.size() - start);
    }
    return "port " + std::to_string(s.port);
}

bool replyTimedOut(const Session& s) { return lastError(s).rfind("no reply from ", 0) == 0; }

Status outcome(VelStatus status, const Session& s, int replyMs, std::string& why) {
    switch (status) {
        case VEL_TRUE: return Status::True;
        case VEL_FALSE: why = "false"; return Status::False;
        case VEL_NO_CONNECTION: why = "no connection to " + where(s) + ": " + systemReason(lastError(s)); break;
        case VEL_BROKEN: why = "the connection to " + where(s) + " broke: " + systemReason(lastError(s)); break;
        case VEL_TIMED_OUT:
            why = "host at " + where(s) + " did not answer within " + std::to_string(replyMs) +
                  " ms (is another client connected?)";
            return Status::TimedOut;
        case VEL_TEXT_TOO_LONG: why = tooLongMessage(); break;
        default: why = lastError(s); break;
    }
    return Status::Trouble;
}

int replyTimeout(const Call& c, const Session& s) {
    if (s.replyTimeoutMs == 0) return 0;  // no bound
    long long ms = s.replyTimeoutMs;
    if (c.command->hostWaits && s.hostTimeoutMs > 0) ms += s.hostTimeoutMs;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

Shape shapeOf(const Call& c, const Session& s) { return {c.rows ? c.rows : s.rows, c.cols ? c.cols : s.cols}; }

void useShape(const Session& s, Shape shape) { vel_set_screen(s.terminal, shape.rows, shape.cols); }

VelStatus snapshot(VelTerminal* t, VelFormat format, std::string& out) {
    out.resize(64 * 1024);
    int length = 0;
    VelStatus s = VEL_TRUE;
    for (int tries = 0; tries < 3; ++tries) {
        s = vel_snapshot(t, format, out.data(), static_cast<int>(out.size()), &length);
        if (s != VEL_TRUE || length < static_cast<int>(out.size())) break;
        out.resize(static_cast<std::size_t>(length) + 1);
    }
    out.resize(s == VEL_TRUE ? std::min(static_cast<std::size_t>(length), out.size() - 1) : 0);
    return s;
}

bool onTerminal(std::FILE* f) {
#ifdef _WIN32
    return _isatty(_fileno(f)) != 0;
#else
    return isatty(fileno(f)) != 0;
#endif
}

int terminalColumns(std::FILE* f) {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (h != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(h, &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    if (ioctl(fileno(f), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 0;
}

Status execute(const Call& call, Session& session, std::FILE* out, std::string& why) {
    const int reply = replyTimeout(call, session);
    vel_set_timeouts(session.terminal, session.replyTimeoutMs, reply);
    return call.command->run(call, session, out, why);
}

std::string errnoReason(int error) {
    std::string reason = std::strerror(error);
    // "No such file or directory" reads on in a line as "no such file or directory".
    if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && reason[1] >= 'a' && reason[1] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

void pause(int ms) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(ms));
#else
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
#endif
}

}  // namespace velterm
