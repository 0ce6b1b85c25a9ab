/*
 * Draws a parsed trace in two forms: an HTML page, and a short plain-text tail of the latest
 * screen and steps. Each entry function parses the whole text into a TraceFile of its own and lets
 * a Viewer append to the caller's string. In the page the screens are written hidden and each step
 * row names its screen by index; the script then shows the one of the selected step. Markup, style
 * and script rely on the order of screens, steps and cells, so a change to one must be carried
 * into the others.
 */
#include "trace_view.h"

#include <cstdio>
#include <span>
#include <vector>

#include "snapshot.h"
#include "trace_file.h"

namespace vel::client {
namespace {

void escaped(std::string_view s, std::string& out) { appendXmlEscaped(s, out); }

// The TraceFile is held by reference and must outlive the Viewer.
class Viewer {
public:
    explicit Viewer(const TraceFile& trace) : trace_(trace) {}

    void render(std::string& out) const {
        // The page opens on the first failure, or on the last step when none failed: failures at 4
        // and 7 select 4, ten good steps select 9, and a trace without steps gives -1, which the
        // script ignores.
        int failures = 0, first = -1;
        for (std::size_t i = 0; i < trace_.steps.size(); ++i)
            if (trace_.steps[i].failed && failures++ == 0) first = static_cast<int>(i);
        const int selected = first >= 0 ? first : static_cast<int>(trace_.steps.size()) - 1;
        out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>velnory trace: " +
               std::to_string(trace_.steps.size()) + " steps, " + std::to_string(failures) +
               " failed</title>\n<style>\n" + kStyle + screenStyle() + "</style>\n</head>\n<body>\n";
        out += "<div id=\"view\">\n<div id=\"screens\">\n<p id=\"no-screen\" hidden>no screen read yet</p>\n";
        // A trace is outside input: one edited to hold thousands of huge
        // screens must not make a page no browser opens. The screens past
        // the bound are named, not drawn.
        const std::size_t start = out.size();
        for (std::size_t k = 0; k < trace_.screens.size(); ++k) {
            // The size is tested before a screen is drawn, so the last one drawn may run past the
            // bound. From then on all are placeholders, as `out` only grows.
            if (out.size() - start <= kMostScreenBytes) {
                renderState(k, out);
                continue;
            }
            // A placeholder keeps the class screen-at because the script finds screens by their
            // position among such elements; leaving one out would shift those after it.
            out += "<div class=\"screen-at\" data-screen=\"" + std::to_string(k) +
                   "\" hidden><p class=\"caption\">screen not drawn: the page draws at most " +
                   std::to_string(kMostScreenBytes >> 20) + " MiB of screens</p></div>\n";
        }
        out += "</div>\n<p id=\"detail\"></p>\n</div>\n";
        out += "<div id=\"list\">\n<div id=\"steps\">\n<div class=\"head\"><span>time</span><span>call</span>"
               "<span>arguments</span><span>status</span><span>duration</span><span>reason</span></div>\n";
        std::size_t inPart = 0;  // rows in the part being written
        for (const TraceEntry& row : trace_.entries) {
            // With 100 rows to a part, 250 entries make parts of 100, 100 and 50. A full part is
            // closed here only when another row comes, so the last one, full or not, is closed
            // after the loop.
            if (inPart == kRowsPerPart) {
                out += "</div>\n";
                inPart = 0;
            }
            if (inPart++ == 0) out += "<div class=\"part\">\n";
            // A note lacks the class step, so the script's list holds calls alone and the arrow
            // keys pass over notes. Call entries come in step order, which makes a row's place in
            // that list equal to its step index.
            if (row.kind != TraceEntry::Call) {
                out += "<div class=\"note\"><span>";
                escaped(row.text, out);
                out += "</span></div>\n";
                continue;
            }
            const TracedStep& s = trace_.steps[static_cast<std::size_t>(row.step)];
            char time[32], duration[32];
            // Times are seconds taken from the trace and may be as large as 1e300; snprintf cuts
            // the text to the buffer. A duration of 0.0153 shows as 15.3 ms.
            std::snprintf(time, sizeof time, "%.3f s", s.t);
            std::snprintf(duration, sizeof duration, "%.1f ms", s.duration * 1000);
            // The six cells follow the header's order, and the script reads them by number: 0
            // time, 1 call, 2 arguments, 3 status, 4 duration, 5 reason. A result shares cell 2
            // with the arguments.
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
        // The script comes last so that the elements it looks up already exist, and selectedOnOpen
        // is declared before kScript, whose last line uses it.
        out += "</div>\n</div>\n<script>\n\"use strict\";\nconst selectedOnOpen = " + std::to_string(selected) +
               ";\n" + kScript + "</script>\n</body>\n</html>\n";
    }

    // The live view: the latest screen as text and the last `count` steps.
    void tail(int count, std::string& out) const {
        int failures = 0;
        for (const TracedStep& step : trace_.steps) failures += step.failed ? 1 : 0;
        out += "velnory trace: " + std::to_string(trace_.steps.size()) + " calls, " + std::to_string(failures) +
               " failed" + (trace_.ended ? ", ended" : "") + "\n";
        for (const std::string& n : trace_.cutShort) out += n + "\n";
        if (trace_.latest >= 0) {
            const TracedScreen& st = trace_.screens[static_cast<std::size_t>(trace_.latest)];
            const std::vector<std::u16string_view> lines(st.lines.begin(), st.lines.end());
            renderSnapshot(lines, st.rows, st.cols, {st.cursorRow, st.cursorCol}, VEL_FORMAT_TEXT, out);
        } else {
            out += "no screen read yet\n";
        }
        const std::size_t n = trace_.steps.size();
        // With 50 steps and a count of 10 this starts at 40. A count of 0 shows no steps; a
        // negative one turns into a huge size_t and shows them all.
        const std::size_t from = n > static_cast<std::size_t>(count) ? n - count : 0;
        for (std::size_t i = from; i < trace_.steps.size(); ++i) {
            const TracedStep& st = trace_.steps[i];
            char head[64];
            // The time is padded to ten places to line the rows up, and ! marks a failure. After
            // the padding a row may read: 1.500 s ! open(id=3) VEL_BAD_ARGUMENT 2.0 ms: no such
            // id.
            std::snprintf(head, sizeof head, "%10.3f s %s ", st.t, st.failed ? "!" : " ");
            char duration[32];
            std::snprintf(duration, sizeof duration, " %.1f ms", st.duration * 1000);
            out += head + st.call + "(" + st.args + ") " + st.status + duration;
            if (!st.result.empty()) out += " -> " + st.result;
            if (!st.error.empty()) out += ": " + st.error;
            out += "\n";
        }
    }

private:
    void renderState(std::size_t k, std::string& out) const {
        const TracedScreen& s = trace_.screens[k];
        const std::vector<std::u16string_view> lines(s.lines.begin(), s.lines.end());
        std::vector<std::u16string_view> before;
        if (s.previous >= 0) {
            const TracedScreen& p = trace_.screens[static_cast<std::size_t>(s.previous)];
            before.assign(p.lines.begin(), p.lines.end());
        }
        // The span is passed on only when there is an earlier screen to mark changes against; the
        // first screen of a session has none and passes null.
        const std::span<const std::u16string_view> beforeSpan(before);
        out += "<div class=\"screen-at\" data-screen=\"" + std::to_string(k) + "\" hidden>";
        renderScreenElement(lines, s.rows, s.cols, {s.cursorRow, s.cursorCol}, s.previous >= 0 ? &beforeSpan : nullptr,
                            out);
        out += "<p class=\"caption\">" + std::to_string(s.rows) + " \xc3\x97 " + std::to_string(s.cols) + ", ";
        const bool cursorOn = s.cursorRow >= 1 && s.cursorRow <= s.rows && s.cursorCol >= 1 && s.cursorCol <= s.cols;
        // cursorRead is tested first: an unread cursor is stored as 0 0 and would otherwise be
        // reported as off the screen.
        out += !s.cursorRead ? std::string("cursor not read with this screen")
               : cursorOn    ? "cursor " + std::to_string(s.cursorRow) + " " + std::to_string(s.cursorCol)
                             : std::string("cursor not on the screen");
        out += "</p></div>\n";
    }

    // The style assumes 1800px for a part not yet laid out, which is 18px for each of 100 rows;
    // change the two together.
    static constexpr std::size_t kRowsPerPart = 100;

    static constexpr std::size_t kMostScreenBytes = 32u << 20;  // thousands of screens of 24 x 80

    // The grid has six columns for the six cells of a row, and a note spans them all. The list
    // scrolls by itself, so the screen and the detail line above it stay in place.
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

    // select() ignores an index out of range, which stops the arrows at both ends and covers a
    // page without steps. A step with screen -1 hides all screens and shows the no-screen line
    // instead. preventDefault keeps the handled keys from scrolling the page as well.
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

    const TraceFile& trace_;
};

}  // namespace

// On a failed parse `html` is left as it was and `error` says why.
bool renderTraceView(std::string_view text, std::string& html, std::string& error) {
    TraceFile trace;
    if (!parseTrace(text, trace, error)) return false;
    Viewer(trace).render(html);
    return true;
}

bool renderTraceTail(std::string_view text, int steps, std::string& out, bool& ended, std::string& error) {
    TraceFile trace;
    if (!parseTrace(text, trace, error)) return false;
    Viewer(trace).tail(steps, out);
    // Set only on success. The flag is the last session's: a call or screen after the closing line
    // makes it false again.
    ended = trace.ended;
    return true;
}

}  // namespace vel::client
