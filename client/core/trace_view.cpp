#include "trace_view.h"

#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "json.h"
#include "snapshot.h"
#include "utf.h"

namespace vel::client {
namespace {

using json::Value;

struct ScreenState {
    int rows = 0, cols = 0;
    std::vector<std::u16string> lines;
    int cursorRow = 0, cursorCol = 0;
    bool cursorRead = false;  // with the latest screen read: a cursor of an earlier one is not drawn on it
};

struct Step {
    double t = 0, duration = 0;
    std::string call, args, status, result, error;
    bool failed = false;
    int screen = -1;  // index into the states, -1 before any screen was read
};

struct Row {
    enum Kind { Start, Call, End } kind;
    std::string text;  // Start and End
    int step = -1;     // Call
};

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
    return n >= -2147483648.0 && n <= 2147483647.0 ? static_cast<int>(n) : otherwise;
}

void escaped(std::string_view s, std::string& out) { appendXmlEscaped(s, out); }

// Applies a screen event to the state of its session.
void apply(const Value& event, ScreenState& state) {
    const Value* shape = event.find("shape");
    const int rows = intOf(shape ? shape->find("rows") : nullptr, 24);
    const int cols = intOf(shape ? shape->find("cols") : nullptr, 80);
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
        const int r1 = at(0), c1 = at(1), r2 = at(2), c2 = at(3);
        if (r1 < 1 || c1 < 1 || r1 > r2 || c1 > c2 || r2 > rows || c2 > cols) return;
        const auto width = static_cast<std::size_t>(c2 - c1 + 1);
        for (int r = r1; r <= r2; ++r) {
            std::u16string part = static_cast<std::size_t>(r - r1) < read.size() ? read[static_cast<std::size_t>(r - r1)]
                                                                               : std::u16string();
            part.resize(width, u' ');
            std::u16string& line = state.lines[static_cast<std::size_t>(r - 1)];
            if (line.size() < static_cast<std::size_t>(c2)) line.resize(static_cast<std::size_t>(c2), u' ');
            line.replace(static_cast<std::size_t>(c1 - 1), width, part);
        }
    } else {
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

bool sameScreen(const ScreenState& a, const ScreenState& b) {
    return a.rows == b.rows && a.cols == b.cols && a.lines == b.lines && a.cursorRow == b.cursorRow &&
           a.cursorCol == b.cursorCol && a.cursorRead == b.cursorRead;
}

struct Session {
    std::vector<Value> calls, screens;  // in the order of the file
};

class Viewer {
public:
    bool add(const Value& event, std::size_t lineNumber, std::string& error) {
        const std::string kind = utf8Of(event.find("event"));
        if (kind == "start") {
            flush();
            std::string text = "trace started " + utf8Of(event.find("time"));
            const Value* peer = event.find("peer");
            if (peer && peer->isString()) text += " on " + utf::toUtf8(peer->string);
            rows_.push_back({Row::Start, text, -1});
            started_ = true;
            ended_ = false;
            latest_ = -1;
            return true;
        }
        if (!started_) {
            error = "line " + std::to_string(lineNumber) + " comes before the trace's start line";
            return false;
        }
        ended_ = false;
        if (kind == "call") {
            session_.calls.push_back(event);
            rows_.push_back({Row::Call, {}, static_cast<int>(steps_.size() + session_.calls.size() - 1)});
        } else if (kind == "screen") {
            session_.screens.push_back(event);
        } else if (kind == "end") {
            ended_ = true;
            rows_.push_back({Row::End, "trace ended after " + numberText(numberOf(event.find("calls"))) + " calls", -1});
        }
        return true;
    }

    bool started() const { return started_; }
    // A line of the list that is no call: a torn line passed over.
    void note(std::string text) {
        rows_.push_back({Row::Start, text, -1});
        notes_.push_back(std::move(text));
    }

    void render(std::string& out) {
        flush();
        int failures = 0, first = -1;
        for (std::size_t i = 0; i < steps_.size(); ++i)
            if (steps_[i].failed && failures++ == 0) first = static_cast<int>(i);
        const int selected = first >= 0 ? first : static_cast<int>(steps_.size()) - 1;
        out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>velnory trace: " +
               std::to_string(steps_.size()) + " steps, " + std::to_string(failures) +
               " failed</title>\n<style>\n" + kStyle + screenStyle() + "</style>\n</head>\n<body>\n";
        out += "<div id=\"view\">\n<div id=\"screens\">\n<p id=\"no-screen\" hidden>no screen read yet</p>\n";
        // A trace is outside input: one edited to hold thousands of huge
        // screens must not make a page no browser opens. The screens past
        // the bound are named, not drawn.
        const std::size_t start = out.size();
        for (std::size_t k = 0; k < states_.size(); ++k) {
            if (out.size() - start <= kMostScreenBytes) {
                renderState(k, out);
                continue;
            }
            out += "<div class=\"screen-at\" data-screen=\"" + std::to_string(k) +
                   "\" hidden><p class=\"caption\">screen not drawn: the page draws at most " +
                   std::to_string(kMostScreenBytes >> 20) + " MiB of screens</p></div>\n";
        }
        out += "</div>\n<p id=\"detail\"></p>\n</div>\n";
        out += "<div id=\"list\">\n<div id=\"steps\">\n<div class=\"head\"><span>time</span><span>call</span>"
               "<span>arguments</span><span>status</span><span>duration</span><span>reason</span></div>\n";
        std::size_t inPart = 0;  // rows in the part being written
        for (const Row& row : rows_) {
            if (inPart == kRowsPerPart) {
                out += "</div>\n";
                inPart = 0;
            }
            if (inPart++ == 0) out += "<div class=\"part\">\n";
            if (row.kind != Row::Call) {
                out += "<div class=\"note\"><span>";
                escaped(row.text, out);
                out += "</span></div>\n";
                continue;
            }
            const Step& s = steps_[static_cast<std::size_t>(row.step)];
            char time[32], duration[32];
            std::snprintf(time, sizeof time, "%.3f s", s.t);
            std::snprintf(duration, sizeof duration, "%.1f ms", s.duration * 1000);
            out += std::string("<div class=\"step") + (s.failed ? " failed" : "") + "\" data-step=\"" +
                   std::to_string(row.step) + "\" data-screen=\"" + std::to_string(s.screen) + "\"><span>" + time +
                   "</span><span class=\"call\">";
            escaped(s.call, out);
            out += "</span><span class=\"args\">";
            escaped(s.args, out);
            if (!s.result.empty()) {
                out += " \xe2\x86\x92 ";  // an arrow
                escaped(s.result, out);
            }
            out += "</span><span class=\"status\">";
            escaped(s.status, out);
            out += std::string("</span><span>") + duration + "</span><span class=\"reason\">";
            escaped(s.error, out);
            out += "</span></div>\n";
        }
        if (inPart > 0) out += "</div>\n";
        out += "</div>\n</div>\n<script>\n\"use strict\";\nconst selectedOnOpen = " + std::to_string(selected) +
               ";\n" + kScript + "</script>\n</body>\n</html>\n";
    }

    // The live view: the latest screen as text and the last `count` steps.
    bool tail(int count, std::string& out) {
        flush();
        int failures = 0;
        for (const Step& step : steps_) failures += step.failed ? 1 : 0;
        out += "velnory trace: " + std::to_string(steps_.size()) + " calls, " + std::to_string(failures) +
               " failed" + (ended_ ? ", ended" : "") + "\n";
        for (const std::string& n : notes_) out += n + "\n";
        if (latest_ >= 0) {
            const ScreenState& st = states_[static_cast<std::size_t>(latest_)];
            const std::vector<std::u16string_view> lines(st.lines.begin(), st.lines.end());
            renderSnapshot(lines, st.rows, st.cols, {st.cursorRow, st.cursorCol}, VEL_FORMAT_TEXT, out);
        } else {
            out += "no screen read yet\n";
        }
        const std::size_t from = steps_.size() > static_cast<std::size_t>(count) ? steps_.size() - count : 0;
        for (std::size_t i = from; i < steps_.size(); ++i) {
            const Step& st = steps_[i];
            char head[64];
            std::snprintf(head, sizeof head, "%10.3f s %s ", st.t, st.failed ? "!" : " ");
            char duration[32];
            std::snprintf(duration, sizeof duration, " %.1f ms", st.duration * 1000);
            out += head + st.call + "(" + st.args + ") " + st.status + duration;
            if (!st.result.empty()) out += " -> " + st.result;
            if (!st.error.empty()) out += ": " + st.error;
            out += "\n";
        }
        return ended_;
    }

private:
    // Gives each call of the session the screen as it stood when the call
    // ended: every screen read in it and before it, none read after it.
    void flush() {
        std::size_t next = 0;
        ScreenState state;
        int index = -1;
        for (const Value& call : session_.calls) {
            const double seq = numberOf(call.find("seq"));
            bool changed = false;
            for (; next < session_.screens.size() && numberOf(session_.screens[next].find("seq")) <= seq; ++next) {
                apply(session_.screens[next], state);
                changed = true;
            }
            if (changed && (index < 0 || !sameScreen(states_.back(), state))) {
                previous_.push_back(index >= 0 && states_.back().rows == state.rows &&
                                            states_.back().cols == state.cols
                                        ? static_cast<int>(states_.size()) - 1
                                        : -1);
                states_.push_back(state);
                index = static_cast<int>(states_.size()) - 1;
            }
            steps_.push_back(stepOf(call, index));
        }
        // Screens read in a call still running: the latest screen, for a live view.
        bool later = false;
        for (; next < session_.screens.size(); ++next) {
            apply(session_.screens[next], state);
            later = true;
        }
        if (later && (index < 0 || !sameScreen(states_.back(), state))) {
            previous_.push_back(index >= 0 ? static_cast<int>(states_.size()) - 1 : -1);
            states_.push_back(state);
            index = static_cast<int>(states_.size()) - 1;
        }
        if (!session_.calls.empty() || !session_.screens.empty()) latest_ = index;
        session_ = {};
    }

    static Step stepOf(const Value& call, int screen) {
        Step s;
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

    void renderState(std::size_t k, std::string& out) const {
        const ScreenState& s = states_[k];
        const std::vector<std::u16string_view> lines(s.lines.begin(), s.lines.end());
        std::vector<std::u16string_view> before;
        if (previous_[k] >= 0) {
            const ScreenState& p = states_[static_cast<std::size_t>(previous_[k])];
            before.assign(p.lines.begin(), p.lines.end());
        }
        const std::span<const std::u16string_view> beforeSpan(before);
        out += "<div class=\"screen-at\" data-screen=\"" + std::to_string(k) + "\" hidden>";
        renderScreenElement(lines, s.rows, s.cols, {s.cursorRow, s.cursorCol}, previous_[k] >= 0 ? &beforeSpan : nullptr,
                            out);
        out += "<p class=\"caption\">" + std::to_string(s.rows) + " \xc3\x97 " + std::to_string(s.cols) + ", ";
        const bool cursorOn = s.cursorRow >= 1 && s.cursorRow <= s.rows && s.cursorCol >= 1 && s.cursorCol <= s.cols;
        out += !s.cursorRead ? std::string("cursor not read with this screen")
               : cursorOn    ? "cursor " + std::to_string(s.cursorRow) + " " + std::to_string(s.cursorCol)
                             : std::string("cursor not on the screen");
        out += "</p></div>\n";
    }

    static constexpr std::size_t kRowsPerPart = 100;

    static constexpr std::size_t kMostScreenBytes = 32u << 20;  // thousands of screens of 24 x 80

    static constexpr const char* kStyle =
        "html, body { height: 100%; }\n"
        "body { margin: 0; padding: 12px; box-sizing: border-box; display: flex; flex-direction: column;"
        " background: #202020; color: #d0d0d0; font: 13px sans-serif; }\n"
        "#view { flex: none; padding-bottom: 8px; }\n"
        // The header stays in view; rows scrolled to stop below it, not under it.
        "#list { flex: 1; min-height: 8em; overflow: auto; border-top: 1px solid #444; scroll-padding-top: 2em; }\n"
        "p.caption, #detail, #no-screen { margin: 6px 0 0; color: #b0b0b0; }\n"
        "#detail { white-space: pre-wrap; font-family: ui-monospace, 'DejaVu Sans Mono', monospace; }\n"
        // Rows of a grid of their own, in parts of kRowsPerPart that the
        // browser lays out only once they scroll into view: a table of ten
        // thousand rows took a second to lay out.
        ".part { content-visibility: auto; contain-intrinsic-size: auto 1800px; }\n"
        ".head, .step, .note { display: grid; grid-template-columns: 6em 11em minmax(0, 3fr) 12em 6em minmax(0, 2fr); }\n"
        ".head > span, .step > span, .note > span { text-align: left; padding: 2px 8px; white-space: nowrap;"
        " overflow: hidden; text-overflow: ellipsis; }\n"
        ".step > span.args, .step > span.reason { white-space: normal; overflow-wrap: anywhere; }\n"
        ".head { color: #909090; border-bottom: 1px solid #444; position: sticky; top: 0; z-index: 1;"
        " background: #202020; }\n"
        ".note > span { grid-column: 1 / -1; }\n"
        ".step { cursor: pointer; }\n"
        ".step:hover { background: #2c2c2c; }\n"
        ".step.failed > span { color: #ff7070; }\n"
        ".step.failed > span.status::before { content: \"\\2716  \"; }\n"
        ".step.selected { background: #33475e !important; }\n"
        ".note > span { color: #808080; font-style: italic; }\n"
        "span.call, span.args { font-family: ui-monospace, 'DejaVu Sans Mono', monospace; }\n"
        ".changed { background: #0d5a24; }\n";

    static constexpr const char* kScript =
        "const steps = Array.from(document.querySelectorAll(\".step\"));\n"
        "const screens = Array.from(document.querySelectorAll(\".screen-at\"));\n"
        "const detail = document.getElementById(\"detail\");\n"
        "let current = -1;\n"
        "function select(i) {\n"
        "  if (i < 0 || i >= steps.length) return;\n"
        "  if (current >= 0) steps[current].classList.remove(\"selected\");\n"
        "  current = i;\n"
        "  const row = steps[i];\n"
        "  row.classList.add(\"selected\");\n"
        "  const screen = Number(row.dataset.screen);\n"
        "  screens.forEach((s, k) => { s.hidden = k !== screen; });\n"
        "  document.getElementById(\"no-screen\").hidden = screen >= 0;\n"
        "  const cell = (c) => row.children[c].textContent;\n"
        "  detail.textContent = \"step \" + (i + 1) + \" of \" + steps.length + \", \" + cell(0) + \": \" + cell(1) +\n"
        "    \"(\" + cell(2) + \") \" + cell(3) + \" in \" + cell(4) + (cell(5) ? \"\\n\" + cell(5) : \"\");\n"
        "  row.scrollIntoView({block: \"nearest\"});\n"
        "}\n"
        "steps.forEach((row, i) => row.addEventListener(\"click\", () => select(i)));\n"
        "document.addEventListener(\"keydown\", (e) => {\n"
        "  const to = {ArrowDown: current + 1, ArrowUp: current - 1, Home: 0, End: steps.length - 1}[e.key];\n"
        "  if (to === undefined) return;\n"
        "  e.preventDefault();\n"
        "  select(to);\n"
        "});\n"
        "select(selectedOnOpen);\n";

    bool started_ = false, ended_ = false;
    int latest_ = -1;  // the state of the latest screen read, -1 for none
    Session session_;
    std::vector<Step> steps_;
    std::vector<Row> rows_;
    std::vector<std::string> notes_;
    std::vector<ScreenState> states_;
    std::vector<int> previous_;  // per state: the state its changes are marked against, or -1
};

// Feeds every whole line of `text` to the viewer; false with `error` set. A
// line torn by a write that failed (a full disk) is passed over with a note,
// so what was written before it and after it is still shown; the first line
// must be whole, or the file is not a trace.
bool feed(std::string_view text, Viewer& viewer, std::string& error) {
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
            if (!viewer.started()) {
                error = "line " + std::to_string(lineNumber) + " of the trace is not a JSON object";
                return false;
            }
            viewer.note("line " + std::to_string(lineNumber) + " is cut short (" + std::to_string(line.size()) +
                        " bytes): not shown");
            continue;
        }
        // A last line without its end, though whole JSON, may be one being written.
        if (!whole) break;
        if (!viewer.add(event, lineNumber, error)) return false;
    }
    return true;
}

}  // namespace

bool renderTraceView(std::string_view text, std::string& html, std::string& error) {
    Viewer viewer;
    if (!feed(text, viewer, error)) return false;
    viewer.render(html);
    return true;
}

bool renderTraceTail(std::string_view text, int steps, std::string& out, bool& ended, std::string& error) {
    Viewer viewer;
    if (!feed(text, viewer, error)) return false;
    ended = viewer.tail(steps, out);
    return true;
}

}  // namespace vel::client
