// velterm: drive the terminal of a velnory host from the command line or
// from a script, one velnoryc operation per command.
//
// Exit status: 0 true, 1 false, 2 no connection or bad usage; every status
// other than 0 comes with one line on standard error.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "velnoryc.h"
#include "words.h"

using namespace velterm;

namespace {

constexpr int kDefaultPort = 12081;

int fail(Status status, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "velterm: %s\n", message.c_str());
    return static_cast<int>(status);
}

int usageError(const std::string& message) { return fail(Status::Trouble, message); }

void printGeneralHelp() {
    std::printf(
        "usage: velterm [--port N] COMMAND [ARGUMENTS]\n"
        "       velterm [--port N] run [-q] FILE\n"
        "       velterm help [COMMAND]   or   velterm COMMAND --help\n"
        "\n"
        "Drives the terminal of a velnory host on this computer (port 12081 unless\n"
        "--port says otherwise). What the numbers select is the host's business;\n"
        "for the demo host they are 1-based rows and columns.\n"
        "\n"
        "Commands:\n");
    for (const Command& c : commands()) {
        std::string head = std::string(c.name) + (*c.usage ? " " : "") + c.usage;
        std::printf("  %-36s %s\n", head.c_str(), c.summary);
    }
    std::printf(
        "  %-36s %s\n"
        "\n"
        "Exit status: 0 true, 1 false, 2 no connection or bad usage.\n",
        "run [-q] FILE", "run a script, one command per line");
}

void printRunHelp() {
    std::printf(
        "usage: velterm [--port N] run [-q] FILE\n"
        "\n"
        "Runs the commands of FILE (\"-\" for standard input), one per line, as on\n"
        "the command line without \"velterm\". Words are separated by blanks; \"double\"\n"
        "quotes take \\\" and \\\\, 'single' quotes take everything as it is; # starts a\n"
        "comment. The whole file is checked before its first line runs. Each line is\n"
        "shown as it runs (not with -q); the run stops at the first line that is not\n"
        "true, and its status is the exit status.\n");
}

int printHelp(const std::string& name) {
    if (name == "run") {
        printRunHelp();
        return 0;
    }
    const Command* c = findCommand(name);
    if (!c) return usageError("unknown command '" + name + "' (see velterm --help)");
    std::printf("usage: velterm [--port N] %s%s%s\n\n%s.\n", c->name, *c->usage ? " " : "", c->usage, c->summary);
    if (*c->help) std::printf("%s\n", c->help);
    return 0;
}

std::string joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

struct Line {
    int number;
    std::string text;
    Call call;
};

int runScript(const std::string& path, bool quiet, int port) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(path);
        if (!file) return usageError("cannot read " + path);
        in = &file;
    }

    // Checked whole first: a typo on the last line stops the run before it starts.
    std::vector<Line> lines;
    std::string text, error;
    std::vector<std::string> words;
    for (int number = 1; std::getline(*in, text); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (!splitWords(text, words, error)) return usageError(where + error);
        if (words.empty()) continue;
        const Command* c = findCommand(words[0]);
        if (!c) return usageError(where + "unknown command '" + words[0] + "'");
        Line line{number, text.substr(text.find_first_not_of(" \t")), {}};
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        if (!prepare(*c, std::vector<std::string>(words.begin() + 1, words.end()), line.call, error))
            return usageError(where + c->name + ": " + error);
        lines.push_back(std::move(line));
    }

    for (const Line& line : lines) {
        if (!quiet) {
            std::printf("> %s\n", line.text.c_str());
            std::fflush(stdout);
        }
        std::string why;
        const Status s = execute(line.call, port, stdout, why);
        if (s == Status::True) continue;
        const std::string where = path + ":" + std::to_string(line.number) + ": ";
        return fail(s, where + (s == Status::False ? line.text + ": " + why : why));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int port = kDefaultPort;
    std::size_t i = 0;
    while (i < args.size() && args[i].rfind("-", 0) == 0) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            printGeneralHelp();
            return 0;
        }
        std::string value;
        if (a == "--port" || a == "-p") {
            if (i + 1 == args.size()) return usageError("--port needs a number");
            value = args[i + 1];
            i += 2;
        } else if (a.rfind("--port=", 0) == 0) {
            value = a.substr(7);
            i += 1;
        } else {
            return usageError("unknown option " + a + " (see velterm --help)");
        }
        char* end = nullptr;
        const long p = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || p < 1 || p > 65535)
            return usageError("--port takes a number from 1 to 65535, not '" + value + "'");
        port = static_cast<int>(p);
    }
    if (i == args.size()) return usageError("no command (see velterm --help)");

    const std::string name = args[i];
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    if (name == "help") {
        if (rest.empty()) {
            printGeneralHelp();
            return 0;
        }
        return printHelp(rest[0]);
    }
    if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) return printHelp(name);

    resetport(port);
    if (name == "run") {
        const bool quiet = !rest.empty() && rest[0] == "-q";
        if (rest.size() != (quiet ? 2u : 1u)) return usageError("run: expected [-q] FILE (see velterm run --help)");
        return runScript(rest.back(), quiet, port);
    }

    const Command* c = findCommand(name);
    if (!c) return usageError("unknown command '" + name + "' (see velterm --help)");
    Call call;
    std::string error;
    if (!prepare(*c, rest, call, error)) return usageError(name + ": " + error);
    std::string why;
    const Status s = execute(call, port, stdout, why);
    if (s == Status::True) return 0;
    std::vector<std::string> shown{name};
    shown.insert(shown.end(), rest.begin(), rest.end());
    return fail(s, s == Status::False ? joined(shown) + ": " + why : why);
}
