// The command table: each command's name, usage, summary and help, the kinds
// of its arguments, its options and its runner; and the help pages built
// from it.
#include <cstdio>

#include "commands.h"
#include "help.h"
#include "run.h"

namespace velterm {
namespace {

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
    {"wait",
     "[--in ROW1 COL1 ROW2 COL2] [--gone] [--timeout MS] [--rows N --cols N] "
     "TEXT | --any TEXT... | --regex PATTERN | --settled MS",
     "wait until TEXT is on the screen (or gone), or the screen settles",
     "Looks at the screen (or only the rectangle of --in) at once and then\n"
     "again, soon at first and then every 20 ms, until TEXT is there, or with\n"
     "--gone until it is not. --any waits for the first of several texts and\n"
     "prints the one it found. --regex takes an ECMAScript regular expression\n"
     "that must match within one row. --settled MS waits until screen and\n"
     "cursor have stayed the same for MS milliseconds. Times out (status 3)\n"
     "after MS milliseconds, 10000 unless --timeout says otherwise. Leaves the\n"
     "host's time-out as it is.",
     "T", "--in --gone --any --regex --settled --timeout --rows --cols", runWait},
    {"wait-input", "[--timeout MS]", "wait until the terminal takes input",
     "Asks the host at once and again, soon at first and then every 20 ms;\n"
     "times out (status 3) after MS milliseconds, 10000 unless --timeout says\n"
     "otherwise.",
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

const char* const kGeneralOptions =
    "Options, before the command:\n"
    "  --port N            the host's port (default 12081)\n"
    "  --rows N --cols N   the screen's shape for screen, find, wait and watch\n"
    "                      (default 24 80)\n"
    "  --reply-timeout MS  how long to wait for each answer (default 65000, longer\n"
    "                      than the longest check a host makes; 0 waits for ever);\n"
    "                      a host serving another client does not answer\n"
    "  --version           print velterm's version\n";

const char* const kExitStatus =
    "Exit status: 0 true, 1 false, 2 no connection or bad usage, 3 timed out\n"
    "(a wait ran out of time or the host did not answer). Every status other\n"
    "than 0 comes with one line on standard error that says what was tried.\n";

}  // namespace

const std::vector<Command>& commands() { return table; }

const Command* findCommand(const std::string& name) {
    for (const Command& c : table)
        if (name == c.name) return &c;
    return nullptr;
}

void printGeneralHelp() {
    std::printf(
        "usage: velterm [OPTIONS] COMMAND [ARGUMENTS]\n"
        "       velterm [OPTIONS] run [-q] FILE\n"
        "       velterm help [COMMAND]   or   velterm COMMAND --help\n"
        "\n"
        "Drives the terminal of a velnory host on this computer. What the numbers\n"
        "select is the host's business; for the demo host they are 1-based rows\n"
        "and columns.\n"
        "\n"
        "Commands:\n");
    for (const Command& c : commands()) std::printf("  %-14s %s\n", c.name, c.summary);
    std::printf("  %-14s %s\n  %-14s %s\n\n%s\n%s", "run", "run a script, one command per line", "help",
                "print this, or what a command does", kGeneralOptions, kExitStatus);
}

void printRunHelp() {
    std::printf(
        "usage: velterm [OPTIONS] run [-q] FILE\n"
        "\n"
        "Runs the commands of FILE (\"-\" for standard input), one per line, as on\n"
        "the command line without \"velterm\", over one connection. Words are\n"
        "separated by blanks; \"double\" quotes take \\\" and \\\\, 'single' quotes take\n"
        "everything as it is; # starts a comment. The whole file is checked before\n"
        "its first line runs. Each line is shown as it runs (not with -q); the run\n"
        "stops at the first line that is not true, and its status is the exit\n"
        "status. Scripts cannot nest, and watch does not end: neither is in a script.\n");
}

bool printCommandHelp(const std::string& name) {
    if (name == "run") {
        printRunHelp();
        return true;
    }
    if (name == "help") {
        std::printf("usage: velterm help [COMMAND]\n\nPrints the commands and options, or what COMMAND does.\n");
        return true;
    }
    const Command* c = findCommand(name);
    if (!c) return false;
    std::printf("usage: velterm [OPTIONS] %s%s%s\n\n%c%s.\n", c->name, *c->usage ? " " : "", c->usage,
                c->summary[0] - 'a' + 'A', c->summary + 1);
    if (*c->help) std::printf("%s\n", c->help);
    return true;
}

}  // namespace velterm
