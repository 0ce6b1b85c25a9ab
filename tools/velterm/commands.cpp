#include "commands.h"

#include <charconv>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

#include "screen.h"
#include "velnoryc.h"

namespace velterm {
namespace {

constexpr int kMaxTextUnits = 4096;  // what getText can deliver at most (the client's text buffer)
constexpr int kMaxMs = 60 * 1000;

// getText is the one call whose answer tells "no connection" (-1) from a
// host's false; it is asked after a call answered 0.
bool connected() { return GetTeText(1, 1, 1, 1, nullptr, 0) >= 0; }

Status noConnection(int port, std::string& why) {
    why = "no connection to a host on port " + std::to_string(port);
    return Status::Trouble;
}

Status truth(int result, int port, std::string& why) {
    if (result > 0) return Status::True;
    if (!connected()) return noConnection(port, why);
    why = "false";
    return Status::False;
}

// The host's text for the four integers, up to its first NUL unit.
Status readText(int a1, int a2, int a3, int a4, VelString& text, int port, std::string& why) {
    text.assign(kMaxTextUnits, velchar_t(0));
    const int n = GetTeText(a1, a2, a3, a4, text.data(), kMaxTextUnits);
    if (n < 0) return noConnection(port, why);
    text.resize(static_cast<std::size_t>(n));
    const std::size_t nul = text.find(velchar_t(0));
    if (nul != VelString::npos) text.resize(nul);
    if (text.empty()) {
        why = "no text";
        return Status::False;
    }
    return Status::True;
}

const velchar_t* unitsOf(const Call& c, std::size_t i) { return c.texts[i].c_str(); }

Status runText(const Call& c, int port, std::FILE* out, std::string& why) {
    VelString t;
    const auto& n = c.numbers;
    const Status s = readText(n[0], n[1], n[2], n[3], t, port, why);
    if (s == Status::True) std::fprintf(out, "%s\n", toUtf8(t).c_str());
    return s;
}

Status runScreen(const Call& c, int port, std::FILE* out, std::string& why) {
    const int rows = c.numbers.empty() ? 24 : c.numbers[0], cols = c.numbers.empty() ? 80 : c.numbers[1];
    if (rows < 1 || cols < 1 || rows > 200 || cols > 400) {
        why = "ROWS and COLS must be 1..200 and 1..400";
        return Status::Trouble;
    }
    VelString t;
    const Status s = readText(1, 1, rows, cols, t, port, why);
    if (s != Status::True) return s;
    const int at = GetTeCursor();
    const int row = at > 0 ? at / 100 : 0, col = at > 0 ? at % 100 : 0;
    std::fputs(drawScreen(t, rows, cols, row, col).c_str(), out);
    return Status::True;
}

Status runCursor(const Call&, int port, std::FILE* out, std::string& why) {
    const int at = GetTeCursor();
    if (at == 0 && !connected()) return noConnection(port, why);
    if (at == -101) {
        why = "the host has no cursor position";
        return Status::False;
    }
    std::fprintf(out, "%d %d\n", at / 100, at % 100);
    return Status::True;
}

Status runCheckCursor(const Call& c, int port, std::FILE*, std::string& why) {
    return truth(CheckCursor(c.numbers[0], c.numbers[1], 0, 0), port, why);
}

Status runCanInput(const Call&, int port, std::FILE*, std::string& why) { return truth(IsInput(), port, why); }

Status runInput(const Call& c, int port, std::FILE*, std::string& why) {
    return truth(TEInput(c.numbers[0], c.numbers[1], 0, 0, unitsOf(c, 0), c.flag ? 1 : 0), port, why);
}

Status runKeys(const Call& c, int port, std::FILE*, std::string& why) {
    return truth(KeyInput(unitsOf(c, 0)), port, why);
}

Status runCheckText(const Call& c, int port, std::FILE*, std::string& why) {
    return truth(CheckTeText(unitsOf(c, 0)), port, why);
}

Status runCheckTextIn(const Call& c, int port, std::FILE*, std::string& why) {
    const auto& n = c.numbers;
    return truth(CheckTeTextEx(n[0], n[1], n[2], n[3], unitsOf(c, 0)), port, why);
}

Status runTimeout(const Call& c, int port, std::FILE*, std::string& why) {
    return truth(SetTimeOut(c.numbers[0]), port, why);
}

Status runResetTerm(const Call& c, int port, std::FILE*, std::string& why) {
    static const velchar_t empty[1] = {0};
    const velchar_t* message = c.texts.empty() ? empty : unitsOf(c, 0);
    return truth(resetTerm(message, c.numbers.empty() ? 0 : c.numbers[0]), port, why);
}

Status runSleep(const Call& c, int, std::FILE*, std::string&) {
    const int ms = c.numbers[0];
#ifdef _WIN32
    Sleep(static_cast<DWORD>(ms));
#else
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
#endif
    return Status::True;
}

const std::vector<Command> table = {
    {"text", "ROW1 COL1 ROW2 COL2", "print the text of a rectangle",
     "Prints the host's text for the rectangle (the demo host: 1-based corners,\n"
     "both included, one line per row). False when the host gives no text.",
     "nnnn", nullptr, runText},
    {"screen", "[ROWS COLS]", "print the whole screen with the cursor marked",
     "Reads rows 1..ROWS and columns 1..COLS (default 24 80) and the cursor, and\n"
     "draws them in a frame: 'v' above the cursor's column, '>' '<' beside its row.",
     "|nn", nullptr, runScreen},
    {"cursor", "", "print the cursor as ROW COL", "False when the host has no cursor position.", "", nullptr,
     runCursor},
    {"check-cursor", "ROW COL", "true when the cursor is at ROW COL",
     "The third and fourth integers of the request are sent as 0.", "nn", nullptr, runCheckCursor},
    {"can-input", "", "true when the terminal takes input now", "", "", nullptr, runCanInput},
    {"input", "[--clear] ROW COL TEXT", "type TEXT into the field at ROW COL",
     "ROW COL 0 0 types at the cursor (the demo host). --clear blanks the field\n"
     "from there to its end first. The third and fourth integers are sent as 0.",
     "nnt", "--clear", runInput},
    {"keys", "KEYS", "press keys, such as \"[tab]\" or \"demo[enter]\"",
     "Plain characters are typed at the cursor; names in brackets are keys. The\n"
     "demo host knows [enter] [clear] [pf1]..[pf24] [tab] [backtab] [home] [up]\n"
     "[down] [left] [right] [eraseeof]; [[ types a '['.",
     "t", nullptr, runKeys},
    {"check-text", "TEXT", "true when TEXT is on the screen",
     "The host waits up to its time-out for TEXT to appear.", "t", nullptr, runCheckText},
    {"check-text-in", "ROW1 COL1 ROW2 COL2 TEXT", "true when TEXT is in the rectangle",
     "The host waits up to its time-out for TEXT to appear.", "nnnnt", nullptr, runCheckTextIn},
    {"timeout", "VALUE", "set the host's time-out",
     "The demo host takes milliseconds, 0 to 60000: how long the checks wait for\n"
     "their text and typing waits for a locked keyboard.",
     "n", nullptr, runTimeout},
    {"reset-term", "[TEXT [VALUE]]", "reset the terminal",
     "The demo host returns to the sign-on screen and shows TEXT on its message\n"
     "line. TEXT defaults to empty and VALUE to 0.",
     "|tn", nullptr, runResetTerm},
    {"sleep", "MS", "wait MS milliseconds (at most 60000)", "Needs no host; for scripts that a person watches.",
     "m", nullptr, runSleep},
};

bool parseNumber(const std::string& s, int& value) {
    const char* end = s.data() + s.size();
    const auto [at, ec] = std::from_chars(s.data(), end, value);
    return ec == std::errc() && at == end && !s.empty();
}

}  // namespace

const std::vector<Command>& commands() { return table; }

const Command* findCommand(const std::string& name) {
    for (const Command& c : table)
        if (name == c.name) return &c;
    return nullptr;
}

bool prepare(const Command& command, const std::vector<std::string>& args, Call& call, std::string& error) {
    call = Call{};
    call.command = &command;
    const std::string kinds = command.kinds;
    const std::size_t bar = kinds.find('|');
    const std::size_t required = bar == std::string::npos ? kinds.size() : bar;
    const std::size_t most = bar == std::string::npos ? kinds.size() : kinds.size() - 1;

    std::size_t first = 0;
    if (command.flag && !args.empty() && args[0] == command.flag) {
        call.flag = true;
        first = 1;
    }
    const std::size_t count = args.size() - first;
    if (count < required || count > most) {
        error = std::string("expected ") + (*command.usage ? command.usage : "no arguments") + " (see velterm " +
                command.name + " --help)";
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& arg = args[first + i];
        const char kind = kinds[i < required ? i : i + 1];
        if (kind == 't') {
            VelString text;
            if (!fromUtf8(arg, text)) {
                error = "not UTF-8 text: '" + arg + "'";
                return false;
            }
            call.texts.push_back(std::move(text));
            continue;
        }
        int value = 0;
        if (!parseNumber(arg, value)) {
            error = "not a number: '" + arg + "'";
            return false;
        }
        if (kind == 'm' && (value < 0 || value > kMaxMs)) {
            error = "milliseconds must be 0 to " + std::to_string(kMaxMs) + ": '" + arg + "'";
            return false;
        }
        call.numbers.push_back(value);
    }
    return true;
}

}  // namespace velterm
