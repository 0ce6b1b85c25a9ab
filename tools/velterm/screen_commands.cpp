// The commands that read the screen: text, screen, find, watch, cursor.
#include "run.h"

#include <vector>

namespace velterm {

Status runText(const Call& c, Session& s, std::FILE* out, std::string& why) {
    const auto& n = c.numbers;
    const velchar_t* units = nullptr;
    int length = 0;
    const VelArea area{n[0], n[1], n[2], n[3]};
    const VelStatus st = vel_read_area_text(s.terminal, &area, &units, &length);
    if (st != VEL_TRUE) return outcome(st, s, why);
    if (length == 0) {
        why = "no text";
        return Status::False;
    }
    // Every unit, a U+0000 too.
    return emit(out, shownText(toUtf8(VelString(units, static_cast<std::size_t>(length))) + "\n", out, c.raw), why);
}

Status runScreen(const Call& c, Session& s, std::FILE* out, std::string& why) {
    // "screen ROWS COLS", as before the options came.
    useShape(s, c.numbers.size() == 2 ? Shape{c.numbers[0], c.numbers[1]} : shapeOf(c, s));
    std::string shown;
    const VelStatus st = readSnapshot(s.terminal, c.format, shown);
    if (st != VEL_TRUE) return outcome(st, s, why);
    // A drawing ends with the cursor at its place; a newline would move it.
    if (c.format != VEL_FORMAT_ANSI && (shown.empty() || shown.back() != '\n')) shown += '\n';
    if (c.output.empty()) {
        // json, html and svg escape the controls themselves.
        const bool bare = c.format == VEL_FORMAT_TEXT || c.format == VEL_FORMAT_PLAIN;
        return emit(out, bare ? shownText(std::move(shown), out, c.raw) : shown, why);
    }
    if (writeFile(c.output, shown, why)) return Status::True;
    why = "screen: " + why;
    return Status::Trouble;
}

Status runFind(const Call& c, Session& s, std::FILE* out, std::string& why) {
    const Shape shape = shapeOf(c, s);
    useShape(s, shape);
    // Room for a match at every place of the screen: one request, every match.
    std::vector<VelPosition> places(static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.cols));
    int count = 0;
    const VelStatus st =
        vel_find_text(s.terminal, c.texts[0].c_str(), places.data(), static_cast<int>(places.size()), &count);
    if (st != VEL_TRUE) return outcome(st, s, why);
    std::string lines;
    for (int i = 0; i < count && i < static_cast<int>(places.size()); ++i)
        lines += std::to_string(places[static_cast<std::size_t>(i)].row) + " " +
                 std::to_string(places[static_cast<std::size_t>(i)].col) + "\n";
    return emit(out, lines, why);
}


Status runWatch(const Call& c, Session& s, std::FILE* out, std::string& why) {
    const bool redraw = onTerminal(out);
    bool seen = false;
    std::uint64_t last = 0;
    catchInterrupt();
    for (bool first = true; !interrupted(); first = false) {
        useShape(s, shapeOf(c, s));
        const VelScreen* screen = nullptr;
        const VelStatus st = vel_read_screen(s.terminal, &screen);
        if (st != VEL_TRUE && st != VEL_NO_REPLY) return outcome(st, s, why);
        // A change by the screen's id; drawn by the core's text rendering.
        const char* drawn = nullptr;
        int length = 0;
        const bool changed = st == VEL_TRUE && (!seen || screen->id != last);
        if (changed) {
            seen = true;
            last = screen->id;
            if (const VelStatus r = vel_render_screen(s.terminal, screen, VEL_FORMAT_TEXT, &drawn, &length);
                r != VEL_TRUE)
                return outcome(r, s, why);
        }
        std::string shown = changed ? std::string(drawn, static_cast<std::size_t>(length)) : std::string();
        // Between looks the host is free for other clients; a host busy
        // with one is looked at again later.
        vel_disconnect(s.terminal);
        if (changed) {
            const std::string before = redraw ? "\x1b[H\x1b[2J" : first ? "" : "\n";  // home, clear the screen
            if (emit(out, before + shownText(std::move(shown), out, false), why) != Status::True) return Status::Trouble;
        }
        pause(c.intervalMs);
    }
    return Status::True;  // Ctrl-C: the person ended it
}

Status runCursor(const Call&, Session& s, std::FILE* out, std::string& why) {
    int row = 0, col = 0;
    const VelStatus st = vel_get_cursor(s.terminal, &row, &col);
    if (st != VEL_TRUE) return outcome(st, s, why);
    if (row == -1 && col == -1) {
        why = "the host has no cursor position";
        return Status::False;
    }
    return emit(out, std::to_string(row) + " " + std::to_string(col) + "\n", why);
}

}  // namespace velterm
