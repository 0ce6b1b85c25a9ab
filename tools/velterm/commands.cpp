/*
 * Checks the words of one command and runs it on a terminal, answering with a Status and a
 * one-line reason. findCommand() picks a row of the table, prepare() converts the words into a
 * Call by that row's kinds and options, and execute() sets the time-outs and calls the row's
 * runner. Runners word most failures through outcome(), from the terminal's last error. The
 * Session carries over between calls: runTimeout() stores the host's time-out there and
 * replyTimeout() reads it for later checks. prepare() must succeed before execute(), because
 * runners index numbers and texts without a test.
 */
#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

namespace velterm {
namespace {

// The messages in outcome() and takeText() spell out 1023, so a new limit has to be written there
// too.
constexpr int kMaxTextUnits = 1023;  // what the host serves per text
constexpr int kMaxMs = 60 * 1000;
// Bounds each side of a screen given in a call, and with it the buffer of runFind(): 1000 by 1000
// makes a million places.
constexpr int kMaxShape = 1000;
constexpr std::size_t kQuotedCharacters = 60;

// ---- Outcomes and their reasons --------------------------------------------

// The last failure's own words, for a line that names what was tried.
std::string lastError(const Session& s) { return vel_error(s.terminal); }

// The system's reason at the end of an error line ("connect to A:P: refused").
std::string systemReason(const std::string& error) {
    // The search runs from the end and wants a blank after the colon, so in "connect to A:8023:
    // refused" the colon before the port does not match and "refused" is left.
    const std::size_t colon = error.rfind(": ");
    return colon == std::string::npos ? error : error.substr(colon + 2);
}

// The address and port tried, as the terminal's error names them.
std::string where(const Session& s) {
    // With port 8023 and the error "connect to A:8023: refused", ":8023" is found at 12 and the
    // blank before it at 10, so characters 11 to 16 give "A:8023". An error that does not name the
    // port gives "port 8023".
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

// A time-out of a wait comes with the connection still open; one of a
// reply that never came closed it and says so.
bool replyTimedOut(const Session& s) { return lastError(s).rfind("no reply from ", 0) == 0; }

// The outcome of one call on the terminal; `replyMs` is the reply time-out it ran with.
Status outcome(VelStatus status, const Session& s, int replyMs, std::string& why) {
    // VEL_FALSE is an answer and gives Status::False, while a case that breaks out of the switch
    // ends as Trouble. `why` stays untouched on VEL_TRUE. The words come from the terminal's last
    // error, so no other terminal call should come between the failed one and this.
    switch (status) {
        case VEL_TRUE: return Status::True;
        case VEL_FALSE: why = "false"; return Status::False;
        case VEL_NO_CONNECTION: why = "no connection to " + where(s) + ": " + systemReason(lastError(s)); break;
        case VEL_BROKEN: why = "the connection to " + where(s) + " broke: " + systemReason(lastError(s)); break;
        case VEL_TIMED_OUT:
            why = "host at " + where(s) + " did not answer within " + std::to_string(replyMs) +
                  " ms (is another client connected?)";
            return Status::TimedOut;
        case VEL_TEXT_TOO_LONG: why = "text too long: at most 1023 characters"; break;
        default: why = lastError(s); break;
    }
    return Status::Trouble;
}

// ---- Reading the screen ----------------------------------------------------

int replyTimeout(const Call& c, const Session& s) {
    if (s.replyTimeoutMs == 0) return 0;  // no bound
    // Added up in a long long, since the sum of two ints can overflow an int. Time-outs of 5000
    // for the reply and 60000 for the host give 65000 for a command marked hostWaits and 5000 for
    // others; -1, a host time-out not set in this run, adds nothing.
    long long ms = s.replyTimeoutMs;
    if (c.command->hostWaits && s.hostTimeoutMs > 0) ms += s.hostTimeoutMs;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// The shape a call reads: its own --rows and --cols, else the session's.
struct Shape {
    int rows, cols;
};

// Rows and columns fall back one by one: --rows 10 alone, in a session of 24 by 80, reads 10 by
// 80. Zero can mean "not given" because takeOption() refuses sizes below 1.
Shape shapeOf(const Call& c, const Session& s) { return {c.rows ? c.rows : s.rows, c.cols ? c.cols : s.cols}; }

void useShape(const Session& s, Shape shape) { vel_set_screen(s.terminal, shape.rows, shape.cols); }

// vel_snapshot into a string that grows to the rendering's size (the screen
// may change between two looks: a few tries).
VelStatus snapshot(VelTerminal* t, VelFormat format, std::string& out) {
    out.resize(64 * 1024);
    int length = 0;
    VelStatus s = VEL_TRUE;
    for (int tries = 0; tries < 3; ++tries) {
        s = vel_snapshot(t, format, out.data(), static_cast<int>(out.size()), &length);
        // A length equal to the buffer's size counts as too small, because one place is kept for
        // the ending zero: a length of 65536 in the first 65536 bytes leads to another look with
        // 65537.
        if (s != VEL_TRUE || length < static_cast<int>(out.size())) break;
        out.resize(static_cast<std::size_t>(length) + 1);
    }
    // Drops the unused tail and the ending zero; any status but VEL_TRUE leaves the string empty.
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

// ---- The commands ----------------------------------------------------------

Status runText(const Call& c, Session& s, std::FILE* out, std::string& why) {
    const auto& n = c.numbers;
    VelString text(1024, velchar_t(0));
    int length = 0;
    VelStatus st = vel_get_text(s.terminal, n[0], n[1], n[2], n[3], text.data(), static_cast<int>(text.size()), &length);
    if (st == VEL_TRUE && length > static_cast<int>(text.size())) {  // a long text: once more, whole
        text.resize(static_cast<std::size_t>(length));
        st = vel_get_text(s.terminal, n[0], n[1], n[2], n[3], text.data(), length, &length);
    }
    if (st != VEL_TRUE) return outcome(st, s, replyTimeout(c, s), why);
    // The text may have grown again before the second call, so the reported length is cut to the
    // buffer: if 1500 units were announced and the second call reports 1600, 1500 are kept.
    text.resize(static_cast<std::size_t>(length) < text.size() ? static_cast<std::size_t>(length) : text.size());
    if (text.empty()) {
        why = "no text";
        return Status::False;
    }
    std::fprintf(out, "%s\n", toUtf8(text).c_str());
    return Status::True;
}

// The file for --output is opened only after the screen was read, so a failed read leaves an
// existing file as it was.
Status runScreen(const Call& c, Session& s, std::FILE* out, std::string& why) {
    // "screen ROWS COLS", as before the options came.
    useShape(s, c.numbers.size() == 2 ? Shape{c.numbers[0], c.numbers[1]} : shapeOf(c, s));
    std::string shown;
    const VelStatus st = snapshot(s.terminal, c.format, shown);
    if (st != VEL_TRUE) return outcome(st, s, replyTimeout(c, s), why);
    if (shown.empty() || shown.back() != '\n') shown += '\n';
    if (c.output.empty()) {
        std::fwrite(shown.data(), 1, shown.size(), out);
        return Status::True;
    }
    std::FILE* file = std::fopen(c.output.c_str(), "wb");
    bool written = file && std::fwrite(shown.data(), 1, shown.size(), file) == shown.size();
    // Taken before fclose(), which may change errno.
    const int error = errno;
    // fclose() writes out what is still buffered, so a full disk may show only here.
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
        why = "screen: cannot write " + c.output + ": " + errnoReason(error ? error : EIO);
        return Status::Trouble;
    }
    return Status::True;
}

Status runFind(const Call& c, Session& s, std::FILE* out, std::string& why) {
    const Shape shape = shapeOf(c, s);
    useShape(s, shape);
    // Room for a match at every place of the screen: one request, every match.
    std::vector<VelPosition> places(static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.cols));
    int count = 0;
    const VelStatus st =
        vel_find_text(s.terminal, c.texts[0].c_str(), places.data(), static_cast<int>(places.size()), &count);
    if (st != VEL_TRUE) return outcome(st, s, replyTimeout(c, s), why);
    for (int i = 0; i < count && i < static_cast<int>(places.size()); ++i)
        std::fprintf(out, "%d %d\n", places[static_cast<std::size_t>(i)].row, places[static_cast<std::size_t>(i)].col);
    return Status::True;
}

Status runWait(const Call& c, Session& s, std::FILE*, std::string& why) {
    useShape(s, shapeOf(c, s));
    const VelStatus st =
        vel_wait_text(s.terminal, c.texts[0].c_str(), c.inArea ? &c.area : nullptr, c.timeoutMs, c.gone ? 1 : 0);
    // Two time-outs share one status. When the wait itself ran out, the line names --timeout and
    // the text as given; when the host's reply did not come, outcome() names the address and the
    // reply time-out. words.back() exists because prepare() demands the one TEXT argument.
    if (st == VEL_TIMED_OUT && !replyTimedOut(s)) {
        why = "wait: '" + shortened(c.words.back()) + (c.gone ? "' was still there after " : "' did not appear within ") +
              std::to_string(c.timeoutMs) + " ms";
        return Status::TimedOut;
    }
    return outcome(st, s, replyTimeout(c, s), why);
}

Status runWaitInput(const Call& c, Session& s, std::FILE*, std::string& why) {
    const VelStatus st = vel_wait_input(s.terminal, c.timeoutMs);
    if (st == VEL_TIMED_OUT && !replyTimedOut(s)) {
        why = "wait-input: the terminal took no input within " + std::to_string(c.timeoutMs) + " ms";
        return Status::TimedOut;
    }
    return outcome(st, s, replyTimeout(c, s), why);
}

Status runWatch(const Call& c, Session& s, std::FILE* out, std::string& why) {
    const bool redraw = onTerminal(out);
    std::string last, shown;
    for (bool first = true;; first = false) {
        useShape(s, shapeOf(c, s));
        const VelStatus st = snapshot(s.terminal, VEL_FORMAT_TEXT, shown);
        if (st != VEL_TRUE && st != VEL_TIMED_OUT) return outcome(st, s, replyTimeout(c, s), why);
        // Between looks the host is free for other clients; a host busy
        // with one is looked at again later.
        vel_disconnect(s.terminal);
        // A look that timed out leaves `shown` empty; testing the status keeps that from being
        // printed as a screen and keeps `last` for the next comparison.
        if (st == VEL_TRUE && shown != last) {
            if (redraw) std::fputs("\x1b[H\x1b[2J", out);  // home, clear the screen
            else if (!first) std::fputs("\n", out);
            std::fwrite(shown.data(), 1, shown.size(), out);
            // Output to a file or pipe is usually buffered in blocks, so without the flush a
            // reader could see a screen much later.
            std::fflush(out);
            last = shown;
        }
        pause(c.intervalMs);
    }
}

Status runCursor(const Call& c, Session& s, std::FILE* out, std::string& why) {
    int row = 0, col = 0;
    const VelStatus st = vel_get_cursor(s.terminal, &row, &col);
    if (st != VEL_TRUE) return outcome(st, s, replyTimeout(c, s), why);
    // A missing cursor comes with VEL_TRUE and -1 for both values, so the status alone does not
    // tell it apart.
    if (row == -1 && col == -1) {
        why = "the host has no cursor position";
        return Status::False;
    }
    std::fprintf(out, "%d %d\n", row, col);
    return Status::True;
}

// The commands whose whole answer is the host's true or false.
Status runCheckCursor(const Call& c, Session& s, std::FILE*, std::string& why) {
    return outcome(vel_check_cursor(s.terminal, c.numbers[0], c.numbers[1], 0, 0), s, replyTimeout(c, s), why);
}

Status runCanInput(const Call& c, Session& s, std::FILE*, std::string& why) {
    return outcome(vel_can_input(s.terminal), s, replyTimeout(c, s), why);
}

Status runInput(const Call& c, Session& s, std::FILE*, std::string& why) {
    const VelStatus st =
        vel_input_text(s.terminal, c.numbers[0], c.numbers[1], 0, 0, c.texts[0].c_str(), c.clear ? 1 : 0);
    return outcome(st, s, replyTimeout(c, s), why);
}

Status runKeys(const Call& c, Session& s, std::FILE*, std::string& why) {
    return outcome(vel_press_keys(s.terminal, c.texts[0].c_str()), s, replyTimeout(c, s), why);
}

Status runCheckText(const Call& c, Session& s, std::FILE*, std::string& why) {
    return outcome(vel_check_text(s.terminal, c.texts[0].c_str()), s, replyTimeout(c, s), why);
}

Status runCheckTextIn(const Call& c, Session& s, std::FILE*, std::string& why) {
    const auto& n = c.numbers;
    return outcome(vel_check_text_in(s.terminal, n[0], n[1], n[2], n[3], c.texts[0].c_str()), s, replyTimeout(c, s),
                   why);
}

Status runTimeout(const Call& c, Session& s, std::FILE*, std::string& why) {
    const Status st = outcome(vel_set_host_timeout(s.terminal, c.numbers[0]), s, replyTimeout(c, s), why);
    // Stored only once the host has taken the value, so that later check-text and check-text-in
    // calls wait that much longer. After a failure the earlier value stays.
    if (st == Status::True) s.hostTimeoutMs = c.numbers[0];
    return st;
}

Status runResetTerm(const Call& c, Session& s, std::FILE*, std::string& why) {
    static const velchar_t empty[1] = {0};
    // The kinds "|tn" let arguments be left out from the right, so a VALUE comes only with a TEXT;
    // each falls back by itself.
    const velchar_t* message = c.texts.empty() ? empty : c.texts[0].c_str();
    return outcome(vel_reset_term(s.terminal, message, c.numbers.empty() ? 0 : c.numbers[0]), s,
                   replyTimeout(c, s), why);
}

Status runSleep(const Call& c, Session&, std::FILE*, std::string&) {
    pause(c.numbers[0]);
    return Status::True;
}

// The last two fields may be left off: watch sets inScripts to false, and the two check-text
// commands set hostWaits, which lengthens their reply time-out. A Call keeps a pointer to its row,
// so the rows must not move. The options column only admits a name; takeOption() has to know it as
// well.
const std::vector<Command> table = {
    {"text", "ROW1 COL1 ROW2 COL2", "print the text of a rectangle",
     "Prints the host's text for the rectangle (the demo host: 1-based corners,\n"
     "both included, one line per row). False when the host gives no text.",
     "nnnn", "", runText},
    {"screen", "[--format F] [--output FILE] [--rows N --cols N] [ROWS COLS]",
     "print the screen with the cursor marked",
     "Reads rows 1..ROWS and columns 1..COLS (default 24 80, or --rows and\n"
     "--cols) and the cursor, and prints them in format F:\n"
     "  text   (the default) the rows in a frame with a ruler: 'v' above the\n"
     "         cursor's column, '>' '<' beside its row\n"
     "  plain  the bare rows\n"
     "  json   {\"rows\":[...],\"cursor\":{\"row\":R,\"col\":C},\"shape\":{\"rows\":N,\"cols\":M}}\n"
     "  html   a page of the green screen, for a browser or a test report\n"
     "  svg    a picture of the green screen\n"
     "--output FILE writes it to FILE instead of standard output. A smaller\n"
     "shape shows the top-left part; the cursor is marked when it is inside.",
     "|ss", "--format --output --rows --cols", runScreen},
    {"find", "[--rows N --cols N] TEXT", "print ROW COL of every place where TEXT starts",
     "One line per place, in reading order, each within one row of the screen.\n"
     "False when TEXT is nowhere on the screen.",
     "T", "--rows --cols", runFind},
    {"wait", "[--in ROW1 COL1 ROW2 COL2] [--gone] [--timeout MS] [--rows N --cols N] TEXT",
     "wait until TEXT is on the screen (or gone)",
     "Looks at the screen (or only the rectangle of --in) at once and then\n"
     "every 20 ms until TEXT is there, or with --gone until it is not. Times\n"
     "out (status 3) after MS milliseconds, 10000 unless --timeout says\n"
     "otherwise. Leaves the host's time-out as it is.",
     "T", "--in --gone --timeout --rows --cols", runWait},
    {"wait-input", "[--timeout MS]", "wait until the terminal takes input",
     "Asks the host every 20 ms; times out (status 3) after MS milliseconds,\n"
     "10000 unless --timeout says otherwise.",
     "", "--timeout", runWaitInput},
    {"watch", "[--interval MS] [--rows N --cols N]", "show the screen whenever it changes, until Ctrl-C",
     "Looks every MS milliseconds (default 250) and, on a terminal, redraws the\n"
     "framed screen in place when it has changed; otherwise prints each changed\n"
     "screen once. Between looks the host is free for other clients, so it can\n"
     "watch another program drive the host. Not in scripts.",
     "", "--interval --rows --cols", runWatch, false},
    {"cursor", "", "print the cursor as ROW COL", "False when the host has no cursor position.", "", "", runCursor},
    {"check-cursor", "ROW COL", "true when the cursor is at ROW COL",
     "The third and fourth integers of the request are sent as 0.", "nn", "", runCheckCursor},
    {"can-input", "", "true when the terminal takes input now", "", "", "", runCanInput},
    {"input", "[--clear] ROW COL TEXT", "type TEXT into the field at ROW COL",
     "ROW COL 0 0 types at the cursor (the demo host). --clear blanks the field\n"
     "from there to its end first. The third and fourth integers are sent as 0.",
     "nnt", "--clear", runInput},
    {"keys", "KEYS", "press keys, such as \"[tab]\" or \"demo[enter]\"",
     "Plain characters are typed at the cursor; names in brackets are keys. The\n"
     "demo host knows [enter] [clear] [pf1]..[pf24] [tab] [backtab] [home] [up]\n"
     "[down] [left] [right] [eraseeof]; [[ types a '['.",
     "t", "", runKeys},
    {"check-text", "TEXT", "true when TEXT is on the screen, by the host's check",
     "The host waits up to its time-out for TEXT to appear; after a timeout\n"
     "command in the same script velterm waits that much longer for its answer.",
     "T", "", runCheckText, true, true},
    {"check-text-in", "ROW1 COL1 ROW2 COL2 TEXT", "true when TEXT is in the rectangle, by the host's check",
     "The host waits up to its time-out for TEXT to appear; after a timeout\n"
     "command in the same script velterm waits that much longer for its answer.",
     "nnnnT", "", runCheckTextIn, true, true},
    {"timeout", "VALUE", "set the host's time-out",
     "The demo host takes milliseconds, 0 to 60000: how long the checks wait for\n"
     "their text and typing waits for a locked keyboard.",
     "n", "", runTimeout},
    {"reset-term", "[TEXT [VALUE]]", "reset the terminal",
     "The demo host returns to the sign-on screen and shows TEXT on its message\n"
     "line. TEXT defaults to empty and VALUE to 0.",
     "|tn", "", runResetTerm},
    {"sleep", "MS", "wait MS milliseconds (at most 60000)", "Needs no host; for scripts that a person watches.",
     "m", "", runSleep},
};

// ---- Checking a call -------------------------------------------------------

bool hasOption(const Command& command, const std::string& name) {
    // Blanks around the list and the name make only whole names match: "--in" is not found in a
    // list that holds just "--interval".
    const std::string list = std::string(" ") + command.options + " ";
    return list.find(" " + name + " ") != std::string::npos;
}

// Converts one text argument; false with a message.
bool takeText(const std::string& arg, bool nonEmpty, Call& call, std::string& error) {
    VelString text;
    if (!fromUtf8(arg, text)) {
        error = "not UTF-8 text: '" + shortened(arg) + "'";
        return false;
    }
    if (nonEmpty && text.empty()) {
        error = "TEXT must not be empty";
        return false;
    }
    if (text.size() > static_cast<std::size_t>(kMaxTextUnits)) {
        error = "text too long: at most 1023 characters";
        return false;
    }
    call.texts.push_back(std::move(text));
    return true;
}

const char* const kFormats[] = {"text", "plain", "json", "html", "svg"};  // in VelFormat's order

// Takes the option at args[i] and its values; false with a message.
bool takeOption(const std::vector<std::string>& args, std::size_t& i, Call& call, std::string& error) {
    const std::string name = args[i];
    // Gives the k-th word after the option, or null with the message set when the words run out.
    // It sees `i` by reference, so it has to be called before `i` moves on.
    const auto value = [&](std::size_t k) -> const std::string* {
        if (i + k < args.size()) return &args[i + k];
        error = name + " needs a value";
        return nullptr;
    };
    if (name == "--clear" || name == "--gone") {
        (name == "--clear" ? call.clear : call.gone) = true;
        i += 1;
        return true;
    }
    if (name == "--in") {
        int* corners[] = {&call.area.row1, &call.area.col1, &call.area.row2, &call.area.col2};
        for (std::size_t k = 1; k <= 4; ++k) {
            const std::string* v = value(k);
            if (!v || !parseNumber(*v, INT_MIN, INT_MAX, "--in", *corners[k - 1], error)) return false;
        }
        call.inArea = true;
        i += 5;
        return true;
    }
    const std::string* v = value(1);
    if (!v) return false;
    i += 2;
    if (name == "--timeout") return parseNumber(*v, 0, INT_MAX, "--timeout", call.timeoutMs, error);
    // At least 1, so that runWatch() pauses between looks.
    if (name == "--interval") return parseNumber(*v, 1, kMaxMs, "--interval", call.intervalMs, error);
    if (name == "--rows") return parseNumber(*v, 1, kMaxShape, "--rows", call.rows, error);
    if (name == "--cols") return parseNumber(*v, 1, kMaxShape, "--cols", call.cols, error);
    if (name == "--output") {
        call.output = *v;
        if (!v->empty()) return true;
        error = "--output needs a file name";
        return false;
    }
    // The index becomes the enum value, 2 for "json", so the names, VelFormat and the bound 5 must
    // change together. A name not handled above ends here: a new option without its own branch
    // would have its value judged as a format.
    for (int f = 0; f < 5; ++f) {
        if (*v == kFormats[f]) {
            call.format = static_cast<VelFormat>(f);
            return true;
        }
    }
    error = "--format is text, plain, json, html or svg, not '" + shortened(*v) + "'";
    return false;
}

}  // namespace

const std::vector<Command>& commands() { return table; }

const Command* findCommand(const std::string& name) {
    for (const Command& c : table)
        if (name == c.name) return &c;
    return nullptr;
}

std::string shortened(const std::string& argument) {
    std::size_t characters = 0, at = 0;
    for (; at < argument.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the cut
        // falls before the first byte of the 61st character and splits none. An argument of
        // exactly 60 characters comes back whole, without the dots.
        if ((static_cast<unsigned char>(argument[at]) & 0xC0) == 0x80) continue;
        if (characters++ == kQuotedCharacters) return argument.substr(0, at) + "...";
    }
    return argument;
}

bool parseNumber(const std::string& text, int least, int most, const char* what, int& value, std::string& error) {
    const char* end = text.data() + text.size();
    // from_chars takes a minus but no plus and no leading blanks, and `at == end` refuses a tail,
    // as in "12x". A number too large for an int also ends as "not a number". `value` may be
    // overwritten even when the range check fails, so it means nothing after false.
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc() && at == end && !text.empty() && value >= least && value <= most) return true;
    if (ec == std::errc() && at == end && !text.empty())
        error = std::string(what) + " must be " + std::to_string(least) + " to " + std::to_string(most) + ": '" +
                shortened(text) + "'";
    else
        error = "not a number: '" + shortened(text) + "'";
    return false;
}

bool prepare(const Command& command, const std::vector<std::string>& args, Call& call, std::string& error) {
    // Starts from the defaults, so nothing of an earlier use of `call` remains. After false it may
    // be half filled and must not be run.
    call = Call{};
    call.command = &command;
    std::size_t first = 0;
    // Options count only before the first argument. "--" ends them and is dropped; a word the
    // command does not list stops the loop and stays an argument, so find --x looks for "--x".
    // takeOption() moves `first` past the words it used.
    while (first < args.size() && args[first].rfind("--", 0) == 0) {
        if (args[first] == "--") {
            ++first;
            break;
        }
        if (!hasOption(command, args[first])) break;  // a text that starts with "--"
        if (!takeOption(args, first, call, error)) return false;
    }

    const std::string kinds = command.kinds;
    // Kinds before the bar are required, those after it optional, and the bar itself is not
    // counted: "|tn" gives 0 required and at most 2, "nnnnT" gives 5 for both.
    const std::size_t bar = kinds.find('|');
    const std::size_t required = bar == std::string::npos ? kinds.size() : bar;
    const std::size_t most = bar == std::string::npos ? kinds.size() : kinds.size() - 1;
    const std::size_t count = args.size() - first;
    if (count < required || count > most) {
        error = std::string("expected ") + (*command.usage ? command.usage : "no arguments") + " (see velterm " +
                command.name + " --help)";
        return false;
    }
    call.words.assign(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& arg = call.words[i];
        // Past the required ones the index skips the bar: with "|tn", argument 0 reads kinds[1], a
        // 't', and argument 1 reads kinds[2], an 'n'.
        const char kind = kinds[i < required ? i : i + 1];
        if (kind == 't' || kind == 'T') {
            if (!takeText(arg, kind == 'T', call, error)) return false;
            continue;
        }
        int value = 0;
        const bool ok = kind == 'm'   ? parseNumber(arg, 0, kMaxMs, "milliseconds", value, error)
                        : kind == 's' ? parseNumber(arg, 1, kMaxShape, "rows and columns", value, error)
                                      : parseNumber(arg, INT_MIN, INT_MAX, "a number", value, error);
        if (!ok) return false;
        call.numbers.push_back(value);
    }
    return true;
}

Status execute(const Call& call, Session& session, std::FILE* out, std::string& why) {
    // Worked out anew for each call, because a timeout command may have changed the session since
    // the last. With 5000 for the reply and 3000 for the host, check-text is given 5000 and 8000,
    // a command without hostWaits 5000 twice.
    const int reply = replyTimeout(call, session);
    vel_set_timeouts(session.terminal, session.replyTimeoutMs, reply);
    return call.command->run(call, session, out, why);
}

std::string errnoReason(int error) {
    // The second letter must be small too before the first is changed, so a reason such as "I/O
    // error" keeps its capital.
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
    // A signal cuts the sleep short and nanosleep() leaves the rest in `t`, so the next round
    // sleeps only what remains.
    while (nanosleep(&t, &t) != 0) {
    }
#endif
}

}  // namespace velterm
