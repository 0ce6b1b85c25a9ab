// velterm: drive the terminal of a velnory host from the command line or
// from a script, one command of the terminal interface per command.
//
// Exit status: 0 true, 1 false, 2 no connection or bad usage, 3 timed out;
// every status other than 0 comes with one line on standard error.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "help.h"
#include "private_file.h"
#include "paths.h"
#include "run.h"
#include "velnory.h"
#include "words.h"

using namespace velterm;

namespace {

int fail(Status status, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "velterm: %s\n", message.c_str());
    std::fflush(stderr);
    return static_cast<int>(status);
}

int usageError(const std::string& message) { return fail(Status::Trouble, message); }

int printHelp(const std::string& name) {
    if (printCommandHelp(name)) return 0;
    return usageError("unknown command '" + shortened(name) + "' (see velterm --help)");
}

std::string joined(const std::string& name, const std::vector<std::string>& args) {
    std::string s = name;
    for (const std::string& a : args) s += " " + shortened(a);
    return s;
}

// The one line that a command's failure gives: a "no" names the call, other
// failures say what was tried.
std::string failureLine(Status s, const std::string& name, const std::vector<std::string>& args,
                        const std::string& why) {
    // False is an answer, and the reader needs to know to which call: for find READY the line
    // starts with "find READY: " and why follows. For other failures why is the whole line.
    return s == Status::False ? joined(name, args) + ": " + why : why;
}

// One script line, checked and ready to run. number counts from 1 and includes blank lines, as an
// editor does. text is for the echo; words ends up with the arguments alone, without the command's
// name, for the failure line.
struct Line {
    int number;
    std::string text;
    std::vector<std::string> words;
    Call call;
};

// Reads a whole script; false with a message.
bool readScript(const std::string& path, std::string& text, std::string& error) {
    std::FILE* file = stdin;
    if (path != "-") {
        std::error_code ec;
        if (std::filesystem::is_directory(pathOf(path), ec)) {
            error = "cannot read " + path + ": is a directory";
            return false;
        }
        file = vel::files::openFile(path.c_str(), "rb");
        if (!file) {
            error = "cannot read " + path + ": " + errnoReason(errno);
            return false;
        }
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    const int reason = errno;
    if (file != stdin) std::fclose(file);
    if (failed) error = "cannot read " + path + ": " + errnoReason(reason);
    return !failed;
}

// One session serves all lines, so what one command changes, such as the time-out that runTimeout
// stores, holds for those after it. The first status that is not True ends the run and is
// returned.
int runScript(const std::string& path, bool quiet, Session& session) {
    std::string all, error;
    if (!readScript(path, all, error)) return usageError(error);

    // Checked whole first: a typo on the last line stops the run before it starts.
    std::vector<Line> lines;
    std::size_t start = 0;
    for (int number = 1; start < all.size(); ++number) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string text = all.substr(start, end - start);
        start = end + 1;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        Line line{number, {}, {}, {}};
        if (!splitWords(text, line.words, error)) return usageError(where + error);
        if (line.words.empty()) continue;
        const std::string name = line.words[0];
        if (name == "run") return usageError(where + "run: scripts cannot nest");
        const Command* c = findCommand(name);
        if (!c) return usageError(where + "unknown command '" + shortened(name) + "'");
        if (!c->inScripts) return usageError(where + name + ": runs until Ctrl-C, so not in a script");
        // The echo drops the indentation. The line has at least one word by now, so there is
        // something to find; with nothing found, substr would throw.
        line.text = text.substr(text.find_first_not_of(" \t"));
        // Scripts are read in binary, so a file with CR LF line ends still has its CR here.
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        line.words.erase(line.words.begin());
        if (!prepare(*c, line.words, line.call, error)) return usageError(where + name + ": " + error);
        lines.push_back(std::move(line));
    }

    for (const Line& line : lines) {
        std::string why;
        if (!quiet && emit(stdout, "> " + line.text + "\n", why) != Status::True) return fail(Status::Trouble, why);
        const Status s = execute(line.call, session, stdout, why);
        if (s == Status::True) continue;
        const std::string where = path + ":" + std::to_string(line.number) + ": ";
        return fail(s, where + failureLine(s, line.call.command->name, line.words, why));
    }
    return 0;
}

// The options before the command; false with a status in `exit` when the
// run ends here (help, version, a bad option).
bool takeGeneralOptions(const std::vector<std::string>& args, std::size_t& i, Session& session, int& exit) {
    std::string error;
    while (i < args.size() && args[i].rfind("-", 0) == 0) {
        std::string name = args[i], value;
        if (name == "--help" || name == "-h") {
            printGeneralHelp();
            exit = 0;
            return false;
        }
        if (name == "--version") {
            std::printf("velterm %s\n", VELNORY_VERSION);
            exit = 0;
            return false;
        }
        const std::size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            i += 1;
        } else if (i + 1 < args.size()) {
            value = args[i + 1];
            i += 2;
        } else {
            i += 1;
        }
        if (name == "-p") name = "--port";
        bool ok = true;
        if (name == "--port") ok = parseNumber(value, 1, 65535, "--port", session.port, error);
        else if (name == "--rows") ok = parseNumber(value, 1, 1000, "--rows", session.rows, error);
        else if (name == "--cols") ok = parseNumber(value, 1, 1000, "--cols", session.cols, error);
        else if (name == "--trace") {
            session.trace = value;
            ok = !value.empty();
            if (!ok) error = "--trace needs a file name";
        } else if (name == "--screens") {
            session.screens = value;
            ok = !value.empty();
            if (!ok) error = "--screens needs a folder or a file";
        } else if (name == "--reply-timeout")
            ok = parseNumber(value, 0, 24 * 3600 * 1000, "--reply-timeout", session.replyTimeoutMs, error);
        else error = "unknown option " + shortened(name) + " (see velterm --help)", ok = false;
        if (!ok) {
            exit = usageError(error);
            return false;
        }
    }
    return true;
}

// The status once what went to standard output is out: a write that failed
// (a full disk, a closed pipe) is status 2 with the system's reason.
int flushed(int status) {
    // Cleared so that a nonzero value afterwards comes from this flush. If an earlier write
    // failed, ferror is still set though the flush may succeed and leave errno 0; EIO then stands
    // in for the reason.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    const std::string reason = errnoReason(errno ? errno : EIO);
    std::clearerr(stdout);
    // A run that has already failed keeps its status and has printed its line; a second one would
    // break the rule of one line.
    return status == 0 ? fail(Status::Trouble, "cannot write to standard output: " + reason) : status;
}

int runVelterm(const std::vector<std::string>& args);

}  // namespace

int velterm::program(const std::vector<std::string>& args) { return flushed(runVelterm(args)); }

namespace {

int runVelterm(const std::vector<std::string>& args) {
    Session session;
    session.port = VEL_DEFAULT_PORT;
    std::size_t i = 0;
    int exit = 0;
    if (!takeGeneralOptions(args, i, session, exit)) return exit;
    if (i == args.size()) return usageError("no command (see velterm --help)");

    const std::string name = args[i];
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    if (name == "help") {
        if (rest.empty()) {
            printGeneralHelp();
            return 0;
        }
        return printHelp(rest[0]);
    }
    if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) return printHelp(name);

    Call call;
    std::string error;
    const Command* c = nullptr;
    if (name == "run") {
        const bool quiet = !rest.empty() && rest[0] == "-q";
        if (rest.size() != (quiet ? 2u : 1u)) return usageError("run: expected [-q] FILE (see velterm run --help)");
    } else {
        c = findCommand(name);
        if (!c) return usageError("unknown command '" + shortened(name) + "' (see velterm --help)");
        if (!prepare(*c, rest, call, error)) return usageError(name + ": " + error);
    }

    session.terminal = vel_open(nullptr, session.port);
    if (!session.terminal) return usageError("out of memory");
    if (!session.trace.empty() && vel_set_trace(session.terminal, session.trace.c_str()) != VEL_TRUE) {
        const std::string reason = vel_error(session.terminal);
        vel_close(session.terminal);
        return usageError("--trace: " + reason);
    }
    if (!session.screens.empty() && vel_load_screens(session.terminal, session.screens.c_str()) != VEL_TRUE) {
        const std::string reason = vel_error(session.terminal);
        vel_close(session.terminal);
        return usageError("--screens: " + reason);
    }
    int status = 0;
    if (!c) {
        status = runScript(rest.back(), rest[0] == "-q", session);
    } else {
        std::string why;
        const Status s = execute(call, session, stdout, why);
        status = s == Status::True ? 0 : fail(s, failureLine(s, name, rest, why));
    }
    vel_close(session.terminal);
    return status;
}

}  // namespace
