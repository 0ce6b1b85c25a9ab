// velterm record: a live session on the host in the person's terminal,
// written out as a script or a test when it ends.
#include "paths.h"
#include "run.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console.h"
#include "private_file.h"
#include "keymap.h"
#include "recording.h"
#include "texts.h"

namespace velterm {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLookMs = 100;    // the longest pause between two reads of the keys
constexpr int kPollMs = 50;     // the waits' pause between two looks at the host
constexpr int kLongestAnswerMs = 60000;  // then it is taken as it is
constexpr int kEchoWaitMs = 1000;  // a terminal program echoes typed text within this

struct Options {
    ScriptFormat format = ScriptFormat::Vt;
    std::string output, keys;
};

const char* const kDefaultOutput[] = {"recording.vt", "test_recording.py", "RecordingTest.java"};

bool javaIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (const char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

bool parseOptions(const std::vector<std::string>& args, Session& session, Options& o, std::string& error) {
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& name = args[i];
        if (i + 1 == args.size()) {
            error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unexpected '" + shortened(name) + "'";
            return false;
        }
        const std::string& value = args[i + 1];
        if (name == "--port") {
            if (!parseNumber(value, 1, 65535, "--port", session.port, error)) return false;
        } else if (name == "--format") {
            if (value == "vt") o.format = ScriptFormat::Vt;
            else if (value == "pytest") o.format = ScriptFormat::Pytest;
            else if (value == "junit") o.format = ScriptFormat::Junit;
            else {
                error = "--format is vt, pytest or junit, not '" + shortened(value) + "'";
                return false;
            }
        } else if (name == "--output" || name == "--keys") {
            if (value.empty()) {
                error = name + " needs a file name";
                return false;
            }
            (name == "--output" ? o.output : o.keys) = value;
        } else {
            error = "unknown option '" + shortened(name) + "' (see velterm record --help)";
            return false;
        }
    }
    if (o.output.empty()) o.output = kDefaultOutput[static_cast<int>(o.format)];
    return true;
}

// The file's name without folders and the last extension.
std::string stem(const std::string& path) { return nameOf(pathOf(path).stem()); }

// Where the trace and its page go: beside the output, NAME.trace.jsonl and
// NAME.trace.html.
std::string tracePath(const std::string& output, const char* ending) {
    const std::filesystem::path p = pathOf(output);
    return nameOf(p.parent_path() / pathOf(nameOf(p.stem()) + ending));
}

// ---- The live session -------------------------------------------------------

class Live {
  public:
    Live(Session& s, Console& console, const KeyMap& keys, const Options& o)
        : s_(s), console_(console), keys_(keys), options_(o) {}

    // The first look, before the terminal is taken: false with the reason.
    bool begin(std::string& why) {
        vel_set_screen(s_.terminal, s_.rows, s_.cols);
        vel_set_poll_interval(s_.terminal, kPollMs);
        if (!look(why)) return false;
        recording_.start(rows_);
        started_ = true;
        return true;
    }

    // Until the person ends it or the host goes; the reason in `why` unless
    // it was the person.
    enum class End { Person, Host, Signal };
    End run(std::string& why) {
        draw();
        std::string bytes;
        for (bool held = false;;) {
            // What came meanwhile, without waiting: the waits below are the pause.
            const Console::Event e = console_.read(bytes, 0);
            if (e == Console::Event::Signal) return finishTyping(why) ? End::Signal : End::Host;
            if (e == Console::Event::Closed) return finishTyping(why) ? End::Person : End::Host;
            if (e == Console::Event::Quiet && held)  // a lone ESC, nothing after it: the Escape key
                for (Typed& t : reader_.flush()) queued_.push_back(std::move(t));
            for (Typed& t : reader_.feed(bytes)) queued_.push_back(std::move(t));
            held = reader_.pending();
            while (!queued_.empty() && !awaiting_) {
                const Typed t = queued_.front();
                queued_.erase(queued_.begin());
                if (t.key == Key::End) return finishTyping(why) ? End::Person : End::Host;
                if (!(t.key == Key::None ? type(t.text, why) : press(t.key, why))) return End::Host;
            }
            if (!(awaiting_ ? awaitAnswer(why) : awaitChange(why))) return End::Host;
            if (console_.resized() || changed_) draw();
        }
    }

    void finish() {
        if (awaiting_) recording_.answered(before_, rows_);
        recording_.finish(rows_);
    }
    const Recording& recording() const { return recording_; }

  private:
    // One look at the screen and the cursor; `changed_` when either moved.
    bool look(std::string& why) {
        const VelScreen* screen = nullptr;
        const VelStatus st = vel_read_screen(s_.terminal, &screen);
        if (st != VEL_TRUE) return lost(st, why);
        if (!seen_ || screen->id != screenId_) changed_ = true;
        seen_ = true;
        screenId_ = screen->id;
        Rows rows;
        for (int r = 0; r < screen->rows; ++r)
            rows.emplace_back(reinterpret_cast<const char16_t*>(screen->row[r]), static_cast<std::size_t>(screen->cols));
        rows_ = std::move(rows);
        cursorRow_ = screen->cursor.row;
        cursorCol_ = screen->cursor.col;
        return true;
    }

    // A failed call ends the session, in the words every velterm command uses.
    bool lost(VelStatus st, std::string& why) {
        outcome(st, s_, why);
        if (started_) why = "lost the host: " + why;
        return false;
    }

    void note(const std::string& text) {
        note_ = text;
        changed_ = true;
    }

    // The screen through the core's terminal rendering, cut to the window
    // (a row kept for the status line), then the status line.
    void draw() {
        changed_ = false;
        int height = 0, width = 0;
        console_.size(height, width);
        const int shown = std::min(s_.rows, height - 1 > 0 ? height - 1 : 1);
        std::vector<const velchar_t*> rowList;
        for (int r = 0; r < shown; ++r) rowList.push_back(reinterpret_cast<const velchar_t*>(rows_[static_cast<std::size_t>(r)].c_str()));
        const VelScreen view{shown, std::min(s_.cols, std::max(width, 1)), rowList.data(), {cursorRow_, cursorCol_}, 0};
        const char* drawn = "";
        int length = 0;
        std::string out;
        if (vel_render_screen(s_.terminal, &view, VEL_FORMAT_ANSI, &drawn, &length) == VEL_TRUE)
            out.assign(drawn, static_cast<std::size_t>(length));
        std::string status = " velterm record: recording to " + options_.output + " | Ctrl-] ends";
        if (!note_.empty()) status += " | " + note_;
        VelString units;
        fromUtf8(status, units);
        if (units.size() > static_cast<std::size_t>(width)) units.resize(static_cast<std::size_t>(width));
        // The status line with the cursor kept where the rendering put it.
        out += "\x1b" "7\x1b[" + std::to_string(shown + 1) + ";1H\x1b[7m" + toUtf8(units) + "\x1b[K\x1b[0m\x1b[J\x1b" "8";
        console_.write(out);
    }

    // Printable text: typed at the cursor as it comes; where it went and
    // whether the host showed it are known once the text ends.
    bool type(const std::string& text, std::string& why) {
        if (!typing_) {
            if (!settle(why)) return false;
            int row = 0, col = 0;
            const VelStatus st = vel_get_cursor(s_.terminal, &row, &col);
            if (st != VEL_TRUE) return lost(st, why);
            typing_ = true;
            typedRow_ = row > 0 && col > 0 ? row : 0;
            typedCol_ = row > 0 && col > 0 ? col : 0;
            typed_.clear();
        }
        std::string keys;
        for (const char c : text) keys += c == '[' ? std::string("[[") : std::string(1, c);
        VelString units;
        fromUtf8(keys, units);
        // Whether the host shows it is known only afterwards: no typed text in the trace.
        vel_set_trace_mask(s_.terminal, 1);
        const VelStatus st = vel_press_keys(s_.terminal, units.c_str());
        vel_set_trace_mask(s_.terminal, 0);
        if (st == VEL_FALSE) {
            // Typed where the host takes no text: what went before still counts.
            note("the host did not take the last characters");
            return finishTyping(why);
        }
        if (st != VEL_TRUE) return lost(st, why);
        typed_ += text;
        note_.clear();
        return true;
    }

    // A terminal program (--keys vt) echoes and moves its cursor a moment
    // after its keys: what it shows is read once it has taken them and is quiet.
    bool settle(std::string& why) {
        if (options_.keys != "vt") return true;
        const VelStatus st = vel_wait_input(s_.terminal, kEchoWaitMs);
        return st == VEL_TRUE || st == VEL_TIMED_OUT || lost(st, why);
    }

    bool finishTyping(std::string& why) {
        if (!typing_) return true;
        typing_ = false;
        if (!settle(why)) return false;
        if (!look(why)) return false;
        bool shown = false;
        if (typedRow_ > 0 && typedRow_ <= s_.rows) {
            VelString units;
            fromUtf8(typed_, units);
            const std::u16string want(units.begin(), units.end());
            shown = rows_[static_cast<std::size_t>(typedRow_ - 1)].compare(static_cast<std::size_t>(typedCol_ - 1),
                                                                         want.size(), want) == 0;
        }
        // A terminal program's screen (--keys vt) has no fields: the text
        // goes as keys at the cursor, and the moves that led there stay.
        const bool placed = options_.keys != "vt";
        recording_.typed(typed_, placed ? typedRow_ : 0, placed ? typedCol_ : 0, shown);
        return true;
    }

    bool press(Key key, std::string& why) {
        if (key == Key::Interrupt) {
            note("Ctrl-] ends the recording");
            return true;
        }
        const std::string& name = keys_[key];
        if (name.empty()) {
            note(keyName(key) + ": this host has no such key (--keys FILE names one)");
            return true;
        }
        if (!finishTyping(why)) return false;
        if (answers(key)) {
            if (!look(why)) return false;
            before_ = rows_;
        }
        VelString units;
        fromUtf8(name, units);
        const VelStatus st = vel_press_keys(s_.terminal, units.c_str());
        if (st == VEL_FALSE) {
            note("the host did not take " + keyName(key));
            return true;
        }
        if (st != VEL_TRUE) return lost(st, why);
        recording_.pressed(key, name);
        note_.clear();
        if (answers(key)) {
            awaiting_ = true;
            pressedAt_ = Clock::now();
            note("waiting for the host");
        }
        return true;
    }

    // Between keys: the screen again once it changed, or after a short
    // while (the keys typed meanwhile are read then).
    bool awaitChange(std::string& why) {
        const VelStatus st = vel_wait_change(s_.terminal, kLookMs);
        if (st == VEL_TRUE) return look(why);
        return st == VEL_TIMED_OUT || lost(st, why);
    }

    // After a key the host answers: the answer is in when the screen has
    // settled and the host takes input again (the demo host locks the
    // keyboard until it has answered).
    bool awaitAnswer(std::string& why) {
        const VelStatus st = vel_wait_answer(s_.terminal, VEL_DEFAULT_QUIET_MS, VEL_DEFAULT_QUIET_MS + kLookMs);
        if (st != VEL_TRUE && st != VEL_TIMED_OUT) return lost(st, why);
        if (!look(why)) return false;
        const bool late = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressedAt_).count() >
                          kLongestAnswerMs;
        if (st != VEL_TRUE && !late) return true;
        awaiting_ = false;
        recording_.answered(before_, rows_);
        note("");
        return true;
    }

    Session& s_;
    Console& console_;
    const KeyMap& keys_;
    const Options& options_;
    KeyReader reader_;
    Recording recording_;
    std::vector<Typed> queued_;  // keys that came while the host was answering
    Rows rows_, before_;
    int cursorRow_ = 0, cursorCol_ = 0;
    std::uint64_t screenId_ = 0;  // of the screen last looked at, when seen_
    bool seen_ = false;
    bool changed_ = true;
    std::string note_;
    bool typing_ = false;
    std::string typed_;
    int typedRow_ = 0, typedCol_ = 0;
    bool awaiting_ = false;
    bool started_ = false;
    Clock::time_point pressedAt_;
};

Status recordSession(const Call& call, Session& session, std::FILE* out, std::string& why) {
    Options options;
    if (!parseOptions(call.words, session, options, why)) return Status::Trouble;
    std::string name = stem(options.output);
    if (options.format == ScriptFormat::Junit && !javaIdentifier(name)) {
        why = "--output " + options.output + ": a JUnit class's file is named after the class, and '" + name +
              "' is not a Java name";
        return Status::Trouble;
    }
    if (options.format == ScriptFormat::Pytest) name = "recording";
    KeyMap keys;
    if (options.keys == "vt") {
        keys = KeyMap::vt();
    } else if (!options.keys.empty()) {
        std::string text;
        if (!readFile(options.keys, text, why) || !keys.parse(text, options.keys, why)) return Status::Trouble;
    }
    if (!Console::available(why)) return Status::Trouble;
    if (!Console::inputIsTerminal() || !Console::outputIsTerminal()) {
        why = std::string(Console::inputIsTerminal() ? "standard output" : "standard input") +
              " is not a terminal: record is a live session for a person at a terminal";
        return Status::Trouble;
    }
    // The output can be made before anything is recorded into it.
    if (std::FILE* probe = vel::files::openPrivate(options.output.c_str(), vel::files::Mode::Append, why)) {
        std::fclose(probe);
    } else {
        why = "cannot write " + why;
        return Status::Trouble;
    }

    // A trace of this session alone, beside what it writes.
    const std::string trace = tracePath(options.output, ".trace.jsonl");
    std::error_code ec;
    std::filesystem::remove(pathOf(trace), ec);
    if (vel_set_trace(session.terminal, trace.c_str()) != VEL_TRUE) {
        why = vel_error(session.terminal);
        return Status::Trouble;
    }
    Console console;
    Live live(session, console, keys, options);
    if (!live.begin(why)) return Status::Trouble;
    if (!console.open(why)) return Status::Trouble;
    const Live::End end = live.run(why);
    const std::string endedBy = console.endedBy();
    console.restore();

    live.finish();
    // The script first, before the trace's page takes room: a recording
    // that cannot be written (a full disk) is not lost but printed.
    const std::string origin = vel_peer(session.terminal);
    const std::string script = live.recording().write(options.format, name, origin);
    if (!writeFile(options.output, script, why)) {
        std::string printed;
        why += emit(out, script, printed) == Status::True ? "; the recording is printed above"
                                                          : "; the recording is lost: " + printed;
        vel_set_trace(session.terminal, nullptr);
        return Status::Trouble;
    }
    // The models of the screens typed into, beside the script; one that is
    // there already may have been edited by hand, so it is kept as it is.
    const std::string modelsNote = writeModels(live.recording().models(), options.output);
    // The trace ends with the terminal; its page is for a person to step through.
    vel_set_trace(session.terminal, nullptr);
    const std::string page = tracePath(options.output, ".trace.html");
    const bool paged = vel_trace_to_html(trace.c_str(), page.c_str()) == VEL_TRUE;
    switch (end) {
        case Live::End::Person:
            return emit(out, "velterm record: wrote " + options.output + modelsNote + ", its trace " + trace +
                                 (paged ? " and " + page : std::string()) + "\n",
                        why);
        case Live::End::Signal:
            why = "ended by " + endedBy + "; what was recorded is in " + options.output;
            return Status::Trouble;
        default:
            why += "; what was recorded is in " + options.output;
            return Status::Trouble;
    }
}

}  // namespace

// The table gives record its words as they came (kinds "|t..."): its
// options are its own.
Status runRecord(const Call& call, Session& session, std::FILE* out, std::string& why) {
    const Status status = recordSession(call, session, out, why);
    if (status != Status::True) why = "record: " + why;
    return status;
}

}  // namespace velterm
