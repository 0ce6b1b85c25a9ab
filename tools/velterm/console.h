// The person's terminal for a live session: raw keyboard, the alternate
// screen, and the signals that end or redraw a session. One of these at a
// time; its destructor puts the terminal back as it was, and so does every
// way out it sees (end of input, SIGTERM, SIGHUP, SIGINT; on Windows the
// console's Ctrl-Break, close, logoff and shutdown). A Windows console's
// keys come as the bytes an xterm sends for them, so one reader names them.
// The two sides are in platform_posix.cpp and platform_win32.cpp.
#pragma once

#include <string>
#include <string_view>

namespace velterm {

class Console {
  public:
    enum class Event { Bytes, Quiet, Closed, Signal };

    // Whether a live session can be had here at all; false with the reason.
    static bool available(std::string& why);
    // Whether standard input and standard output are terminals.
    static bool inputIsTerminal();
    static bool outputIsTerminal();

    Console() = default;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() { restore(); }

    // Raw keyboard, alternate screen, handlers for the signals; false with a
    // message when the terminal cannot be set so.
    bool open(std::string& error);
    // The terminal as it was before open; again is harmless.
    void restore();

    // Waits at most `ms` for keys: Bytes with what came, Quiet when none
    // came, Closed at the end of input, Signal when one that ends the
    // session came (`endedBy()` names it).
    Event read(std::string& bytes, int ms);
    // What ended the session on Signal, as in "ended by signal 15".
    std::string endedBy() const;
    // True once after the window changed its size.
    bool resized();
    // The window's rows and columns (24 80 when it does not say).
    void size(int& rows, int& cols) const;
    // Writes all of `bytes` to the terminal; false when it cannot.
    bool write(std::string_view bytes);

  private:
    bool open_ = false;
};

// The alternate screen on, and the cursor hidden until the first drawing
// places it; and off again.
inline constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[H\x1b[2J";
inline constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

}  // namespace velterm
