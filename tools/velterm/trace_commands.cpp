// velterm trace: a trace file (vel_set_trace, --trace, VELNORY_TRACE) as
// one viewer page, or followed live in the terminal while it grows.
#include <algorithm>
#include <filesystem>
#include <string>

#include "run.h"

namespace velterm {
namespace {

constexpr int kFollowedSteps = 12;

Status traceError(const std::string& what, std::string& why) {
    why = "trace " + what + ": " + vel_error(nullptr);
    return Status::Trouble;
}

Status traceHtml(const std::string& trace, std::string output, std::FILE* out, std::string& why) {
    if (output.empty()) output = trace + ".html";
    if (vel_trace_to_html(trace.c_str(), output.c_str()) != VEL_TRUE) return traceError("html", why);
    std::fprintf(out, "%s\n", output.c_str());
    return Status::True;
}

// Reads the view again whenever the file has grown, and redraws it when it
// changed, until the trace's closing line has come.
Status traceFollow(const std::string& trace, int intervalMs, std::FILE* out, std::string& why) {
    const bool redraw = onTerminal(out);
    std::string view, last;
    for (bool first = true;; first = false) {
        int length = 0;
        std::error_code ec;
        if (!std::filesystem::exists(trace, ec)) {  // a trace not made yet is waited for
            view = "waiting for " + trace + "\n";
            if (view != last) {
                std::fwrite(view.data(), 1, view.size(), out);
                std::fflush(out);
                last = view;
            }
            pause(intervalMs);
            continue;
        }
        VelStatus st = vel_trace_tail(trace.c_str(), kFollowedSteps, nullptr, 0, &length);
        if (st == VEL_TRUE || st == VEL_FALSE) {
            view.assign(static_cast<std::size_t>(length) + 1, '\0');
            st = vel_trace_tail(trace.c_str(), kFollowedSteps, view.data(), length + 1, &length);
            view.resize(std::min(static_cast<std::size_t>(length), view.size() - 1));
        }
        if (st == VEL_BAD_ARGUMENT) return traceError("follow", why);
        if (view != last) {
            if (redraw) std::fputs("\x1b[H\x1b[2J", out);  // home, clear the screen
            else if (!first) std::fputs("\n", out);
            std::fwrite(view.data(), 1, view.size(), out);
            std::fflush(out);
            last = view;
        }
        if (st == VEL_TRUE) return Status::True;
        pause(intervalMs);
    }
}

}  // namespace

Status runTrace(const Call& c, Session&, std::FILE* out, std::string& why) {
    const std::vector<std::string>& w = c.words;
    const std::string& what = w[0];
    std::string output = c.output;
    if (what == "html" && w.size() == 4 && w[2] == "--output") output = w[3];
    else if (w.size() != 2 || (what != "html" && what != "follow")) {
        why = "expected html TRACE [--output FILE] or follow TRACE (see velterm trace --help)";
        return Status::Trouble;
    }
    if (what == "html") return traceHtml(w[1], output, out, why);
    return traceFollow(w[1], c.intervalMs, out, why);
}

}  // namespace velterm
