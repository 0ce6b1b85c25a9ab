// Running a call: its reply time-out, its outcome in one line, and what the
// runners share.
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "private_file.h"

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

Status outcome(VelStatus status, const Session& s, std::string& why) {
    switch (status) {
        case VEL_TRUE: return Status::True;
        case VEL_FALSE: why = "false"; return Status::False;
        case VEL_TIMED_OUT:
        case VEL_NO_REPLY: why = vel_error(s.terminal); return Status::TimedOut;
        default: why = vel_error(s.terminal); return Status::Trouble;
    }
}

Shape shapeOf(const Call& c, const Session& s) { return {c.rows ? c.rows : s.rows, c.cols ? c.cols : s.cols}; }

void useShape(Session& s, Shape shape) {
    if (shape.rows == s.appliedRows && shape.cols == s.appliedCols) return;
    if (vel_set_screen(s.terminal, shape.rows, shape.cols) != VEL_TRUE) return;
    s.appliedRows = shape.rows;
    s.appliedCols = shape.cols;
}

VelStatus readSnapshot(VelTerminal* t, VelFormat format, std::string& out) {
    const char* text = nullptr;
    int length = 0;
    const VelStatus status = vel_read_snapshot(t, format, &text, &length);
    out.assign(text ? text : "", static_cast<std::size_t>(length));
    return status;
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

Status emit(std::FILE* out, std::string_view bytes, std::string& why) {
    errno = 0;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    if (ok) return Status::True;
    why = "cannot write to standard output: " + errnoReason(errno ? errno : EIO);
    return Status::Trouble;
}

// What velterm writes (snapshots, recordings) holds what the host showed:
// the user's alone, as every file this system writes.
bool writeFile(const std::string& path, std::string_view text, std::string& error) {
    std::string why;
    if (vel::files::writePrivate(path.c_str(), std::string(text), why)) return true;
    error = "cannot write " + why;
    return false;
}

std::string shownText(std::string text, std::FILE* out, bool raw) {
    return raw || !onTerminal(out) ? text : visibleControls(text);
}

// The reply time-out of a call: the session's, and for a command the host
// may wait in, the host's own time-out on top.
int replyTimeout(const Call& c, const Session& s) {
    if (s.replyTimeoutMs == 0) return 0;  // no bound
    long long ms = s.replyTimeoutMs;
    if (c.command->hostWaits && s.hostTimeoutMs > 0) ms += s.hostTimeoutMs;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

Status execute(const Call& call, Session& session, std::FILE* out, std::string& why) {
    const int replyMs = replyTimeout(call, session);
    if (replyMs != session.appliedReplyMs &&
        vel_set_timeouts(session.terminal, session.replyTimeoutMs, replyMs) == VEL_TRUE)
        session.appliedReplyMs = replyMs;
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
