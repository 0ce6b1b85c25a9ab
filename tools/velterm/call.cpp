// Checking a call before it runs: its options and arguments against the
// command's table entry, converted.
#include <charconv>
#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdlib>

#include "commands.h"
#include "private_file.h"

namespace velterm {
namespace {

// Turns the words that follow a command's name into a Call ready to run, or into one error
// message. prepare takes the leading options through takeOption, refuses combinations that exclude
// each other, then checks the number of arguments and converts each by its letter in the command's
// kinds string. Converted texts, numbers and field names are appended to the Call in argument
// order. A false return leaves the Call half filled and the reason in error, so the Call must not
// be used then.
constexpr int kMaxMs = 60 * 1000;
constexpr int kMaxShape = 1000;
constexpr std::size_t kQuotedCharacters = 60;

// The spaces around both the list and the name make only whole words match: with "--interval" in
// the list, "--in" is not found by it.
bool hasOption(const Command& command, const std::string& name) {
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
    // The limit counts VelString units after conversion, not the bytes of the argument.
    if (text.size() > VEL_MAX_TEXT_UNITS) {
        error = tooLongMessage();
        return false;
    }
    call.texts.push_back(std::move(text));
    return true;
}

// --env: the text is the value of the environment variable the argument
// names, taken as it is (for keys: as typed text, each '[' doubled). Read
// when the call is checked, so a script without it stops before it starts.
bool takeSecret(const std::string& name, bool asKeys, Call& call, std::string& error) {
    std::string value;
    if (name.empty() || !vel::files::environment(name.c_str(), value)) {
        error = "--env: " + (name.empty() ? std::string("no variable named") : shortened(name) + " is not set");
        return false;
    }
    std::string text;
    // No byte of a multibyte UTF-8 character equals '[', so going byte by byte cannot split one.
    // As keys, "a[b" becomes "a[[b", and the doubled form is what the length limit counts.
    for (const char c : value) text += asKeys && c == '[' ? std::string("[[") : std::string(1, c);
    // Never quoted in a message: it is a secret.
    if (takeText(text, false, call, error)) return true;
    // takeText's message may quote the value, so it has to be replaced on every failure. With
    // nonEmpty false only two causes are left: too long, or not UTF-8.
    error = "--env: " + shortened(name) + (error.rfind("text too long", 0) == 0 ? ": " + tooLongMessage() : " is not UTF-8 text");
    return false;
}

// A field's NAME=VALUE; VALUE "@env:VAR" is the variable's value, read when
// the call is checked as --env's are, and "@@..." a value that begins with "@".
bool takeField(const std::string& arg, Call& call, std::string& error) {
    const std::size_t equals = arg.find('=');
    // A "=" at index 0 would give a field without a name. Only the first "=" separates, so "a=b=c"
    // is the field a with the value "b=c".
    if (equals == std::string::npos || equals == 0) {
        error = "expected NAME=VALUE, not '" + shortened(arg) + "'";
        return false;
    }
    const std::string name = arg.substr(0, equals), value = arg.substr(equals + 1);
    // Each name is followed by exactly one text when the conversion succeeds, so names and field
    // texts stay in the same order. An empty VALUE is accepted.
    call.fieldNames.push_back(name);
    if (value.rfind("@env:", 0) == 0) return takeSecret(value.substr(5), false, call, error);
    // Only one "@" is dropped: "@@env:X" gives the plain text "@env:X".
    return takeText(value.rfind("@@", 0) == 0 ? value.substr(1) : value, false, call, error);
}

const char* const kFormats[] = {"text", "plain", "json", "html", "svg", "ansi"};  // in VelFormat's order

// Takes the option at args[i] and its values; false with a message.
bool takeOption(const std::vector<std::string>& args, std::size_t& i, Call& call, std::string& error) {
    const std::string name = args[i];
    // Counts from the current i, so it must be called before i moves past the option.
    const auto value = [&](std::size_t k) -> const std::string* {
        if (i + k < args.size()) return &args[i + k];
        error = name + " needs a value";
        return nullptr;
    };
    if (name == "--clear" || name == "--gone" || name == "--any" || name == "--regex" || name == "--env" ||
        name == "--raw" || name == "--write") {
        (name == "--clear"   ? call.clear
         : name == "--gone"  ? call.gone
         : name == "--any"   ? call.any
         : name == "--regex" ? call.regex
         : name == "--env"   ? call.fromEnv
         : name == "--write" ? call.write
                             : call.raw) = true;
        i += 1;
        return true;
    }
    if (name == "--in") {
        int* corners[] = {&call.area.row1, &call.area.col1, &call.area.row2, &call.area.col2};
        for (std::size_t k = 1; k <= 4; ++k) {
            const std::string* v = value(k);
            // Any int is accepted as a corner here, also a negative one or a pair the wrong way
            // round.
            if (!v || !parseNumber(*v, INT_MIN, INT_MAX, "--in", *corners[k - 1], error)) return false;
        }
        call.inArea = true;
        i += 5;
        return true;
    }
    const std::string* v = value(1);
    if (!v) return false;
    // The options from here on take exactly one value, so i can pass both words before the value
    // is judged.
    i += 2;
    if (name == "--timeout") {
        // Recorded apart from the number, so that a --timeout equal to the default still counts as
        // given.
        call.timeoutGiven = true;
        return parseNumber(*v, 0, INT_MAX, "--timeout", call.timeoutMs, error);
    }
    if (name == "--settled") return parseNumber(*v, 0, kMaxMs, "--settled", call.settledMs, error);
    if (name == "--interval") return parseNumber(*v, 1, kMaxMs, "--interval", call.intervalMs, error);
    if (name == "--rows") return parseNumber(*v, 1, kMaxShape, "--rows", call.rows, error);
    if (name == "--cols") return parseNumber(*v, 1, kMaxShape, "--cols", call.cols, error);
    if (name == "--port") return parseNumber(*v, 1, 65535, "--port", call.port, error);
    if (name == "--reply-timeout") return parseNumber(*v, 0, 24 * 3600 * 1000, "--reply-timeout", call.replyMs, error);
    if (name == "--address" || name == "--trace" || name == "--screens" || name == "--policy" || name == "--export-dir") {
        (name == "--address"   ? call.address
         : name == "--trace"   ? call.trace
         : name == "--screens" ? call.screens
         : name == "--policy"  ? call.policy
                               : call.exportDir) = *v;
        if (!v->empty()) return true;
        error = name + (name == "--address" ? " needs an address" : name == "--export-dir" ? " needs a folder" : " needs a file name");
        return false;
    }
    if (name == "--key" || name == "--name") {
        (name == "--key" ? call.key : call.name) = *v;
        if (!v->empty()) return true;
        error = name + (name == "--key" ? " needs a key" : " needs a name");
        return false;
    }
    if (name == "--output") {
        call.output = *v;
        if (!v->empty()) return true;
        error = "--output needs a file name";
        return false;
    }
    // Whatever reaches this loop is treated as --format. A new option in a command's table needs a
    // branch above, or its value is looked up as a format name.
    for (int f = 0; f < static_cast<int>(std::size(kFormats)); ++f) {
        if (*v == kFormats[f]) {
            call.format = static_cast<VelFormat>(f);
            return true;
        }
    }
    error = "--format is text, plain, json, html, svg or ansi, not '" + shortened(*v) + "'";
    return false;
}

}  // namespace

// Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The cut falls at the
// start of the 61st character, so 60 characters come back whole and valid text is not cut inside a
// character.
std::string shortened(const std::string& argument) {
    std::size_t characters = 0, at = 0;
    for (; at < argument.size(); ++at) {
        if ((static_cast<unsigned char>(argument[at]) & 0xC0) == 0x80) continue;
        if (characters++ == kQuotedCharacters) return argument.substr(0, at) + "...";
    }
    return argument;
}

// takeSecret recognises this message by its first words, "text too long"; change the two together.
std::string tooLongMessage() {
    return "text too long: at most " + std::to_string(VEL_MAX_TEXT_UNITS) + " characters";
}

// The whole text must be the number: from_chars takes no leading space or "+", and at == end
// refuses a tail, as in "12x". A number outside the range has already been stored in value when
// false is returned.
bool parseNumber(const std::string& text, int least, int most, const char* what, int& value, std::string& error) {
    const char* end = text.data() + text.size();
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
    // Starting from the defaults keeps anything of an earlier call out. The default settledMs has
    // to be negative, since the tests below take >= 0 to mean that --settled was given.
    call = Call{};
    call.command = &command;
    std::size_t first = 0;
    // The first word that does not begin with "--", or that this command does not list, ends the
    // options. After a bare "--" even a listed option name is an argument.
    while (first < args.size() && args[first].rfind("--", 0) == 0) {
        if (args[first] == "--") {
            ++first;
            break;
        }
        if (!hasOption(command, args[first])) break;  // a text that starts with "--"
        if (!takeOption(args, first, call, error)) return false;
    }

    // The ways of waiting other than for one text.
    if ((call.settledMs >= 0) + call.any + call.regex > 1 || ((call.settledMs >= 0 || call.any) && call.gone) ||
        (call.settledMs >= 0 && call.inArea)) {
        error = "--any, --regex and --settled go one at a time; --gone goes with a text or --regex, --in not "
                "with --settled";
        return false;
    }
    std::string kinds = command.kinds;
    if (call.settledMs >= 0) kinds = "";
    // --any takes as many texts as are given, none of them empty. The minimum of one letter makes
    // an empty list fail the count below.
    if (call.any) kinds.assign(std::max<std::size_t>(args.size() - first, 1), 'T');
    // The bar parts required from optional arguments and is no argument itself. "t|mm" takes 1 to
    // 3 arguments; "t&mm" takes 1 or 3, but not 2.
    const std::size_t bar = kinds.find_first_of("|&");
    const std::size_t required = bar == std::string::npos ? kinds.size() : bar;
    const std::size_t most = bar == std::string::npos ? kinds.size() : kinds.size() - 1;
    const std::size_t count = args.size() - first;
    const bool allOrNone = bar != std::string::npos && kinds[bar] == '&';
    if (count < required || count > most || (allOrNone && count != required && count != most)) {
        error = std::string("expected ") + (*command.usage ? command.usage : "no arguments") + " (see velterm " +
                command.name + " --help)";
        return false;
    }
    call.words.assign(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& arg = call.words[i];
        // Past the required arguments the index steps over the bar: in "t|mm" the argument at i ==
        // 1 has its letter at index 2.
        const char kind = kinds[i < required ? i : i + 1];
        if ((kind == 't' || kind == 'T') && call.fromEnv) {
            if (!takeSecret(arg, command.name == std::string("keys"), call, error)) return false;
            continue;
        }
        if (kind == 't' || kind == 'T') {
            if (!takeText(arg, kind == 'T', call, error)) return false;
            continue;
        }
        if (kind == 'f') {
            if (!takeField(arg, call, error)) return false;
            continue;
        }
        int value = 0;
        // A letter without a case of its own is read as a plain int of any size.
        const bool ok = kind == 'm'   ? parseNumber(arg, 0, kMaxMs, "milliseconds", value, error)
                        : kind == 's' ? parseNumber(arg, 1, kMaxShape, "rows and columns", value, error)
                                      : parseNumber(arg, INT_MIN, INT_MAX, "a number", value, error);
        if (!ok) return false;
        call.numbers.push_back(value);
    }
    if (call.regex) {
        VelString units;
        if (!fromUtf8(call.words[0], units)) {
            error = "not UTF-8 text: '" + shortened(call.words[0]) + "'";
            return false;
        }
        // The regex class reports a bad pattern by throwing; caught here, it becomes an error
        // message like the other refusals.
        try {
            call.pattern.assign(toWide(units.data(), units.size()));
        } catch (const std::regex_error& e) {
            error = "not a regular expression: '" + shortened(call.words[0]) + "': " + e.what();
            return false;
        }
    }
    return true;
}

}  // namespace velterm
