// The command table: each command's name, usage, summary and help, the kinds
// of its arguments, its options and its runner; and the help pages built
// from it.
#include <cstdio>

#include "commands.h"
#include "help.h"
#include "run.h"

namespace velterm {
namespace {

// Each row fills a Command by position: name, usage, summary, help, kinds, options, runner, then
// the two flags. A row that stops at its runner keeps inScripts true and hostWaits false, so
// check-text has to write "true, true" to reach the second flag, while watch writes one false to
// stay out of scripts. The kinds string sets how many arguments fit: "nnt" is exactly three, "&ss"
// is none or two, "|tn" is none to two, "TT|TTTT" is two to six. Usage and help are only printed,
// so a changed kinds or options string needs its wording changed by hand.
const std::vector<Command> table = {
    {"text", "[--raw] ROW1 COL1 ROW2 COL2", "print the text of a rectangle",
     "Prints the host's text for the rectangle (the demo host: 1-based corners,\n"
     "both included, one line per row), every character of it. False when the\n"
     "host gives no text. On a terminal the host's control characters show as\n"
     "U+FFFD (an ESC sequence could retitle or clear it); --raw writes them as\n"
     "they are, as it does to a pipe or a file.",
     "nnnn", "--raw", runText},
    {"screen", "[--format F] [--output FILE] [--raw] [--rows N --cols N] [ROWS COLS]",
     "print the screen with the cursor marked",
     "Reads rows 1..ROWS and columns 1..COLS (default 24 80, or --rows and\n"
     "--cols) and the cursor, and prints them in format F:\n"
     "  text   (the default) the rows in a frame with a ruler: 'v' above the\n"
     "         cursor's column, '>' '<' beside its row\n"
     "  plain  the bare rows\n"
     "  json   {\"rows\":[...],\"cursor\":{\"row\":R,\"col\":C},\"shape\":{\"rows\":N,\"cols\":M}}\n"
     "  html   a page of the green screen, for a browser or a test report\n"
     "  svg    a picture of the green screen\n"
     "  ansi   the screen drawn on this terminal: each row at its place and the\n"
     "         cursor at its own, for a terminal of at least the screen's shape\n"
     "--output FILE writes it to FILE instead of standard output. A smaller\n"
     "shape shows the top-left part; the cursor is marked when it is inside.\n"
     "On a terminal text and plain show the host's control characters as\n"
     "U+FFFD, as html and svg do; --raw writes them as they are.",
     "&ss", "--format --output --raw --rows --cols", runScreen},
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
     "screen once. Each look is a connection of its own, and the host serves\n"
     "one client at a time: while a script or a test holds the host, watch sees\n"
     "nothing. To watch one, trace it (--trace FILE, VELNORY_TRACE) and run\n"
     "velterm trace follow FILE. Not in scripts.",
     "", "--interval --rows --cols", runWatch, false},
    {"cursor", "", "print the cursor as ROW COL", "False when the host has no cursor position.", "", "", runCursor},
    {"check-cursor", "ROW COL", "true when the cursor is at ROW COL",
     "The third and fourth integers of the request are sent as 0.", "nn", "", runCheckCursor},
    {"can-input", "", "true when the terminal takes input now", "", "", "", runCanInput},
    {"input", "[--clear] [--env] ROW COL TEXT", "type TEXT into the field at ROW COL",
     "ROW COL 0 0 types at the cursor (the demo host). --clear blanks the field\n"
     "from there to its end first. The third and fourth integers are sent as 0.\n"
     "--env: TEXT names an environment variable whose value is typed (a\n"
     "password kept out of the script); a script stops before it starts when\n"
     "the variable is not set.",
     "nnt", "--clear --env", runInput},
    {"keys", "[--env] KEYS", "press keys, such as \"[tab]\" or \"demo[enter]\"",
     "Plain characters are typed at the cursor; names in brackets are keys. The\n"
     "demo host knows [enter] [clear] [pf1]..[pf24] [tab] [backtab] [home] [up]\n"
     "[down] [left] [right] [eraseeof]; [[ types a '['. --env: KEYS names an\n"
     "environment variable whose value is typed as text (each '[' doubled).",
     "t", "--env", runKeys},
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
    {"fill", "NAME=VALUE...", "type into fields by their names, each cleared first",
     "Types each VALUE into the field NAME of the screen showing, as its model\n"
     "says (--screens DIR; docs/screens.md), in the model's order, each field\n"
     "cleared first. Every field is found first: when one is not on the screen\n"
     "or is read-only, nothing is typed (status 1, naming the field and its\n"
     "label). VALUE @env:VAR types the value of the environment variable VAR,\n"
     "kept out of the trace (a script stops before it starts when VAR is not\n"
     "set); @@ begins a value with '@'. A field the model marks secret is kept\n"
     "out of the trace too.",
     "f|fffffffffffffff", "", runFill},
    {"field", "NAME", "print ROW COL LENGTH TEXT of a field of the screen showing",
     "Finds the field NAME by the model of the screen showing (--screens DIR):\n"
     "its label on the screen and the offset from it, or its fixed place; prints\n"
     "where it begins, its length and its text (trailing blanks dropped). Status\n"
     "1, with the reason, when the field or its label is not there or the label\n"
     "stands more than once.",
     "T", "", runField},
    {"on", "[--timeout MS] SCREEN", "true when the screen showing is SCREEN",
     "Tells the screen showing by the models of --screens DIR: the first whose\n"
     "identifying texts are all where it says. With --timeout, looks again until\n"
     "SCREEN shows or MS milliseconds pass; status 1 then too, naming the screen\n"
     "that showed.",
     "T", "--timeout", runOn},
    {"fields", "[--key KEYS] [--name NAME] [--output FILE] [--rows N --cols N]",
     "find the input fields of the screen and write a screen model for it",
     "Presses KEYS (default [tab]) again and again, noting where the cursor\n"
     "stops, until it stops at a place a second time: each stop is an input\n"
     "field, named by the text to its left on its row (leaders such as\n"
     "' . . .' and ':' dropped). Writes a screen model (docs/screens.md) to\n"
     "FILE, or prints it: NAME (default the screen's title) told by its title\n"
     "on row 1, each field by its label and offset, its length a guess. Edit it\n"
     "before use: names, lengths, secret and read_only. It moves the cursor;\n"
     "nothing is typed.",
     "", "--key --name --output --rows --cols", runDiscoverFields},
    {"mcp", "[--port N] [--address A] [--trace FILE] [--screens DIR] [--policy FILE] [--export-dir DIR] [--reply-timeout MS]",
     "serve the terminal to AI agents: MCP on standard input and output",
     "An MCP server (JSON-RPC 2.0, one message per line) for an agent's client to\n"
     "start: tools screen, type, press, wait_for, find, snapshot and export_test,\n"
     "and fields and fill by the screen models of --screens DIR, on the terminal\n"
     "at --address (default this computer's own) and --port. --trace records the\n"
     "session in FILE (JSON lines). --policy FILE names keys and texts the agent\n"
     "may not use, or only once a person confirms them (read once, at start).\n"
     "export_test writes into --export-dir (default the current directory).\n"
     "--reply-timeout bounds each answer of the host. Logs go to standard error.\n"
     "Ends with standard input.\n"
     "See docs/agents.md. Not in scripts.",
     "", "--port --address --trace --reply-timeout --rows --cols --screens --policy --export-dir", runMcp, false},
    {"check-host", "[--port N] [--write] [--rows N --cols N]",
     "check that a host answers as docs/hosts.md says, one line per check",
     "Asks the host and prints a table: each check's name, pass, warn or fail,\n"
     "what was asked and what came back. Read-only by default: the whole screen\n"
     "against its rows, the corners and edges, areas off the screen, the cursor\n"
     "inside the shape, checkCursor against getCursor, checkText and checkTextEx\n"
     "against getText for a text on the screen and one not on it, and answer\n"
     "times (median, p99) over a short load. It sets the host's time-out to\n"
     "1000 and leaves it there. --write adds the checks that change the screen:\n"
     "type at the cursor and read it back, an unknown key name answered false,\n"
     "and a reset, which comes last. True (status 0) when no check failed; a\n"
     "warning is something a host may do but the front ends do not expect.",
     "", "--port --write --rows --cols", runCheckHost, true, true},
    {"sleep", "MS", "wait MS milliseconds (at most 60000)", "Needs no host; for scripts that a person watches.",
     "m", "", runSleep},
    {"record", "[--port N] [--format vt|pytest|junit] [--output FILE] [--keys FILE]",
     "drive the host live and write what was done as a script or a test",
     "Shows the host's screen in this terminal and sends it the keys typed;\n"
     "Ctrl-] ends. Then writes a velterm script (vt, the default: recording.vt),\n"
     "a pytest file (pytest: test_recording.py) or a JUnit class (junit:\n"
     "RecordingTest.java) to FILE that replays it, with a wait for each answer,\n"
     "and the trace beside it (NAME.trace.jsonl, .html). Texts the host did not show\n"
     "are read from VELNORY_SECRET_1... when it replays. Keys: printable\n"
     "characters, Enter, Tab, Shift-Tab, arrows, Home, F1-F24 (Shift-F1 is F13),\n"
     "Ctrl-L for Clear; --keys FILE names the host's keys (docs/velterm.md);\n"
     "--keys vt: the vt host's, which has Esc, Backspace, Ctrl-A... too.\n"
     "Needs a terminal; not in scripts.",
     // its options are its own, so its words come through as texts
     "|tttttttttt", "", runRecord, false},
    {"trace", "html TRACE [--output FILE] | follow [--interval MS] TRACE",
     "make a trace's viewer page, or follow a trace as it grows",
     "html writes the trace file TRACE (see --trace) as one page for a browser\n"
     "(TRACE.html unless --output says otherwise) and prints its name: the calls\n"
     "listed, the screen at the selected one with the changed cells marked,\n"
     "arrow keys to move, the first failed call selected when it opens.\n"
     "follow shows the latest screen and the last calls of TRACE, redrawn every\n"
     "MS milliseconds (default 250) when the file has grown, until the trace's\n"
     "closing line or Ctrl-C; it waits for a file not there yet. TRACE may be a\n"
     "folder (VELNORY_TRACE's, a suite's artifacts): its newest trace is followed,\n"
     "until Ctrl-C. On a terminal the host's control characters show as U+FFFD.\n"
     "Needs no host. Not in scripts.",
     "TT|TTTT", "--output --interval", runTrace, false},
};

// The library's default port, as a literal the help text can hold.
#define VELTERM_QUOTED(n) VELTERM_QUOTED_(n)
// Two steps are needed because # quotes its argument unexpanded. The outer macro lets
// VEL_DEFAULT_PORT become its value first, and this one then turns that value into a literal; used
// directly it would put the words VEL_DEFAULT_PORT into the help. The value is quoted as it is
// spelled in its definition, so it has to be a plain number to read well on the page.
#define VELTERM_QUOTED_(n) #n

// One string joined from adjacent literals at compile time, which is why the port must be a
// literal too. The port follows its macro, but 65000 and 24 80 are typed here by hand: they have
// to be kept in step with the starting values of replyTimeoutMs, rows and cols in Session. It is
// printed through a %s and never as a format, so a percent sign may stand in it as it is.
const char* const kGeneralOptions =
    "Options, before the command:\n"
    "  --port N            the host's port (default " VELTERM_QUOTED(VEL_DEFAULT_PORT) ")\n"
    "  --rows N --cols N   the screen's shape for screen, find, wait and watch\n"
    "                      (default 24 80)\n"
    "  --reply-timeout MS  how long to wait for each answer (default 65000, longer\n"
    "                      than the longest check a host makes; 0 waits for ever);\n"
    "                      a host serving another client does not answer\n"
    "  --screens DIR       the screen models (a folder of *.json, or one file)\n"
    "                      that fill, field and on use (docs/screens.md)\n"
    "  --trace FILE        write every call and every screen read to FILE (JSON\n"
    "                      lines, appended; see velterm trace); it holds what was\n"
    "                      typed\n"
    "  --version           print velterm's version\n";

// The numbers are those of the Status enum in commands.h (True 0, False 1, Trouble 2, TimedOut 3).
// A value changed or added there must be changed here as well, since nothing ties the text to the
// enum.
const char* const kExitStatus =
    "Exit status: 0 true, 1 false, 2 no connection or bad usage, 3 timed out\n"
    "(a wait ran out of time or the host did not answer). Every status other\n"
    "than 0 comes with one line on standard error that says what was tried.\n";

}  // namespace

// Hands out the one table by reference, so callers share it and nobody copies or changes it. The
// table is a vector filled when the program starts, and the order of such set-up between source
// files is not fixed: call this, or findCommand, from main onward and not from the initializer of
// another file's global.
const std::vector<Command>& commands() { return table; }

// Goes through the table from the top and compares whole names, letter case included: "text" is
// found, while "Text" and "tex" are not. The first match wins, so a second row with the same name
// could never be reached. The pointer leads into the table itself and stays good for the rest of
// the run, since the table is const; the caller does not own it and must not delete it.
const Command* findCommand(const std::string& name) {
    // The loop variable has to be a reference: with a copy, the address returned on the next line
    // would be that of a local which is gone once the function returns.
    for (const Command& c : table)
        if (name == c.name) return &c;
    // Null stands for a name without a row, and callers have to test for it before using the
    // pointer. That includes "run" and "help", which the user can type as commands but which have
    // no row, and the empty string.
    return nullptr;
}

// Builds the page in three parts: the fixed usage text, one line per row of the table, and the two
// constant texts above. A new row in the table therefore shows up here by itself, in the place it
// has there. Everything goes to standard output.
void printGeneralHelp() {
    // This text is printf's format itself, with no arguments after it, so a percent sign added to
    // it would have to be written twice.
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
    // The name is padded to 14 characters so that the summaries line up: "text" gets ten blanks
    // after it, and "check-text-in", with 13 characters the longest name now, gets one. A name of
    // more than 14 characters would not be cut but would push its own summary to the right.
    for (const Command& c : commands()) std::printf("  %-14s %s\n", c.name, c.summary);
    // "run" and "help" are added by hand because they have no row in the table, with the same
    // widths as the loop above so that they continue its columns. The six arguments must stay in
    // the order of the six %s. Both constants end with a newline of their own, so the single \n
    // between them leaves one blank line.
    std::printf("  %-14s %s\n  %-14s %s\n\n%s\n%s", "run", "run a script, one command per line", "help",
                "print this, or what a command does", kGeneralOptions, kExitStatus);
}

// The page for "run" is written out here because there is no Command to take its usage and help
// from; printCommandHelp comes here for that name.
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

// Prints the page of one command and returns true, or prints nothing and returns false for a name
// it does not know, which leaves the message to the caller. The two names without a row are
// answered first, and all others through findCommand.
bool printCommandHelp(const std::string& name) {
    // This test and the one for "help" have to come before the lookup, which returns null for both
    // names and would make them look unknown.
    if (name == "run") {
        printRunHelp();
        return true;
    }
    if (name == "help") {
        std::printf("usage: velterm help [COMMAND]\n\nPrints the commands and options, or what COMMAND does.\n");
        return true;
    }
    const Command* c = findCommand(name);
    // Leaves before the first printf, so an unknown name produces no half page, and the pointer is
    // not followed when it is null.
    if (!c) return false;
    // The blank after the name is printed only when there is a usage, so "cursor" leaves no
    // trailing blank. The summary becomes a sentence: its first letter is shifted from lower to
    // upper case ('p' is 112, less 97 plus 65 gives 80, 'P'), the rest follows from the second
    // character, and a full stop is added. Each summary in the table must therefore begin with a
    // small letter a to z and end without a full stop; a capital 'R' would come out as '2', and an
    // empty summary would be read past its end.
    std::printf("usage: velterm [OPTIONS] %s%s%s\n\n%c%s.\n", c->name, *c->usage ? " " : "", c->usage,
                c->summary[0] - 'a' + 'A', c->summary + 1);
    // An empty help, as can-input has, ends the page after the summary instead of adding an empty
    // line. A row without help must hold "" and not null, because the first character is read
    // here. The newline is added here, which is why the help texts in the table end without one.
    if (*c->help) std::printf("%s\n", c->help);
    return true;
}

}  // namespace velterm
