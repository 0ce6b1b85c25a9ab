// The commands that read the screen: text, screen, find, watch, cursor.
#include "run.h"

#include <cerrno>
#include <vector>

namespace velterm {

Status runText(const Call& c, Session& s, std::FILE* out, std::string& why) {
    const auto& n = c.numbers;
    const velchar_t* units = nullptr;
    int length = 0;
    const VelStatus st = vel_read_text(s.terminal, n[0], n[1], n[2], n[3], &units, &length);
    if (st != VEL_TRUE) return outcome(st, s, why);
    if (length == 0) {
        why = "no text";
        return Status::False;
    }
    std::fprintf(out, "%s\n", toUtf8(VelString(units, static_cast<std::size_t>(length))).c_str());
    return Status::True;
}

Status runScreen(const Call& c, Session& s, std::FILE* out, std::string& why) {
    // "screen ROWS COLS", as before the options came.
    useShape(s, c.numbers.size() == 2 ? Shape{c.numbers[0], c.numbers[1]} : shapeOf(c, s));
    std::string shown;
    const VelStatus st = readSnapshot(s.terminal, c.format, shown);
    if (st != VEL_TRUE) return outcome(st, s, why);
    if (shown.empty() || shown.back() != '\n') shown += '\n';
    if (c.output.empty()) {
        std::fwrite(shown.data(), 1, shown.size(), out);
        return Status::True;
    }
    std::FILE* file = std::fopen(c.output.c_str(), "wb");
    bool written = file && std::fwrite(shown.data(), 1, shown.size(), file) == shown.size();
    const int error = errno;
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
        why = "screen: cannot write " + c.output + ": " + errnoReason(error ? error : EIO);
        return Status::Trouble;
    }
    return Status::True;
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
    for (int i = 0; i < count && i < static_cast<int>(places.size()); ++i)
        std::fprintf(out, "%d %d\n", places[static_cast<std::size_t>(i)].row, places[static_cast<std::size_t>(i)].col);
    return Status::True;
}


Status runWatch(const Call& c, Session& s, std::FILE* out, std::string& why) {
    const bool redraw = onTerminal(out);
    std::string last, shown;
    for (bool first = true;; first = false) {
        useShape(s, shapeOf(c, s));
        const VelStatus st = readSnapshot(s.terminal, VEL_FORMAT_TEXT, shown);
        if (st != VEL_TRUE && st != VEL_NO_REPLY) return outcome(st, s, why);
        // Between looks the host is free for other clients; a host busy
        // with one is looked at again later.
        vel_disconnect(s.terminal);
        if (st == VEL_TRUE && shown != last) {
            if (redraw) std::fputs("\x1b[H\x1b[2J", out);  // home, clear the screen
            else if (!first) std::fputs("\n", out);
            std::fwrite(shown.data(), 1, shown.size(), out);
            std::fflush(out);
            last = shown;
        }
        pause(c.intervalMs);
    }
}

Status runCursor(const Call&, Session& s, std::FILE* out, std::string& why) {
    int row = 0, col = 0;
    const VelStatus st = vel_get_cursor(s.terminal, &row, &col);
    if (st != VEL_TRUE) return outcome(st, s, why);
    if (row == -1 && col == -1) {
        why = "the host has no cursor position";
        return Status::False;
    }
    std::fprintf(out, "%d %d\n", row, col);
    return Status::True;
}

}  // namespace velterm
