// Running a call: its reply time-out, its outcome in one line, and what the
// runners share.
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "paths.h"
#include "private_file.h"

namespace velterm {

// Sorts the library's many results into the few a runner acts on. why is left alone on success;
// otherwise it gets a copy of the terminal's own error text, except for a plain false. A result
// not listed here counts as trouble.
Status outcome(VelStatus status, const Session& s, std::string& why) {
    switch (status) {
        case VEL_TRUE: return Status::True;
        case VEL_FALSE: why = "false"; return Status::False;
        case VEL_TIMED_OUT:
        case VEL_NO_REPLY: why = vel_error(s.terminal); return Status::TimedOut;
        // A field that is not there is a "no", in the core's words.
        case VEL_NO_SUCH_FIELD:
        case VEL_LABEL_NOT_FOUND:
        case VEL_LABEL_AMBIGUOUS:
        case VEL_READ_ONLY: why = vel_error(s.terminal); return Status::False;
        default: why = vel_error(s.terminal); return Status::Trouble;
    }
}

// Rows and columns fall back to the session's one by one: a call with 43 rows and 0 columns in a
// 24 by 80 session gets 43 by 80.
Shape shapeOf(const Call& c, const Session& s) { return {c.rows ? c.rows : s.rows, c.cols ? c.cols : s.cols}; }

void useShape(Session& s, Shape shape) {
    if (shape.rows == s.appliedRows && shape.cols == s.appliedCols) return;
    // If the library refuses the shape, the applied values stay as they were, so the next call
    // with this shape tries again. The refusal is not reported to the caller.
    if (vel_set_screen(s.terminal, shape.rows, shape.cols) != VEL_TRUE) return;
    s.appliedRows = shape.rows;
    s.appliedCols = shape.cols;
}

VelStatus readSnapshot(VelTerminal* t, VelFormat format, std::string& out) {
    const char* text = nullptr;
    int length = 0;
    const VelStatus status = vel_read_snapshot(t, format, &text, &length);
    // Copies by length, so zero bytes inside the snapshot survive. out is replaced whatever the
    // status, and the caller must look at the status before using it.
    out.assign(text ? text : "", static_cast<std::size_t>(length));
    return status;
}

namespace {
// A signal handler may portably do little more than set a flag of this type. Nothing sets it back,
// so once seen, an interrupt stays seen.
volatile std::sig_atomic_t interruptSeen = 0;
extern "C" void onInterrupt(int) { interruptSeen = 1; }
}  // namespace

// From here on Ctrl+C no longer ends the program by itself: code that runs long has to ask
// interrupted() and stop.
void catchInterrupt() { std::signal(SIGINT, onInterrupt); }
bool interrupted() { return interruptSeen != 0; }

Status emit(std::FILE* out, std::string_view bytes, std::string& why) {
    // Cleared first so that an older error is not given as the reason; if the failed write sets
    // none, EIO stands in.
    errno = 0;
    // The flush belongs to the test, since a buffered write may fail only when the bytes really go
    // out.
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

bool writeNewFile(const std::string& path, std::string_view text, std::string& error) {
    std::string why;
    if (vel::files::writePrivate(path.c_str(), std::string(text), why, vel::files::Mode::Create)) return true;
    error = "cannot write " + why;
    return false;
}

// Returns the tail of a message rather than a status: a model that cannot be written is named in
// it with the reason, and the others are still tried.
std::string writeModels(const std::vector<Recording::Model>& models, const std::string& script) {
    if (models.empty()) return {};
    // For out/login.vt this is out/screens, the folder beside the script that its first comments
    // speak of.
    const std::filesystem::path folder = pathOf(script).parent_path() / "screens";
    std::string note, failed;
    if (!vel::files::privateFolder(nameOf(folder).c_str(), failed)) return "; no screen models: " + failed;
    for (const Recording::Model& m : models) {
        const std::string file = nameOf(folder / pathOf(m.file));
        std::error_code exists;
        // A model already there is not overwritten, so changes made to it outlast a new recording.
        // With the error code exists() does not throw; a failed look counts as absent, and the
        // write then gives its own reason.
        if (std::filesystem::exists(pathOf(file), exists)) note += ", kept " + file + " as it was";
        else if (vel::files::writePrivate(file.c_str(), m.json, failed)) note += ", " + file;
        else note += ", not " + file + " (" + failed + ")";
    }
    return note;
}

bool readFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream file(pathOf(path), std::ios::binary);
    std::error_code ec;
    // Opening a directory succeeds on some systems and only reading it fails, hence the second
    // test. It is skipped when the open failed, so errno still holds that reason below.
    if (!file || std::filesystem::is_directory(pathOf(path), ec)) {
        error = "cannot read " + path + ": " + (file ? "is a directory" : errnoReason(errno));
        return false;
    }
    std::ostringstream all;
    // An empty file sets the fail bit of all, not of file; the text is then empty and the read
    // still counts as done.
    all << file.rdbuf();
    text = all.str();
    return true;
}

// Controls are made visible only on a terminal, where they could act on it; a pipe or a file gets
// the text unchanged.
std::string shownText(std::string text, std::FILE* out, bool raw) {
    return raw || !onTerminal(out) ? text : visibleControls(text);
}

// The reply time-out of a call: the session's, and for a command the host
// may wait in, the host's own time-out on top.
int replyTimeout(const Call& c, const Session& s) {
    if (s.replyTimeoutMs == 0) return 0;  // no bound
    // Added up in long long, because two large int values could overflow: 30000 and 60000 give
    // 90000, and a sum beyond int is cut to INT_MAX.
    long long ms = s.replyTimeoutMs;
    if (c.command->hostWaits && s.hostTimeoutMs > 0) ms += s.hostTimeoutMs;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

Status execute(const Call& call, Session& session, std::FILE* out, std::string& why) {
    const int replyMs = replyTimeout(call, session);
    // Sets the time-outs only when the reply bound differs from the one in force. If setting
    // fails, the command still runs, and the next call tries again.
    if (replyMs != session.appliedReplyMs &&
        vel_set_timeouts(session.terminal, session.replyTimeoutMs, replyMs) == VEL_TRUE)
        session.appliedReplyMs = replyMs;
    return call.command->run(call, session, out, why);
}

std::string errnoReason(int error) {
    // Copied at once, as a later strerror may reuse its buffer. The second letter is tested as
    // well, so that a reason opening with an acronym keeps its capitals.
    std::string reason = std::strerror(error);
    // "No such file or directory" reads on in a line as "no such file or directory".
    if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && reason[1] >= 'a' && reason[1] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

}  // namespace velterm
