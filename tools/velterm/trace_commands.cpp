// velterm trace: a trace file (vel_set_trace, --trace, VELNORY_TRACE) as
// one viewer page, or followed live in the terminal while it grows.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "paths.h"
#include "run.h"
#include "texts.h"

namespace velterm {
namespace {

constexpr int kFollowedSteps = 12;

// Each line cut to `columns` characters (0: as it is), so that no line
// wraps and the view keeps its height.
std::string cutLines(const std::string& view, int columns) {
    if (columns <= 0) return view;
    std::string out;
    std::size_t start = 0;
    while (start < view.size()) {
        std::size_t end = view.find('\n', start);
        if (end == std::string::npos) end = view.size();
        int characters = 0;
        std::size_t at = start;
        for (; at < end; ++at) {
            if ((static_cast<unsigned char>(view[at]) & 0xC0) != 0x80 && characters++ == columns) break;
        }
        out.append(view, start, at - start);
        out += '\n';
        start = end + 1;
    }
    return out;
}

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

// The newest trace in the folder `dir` (VELNORY_TRACE's, a suite's
// artifacts), or "" while it has none.
std::string newestTrace(const std::string& dir) {
    std::error_code ec;
    std::string newest;
    std::filesystem::file_time_type newestTime{};
    for (auto it = std::filesystem::recursive_directory_iterator(pathOf(dir), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".jsonl" || !it->is_regular_file(ec)) continue;
        const auto time = it->last_write_time(ec);
        if (!ec && (newest.empty() || time > newestTime)) {
            newest = nameOf(it->path());
            newestTime = time;
        }
    }
    return newest;
}

// Reads the view again whenever the file has grown, and redraws it when it
// changed, until the trace's closing line has come. A folder is followed
// by its newest trace, so a whole suite can be watched.
Status traceFollow(const std::string& named, int intervalMs, std::FILE* out, std::string& why) {
    const bool redraw = onTerminal(out);
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(pathOf(named), ec);
    std::string view, last, trace = named;
    std::vector<char> room;
    catchInterrupt();
    for (bool first = true;; first = false) {
        if (interrupted()) return Status::True;  // Ctrl-C: the person ended it
        int length = 0;
        if (folder) trace = newestTrace(named);
        if (trace.empty() || !std::filesystem::exists(pathOf(trace), ec)) {  // a trace not made yet is waited for
            view = "waiting for " + (trace.empty() ? "a trace in " + named : trace) + "\n";
            if (view != last) {
                std::fwrite(view.data(), 1, view.size(), out);
                std::fflush(out);
                last = view;
            }
            pause(intervalMs);
            continue;
        }
        // The view keeps about its size from one look to the next: the room of
        // the last look serves, and only a view that outgrew it is asked again.
        room.resize(std::max<std::size_t>(room.size(), 4096));
        VelStatus st = vel_trace_tail(trace.c_str(), kFollowedSteps, room.data(), static_cast<int>(room.size()), &length);
        if ((st == VEL_TRUE || st == VEL_FALSE) && static_cast<std::size_t>(length) >= room.size()) {
            room.resize(static_cast<std::size_t>(length) + 1);
            st = vel_trace_tail(trace.c_str(), kFollowedSteps, room.data(), static_cast<int>(room.size()), &length);
        }
        if (st == VEL_TRUE || st == VEL_FALSE)
            view.assign(room.data(), std::min(static_cast<std::size_t>(length), room.size() - 1));
        if (st != VEL_TRUE && st != VEL_FALSE) return traceError("follow", why);
        // The host's escape sequences (a title, colours) are the host's
        // screen's, never the person's terminal's: shown as U+FFFD there.
        if (redraw) view = cutLines(visibleControls(view), terminalColumns(out));
        if (folder) view = trace + "\n" + view;
        if (view != last) {
            if (redraw) std::fputs("\x1b[H\x1b[2J", out);  // home, clear the screen
            else if (!first) std::fputs("\n", out);
            std::fwrite(view.data(), 1, view.size(), out);
            std::fflush(out);
            last = view;
        }
        // A folder's trace that ended gives way to a newer one; the view goes on.
        if (st == VEL_TRUE && !folder) return Status::True;
        pause(intervalMs);
    }
}

}  // namespace

// trace html|follow, then the trace and the options in any order (they may
// also stand before the word, as for every command).
Status runTrace(const Call& c, Session&, std::FILE* out, std::string& why) {
    const std::vector<std::string>& w = c.words;
    const std::string& what = w[0];
    std::string output = c.output, trace, error;
    int intervalMs = c.intervalMs;
    bool ok = what == "html" || what == "follow";
    for (std::size_t i = 1; ok && i < w.size(); ++i) {
        if (w[i] == "--output" && what == "html" && i + 1 < w.size()) output = w[++i];
        else if (w[i] == "--interval" && what == "follow" && i + 1 < w.size())
            ok = parseNumber(w[++i], 1, 60000, "--interval", intervalMs, error);
        else if (trace.empty()) trace = w[i];
        else ok = false;
    }
    if (!ok || trace.empty()) {
        why = "trace: " + (error.empty() ? std::string("expected html TRACE [--output FILE] or follow [--interval MS] "
                                                       "TRACE (see velterm trace --help)")
                                         : error);
        return Status::Trouble;
    }
    if (what == "html") return traceHtml(trace, output, out, why);
    return traceFollow(trace, intervalMs, out, why);
}

}  // namespace velterm
