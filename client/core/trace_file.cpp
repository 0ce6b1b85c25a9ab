/*
 * Turns the text of a trace, one JSON object a line, into the steps, entries and screens of a
 * TraceFile. parseTrace splits the text and hands whole events to a Reader, which holds back the
 * calls and screens of a session until the next start line or the end of the text. Only then does
 * flush replay the screens over one running state and give each call the screen it ended with, so
 * no screen carries over into the next session. readTraceFile stands apart and only fetches the
 * bytes.
 */
#include "trace_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "json.h"
#include "private_file.h"
#include "utf.h"

namespace vel::client {
namespace {

using json::Value;

// Whole numbers below 1e15 print without a fraction, the rest with the six significant digits of
// %g: 3 gives 3, 1234567.5 gives 1.23457e+06.
std::string numberText(double v) {
    char text[32];
    if (std::floor(v) == v && std::fabs(v) < 1e15) std::snprintf(text, sizeof text, "%.0f", v);
    else std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// An argument or result as the step list shows it.
std::string describe(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Boolean: return v.boolean ? "true" : "false";
        case Value::Kind::Number: return numberText(v.number);
        case Value::Kind::String: {
            std::string s;
            json::appendString(v.string, s);
            return s;
        }
        case Value::Kind::Array: {
            std::string s = "[";
            for (std::size_t i = 0; i < v.items.size(); ++i) s += (i ? ", " : "") + describe(v.items[i]);
            return s + "]";
        }
        case Value::Kind::Object: {
            // An object with a masked member and a numeric length describes a text left out: a
            // length of 8 becomes (8 units, masked). Other objects become key=value pairs without
            // braces, as in row=3, col=10.
            const Value* masked = v.find("masked");
            const Value* length = v.find("length");
            if (masked && length && length->isNumber()) return "(" + numberText(length->number) + " units, masked)";
            std::string s;
            for (const auto& [key, value] : v.members) s += (s.empty() ? "" : ", ") + key + "=" + describe(value);
            return s;
        }
    }
    return "";
}

std::string utf8Of(const Value* v) { return v && v->isString() ? utf::toUtf8(v->string) : std::string(); }
double numberOf(const Value* v, double otherwise = 0) { return v && v->isNumber() ? v->number : otherwise; }
// A number of the trace as an int; one outside what an int holds (a trace
// is outside input: 1e300 or NaN may stand there) counts as `otherwise`.
int intOf(const Value* v, int otherwise = 0) {
    const double n = numberOf(v, otherwise);
    // The range is tested before the cast, since converting a double that an int cannot hold is
    // undefined in C++.
    return n >= -2147483648.0 && n <= 2147483647.0 ? static_cast<int>(n) : otherwise;
}

// Applies a screen event to the state of its session.
void apply(const Value& event, TracedScreen& state) {
    const Value* shape = event.find("shape");
    const int rows = intOf(shape ? shape->find("rows") : nullptr, 24);
    const int cols = intOf(shape ? shape->find("cols") : nullptr, 80);
    // A size outside 1 to 1000 drops the whole event and leaves the state untouched.
    if (rows < 1 || cols < 1 || rows > 1000 || cols > 1000) return;
    if (rows != state.rows || cols != state.cols) {
        state.rows = rows;
        state.cols = cols;
        state.lines.assign(static_cast<std::size_t>(rows), std::u16string());
    }
    std::vector<std::u16string> read;
    if (const Value* lines = event.find("rows"); lines && lines->isArray())
        for (const Value& line : lines->items) read.push_back(line.isString() ? line.string : std::u16string());
    const Value* area = event.find("area");
    if (area && area->isArray() && area->items.size() == 4) {
        const auto at = [&](int i) { return intOf(&area->items[static_cast<std::size_t>(i)]); };
        // The area is top row, left column, bottom row, right column, counted from 1 with both
        // ends included: [2, 5, 3, 8] covers rows 2 and 3, columns 5 to 8, a width of 4.
        const int r1 = at(0), c1 = at(1), r2 = at(2), c2 = at(3);
        if (r1 < 1 || c1 < 1 || r1 > r2 || c1 > c2 || r2 > rows || c2 > cols) return;
        const auto width = static_cast<std::size_t>(c2 - c1 + 1);
        for (int r = r1; r <= r2; ++r) {
            std::u16string part = static_cast<std::size_t>(r - r1) < read.size() ? read[static_cast<std::size_t>(r - r1)]
                                                                               : std::u16string();
            // Cut or padded to exactly the width, the part replaces as many units as it brings, so
            // text to the right of the area keeps its column.
            part.resize(width, u' ');
            std::u16string& line = state.lines[static_cast<std::size_t>(r - 1)];
            // A line may end left of the area, and replace throws when its start lies past the
            // end, so blanks fill the line first.
            if (line.size() < static_cast<std::size_t>(c2)) line.resize(static_cast<std::size_t>(c2), u' ');
            line.replace(static_cast<std::size_t>(c1 - 1), width, part);
        }
    } else {
        // A read of the full screen replaces everything; the resize keeps one line for each row,
        // which the indexing in the area branch relies on.
        read.resize(static_cast<std::size_t>(rows));
        state.lines = std::move(read);
    }
    // A screen read without its cursor (a wait's look) may have moved it:
    // the cursor is drawn only where it was read with the screen.
    const Value* cursor = event.find("cursor");
    state.cursorRead = cursor && cursor->isArray() && cursor->items.size() == 2;
    state.cursorRow = state.cursorRead ? intOf(&cursor->items[0]) : 0;
    state.cursorCol = state.cursorRead ? intOf(&cursor->items[1]) : 0;
}

// Lines are compared unit by unit, so a row padded with blanks differs from the same row without
// them. `previous` is no part of the comparison.
bool sameScreen(const TracedScreen& a, const TracedScreen& b) {
    return a.rows == b.rows && a.cols == b.cols && a.lines == b.lines && a.cursorRow == b.cursorRow &&
           a.cursorCol == b.cursorCol && a.cursorRead == b.cursorRead;
}

TracedStep stepOf(const Value& call, int screen) {
    TracedStep s;
    s.t = numberOf(call.find("t"));
    s.duration = numberOf(call.find("duration"));
    s.call = utf8Of(call.find("call"));
    if (const Value* args = call.find("args"); args && args->isObject()) s.args = describe(*args);
    if (const Value* result = call.find("result"); result && result->isObject()) s.result = describe(*result);
    s.status = utf8Of(call.find("status"));
    s.error = utf8Of(call.find("error"));
    s.failed = s.status != "VEL_TRUE" && s.status != "VEL_FALSE";
    s.screen = screen;
    return s;
}

// Reads the events into a TraceFile, one session (from a start line on) at
// a time.
class Reader {
public:
    explicit Reader(TraceFile& trace) : trace_(trace) {}

    bool add(const Value& event, std::size_t lineNumber, std::string& error) {
        const std::string kind = utf8Of(event.find("event"));
        if (kind == "start") {
            // The buffered calls belong to the session before, so they become steps before
            // anything of the new one is recorded. The flush may also set latest, which is why
            // latest is reset after it.
            flush();
            std::string text = "trace started " + utf8Of(event.find("time"));
            const Value* peer = event.find("peer");
            if (peer && peer->isString()) text += " on " + utf::toUtf8(peer->string);
            trace_.entries.push_back({TraceEntry::Start, text, -1});
            started_ = true;
            trace_.ended = false;
            trace_.latest = -1;
            return true;
        }
        if (!started_) {
            error = "line " + std::to_string(lineNumber) + " comes before the trace's start line";
            return false;
        }
        trace_.ended = false;
        if (kind == "call") {
            calls_.push_back(event);
            // The step does not exist until flush, so its index is worked out ahead: with 5 steps
            // flushed and this the second call of the session, 5 + 2 - 1 = 6. It holds because
            // flush adds one step for each buffered call, in order.
            trace_.entries.push_back({TraceEntry::Call, {}, static_cast<int>(trace_.steps.size() + calls_.size() - 1)});
        } else if (kind == "screen") {
            screens_.push_back(event);
        } else if (kind == "end") {
            trace_.ended = true;
            trace_.entries.push_back(
                {TraceEntry::End, "trace ended after " + numberText(numberOf(event.find("calls"))) + " calls", -1});
        }
        return true;
    }

    bool started() const { return started_; }

    void cutShort(std::string text) {
        trace_.entries.push_back({TraceEntry::CutShort, text, -1});
        trace_.cutShort.push_back(std::move(text));
    }

    // Gives each call of the session the screen as it stood when the call
    // ended: every screen read in it and before it, none read after it.
    void flush() {
        std::vector<TracedScreen>& screens = trace_.screens;
        std::size_t next = 0;
        TracedScreen state;
        int index = -1;
        const auto keep = [&](int previous) {
            screens.push_back(state);
            screens.back().previous = previous;
            index = static_cast<int>(screens.size()) - 1;
        };
        for (const Value& call : calls_) {
            const double seq = numberOf(call.find("seq"));
            bool changed = false;
            // Takes in the screens whose seq is not above the call's: with screens 3, 5, 9 and
            // calls 4, 9, the first call gets 3 and the second gets 5 and 9. Several screens in
            // one call leave only their combined result.
            for (; next < screens_.size() && numberOf(screens_[next].find("seq")) <= seq; ++next) {
                apply(screens_[next], state);
                changed = true;
            }
            // Steps in a row share an index while the screen stays the same. index < 0 is tested
            // first because screens.back() could then belong to an earlier session or not exist.
            // Here changes are marked only against a screen of the same size.
            if (changed && (index < 0 || !sameScreen(screens.back(), state)))
                keep(index >= 0 && screens.back().rows == state.rows && screens.back().cols == state.cols
                         ? static_cast<int>(screens.size()) - 1
                         : -1);
            trace_.steps.push_back(stepOf(call, index));
        }
        // Screens read in a call still running: the latest screen, for a live view.
        bool later = false;
        for (; next < screens_.size(); ++next) {
            apply(screens_[next], state);
            later = true;
        }
        if (later && (index < 0 || !sameScreen(screens.back(), state)))
            keep(index >= 0 ? static_cast<int>(screens.size()) - 1 : -1);
        if (!calls_.empty() || !screens_.empty()) trace_.latest = index;
        calls_.clear();
        screens_.clear();
    }

private:
    TraceFile& trace_;
    bool started_ = false;
    std::vector<Value> calls_, screens_;  // the session's, in the order of the file
};

}  // namespace

bool readTraceFile(const char* path, std::string& text, std::string& error) {
    std::FILE* in = files::openFile(path, "rb");
    if (!in) {
        error = std::string("could not read the trace ") + path + ": " + std::strerror(errno);
        return false;
    }
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
    // fread gives 0 at the end and on an error alike, so the stream is asked which it was before
    // it is closed.
    const bool readWell = !std::ferror(in);
    std::fclose(in);
    if (!readWell) error = std::string("could not read the trace ") + path;
    return readWell;
}

bool parseTrace(std::string_view text, TraceFile& trace, std::string& error) {
    Reader reader(trace);
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        const bool whole = end != std::string_view::npos;
        if (!whole) end = text.size();
        ++lineNumber;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        Value event;
        if (!json::parse(line, event) || !event.isObject()) {
            // Before the first start line a bad line fails the parse, with `trace` still
            // unchanged. After it the line costs only itself and leaves a note among the entries.
            if (!reader.started()) {
                error = "line " + std::to_string(lineNumber) + " of the trace is not a JSON object";
                return false;
            }
            reader.cutShort("line " + std::to_string(lineNumber) + " is cut short (" + std::to_string(line.size()) +
                            " bytes): not shown");
            continue;
        }
        // A last line without its end, though whole JSON, may be one being written.
        if (!whole) break;
        if (!reader.add(event, lineNumber, error)) return false;
    }
    // The last session has no start line after it to flush it; without this its Call entries would
    // point at steps that do not exist.
    reader.flush();
    return true;
}

}  // namespace vel::client
