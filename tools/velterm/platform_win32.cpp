// The Windows side of platform.h and console.h.
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "console.h"
#include "console_keys.h"
#include "platform.h"
#include "utf.h"

namespace velterm {
namespace {

std::string narrow(const wchar_t* units) {
    return vel::utf::toUtf8(reinterpret_cast<const char16_t*>(units), std::wcslen(units));
}

bool isConsole(HANDLE h, DWORD* mode = nullptr) {
    DWORD m = 0;
    const bool yes = h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &m);
    if (mode) *mode = m;
    return yes;
}

// The console as the run found it: standard output's and error's modes and
// the output code page, put back at the end of the run and on a Ctrl-C or a
// close, which end the program without running its own ends.
struct Streams {
    HANDLE handles[2] = {};
    DWORD modes[2] = {};
    bool console[2] = {};
    UINT codePage = 0;
    std::atomic<bool> changed{false};

    void setUp() {
        _setmode(_fileno(stdin), _O_BINARY);  // LF-ended lines, as on POSIX
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        // Written in blocks, each flushed whole: the C library writes a
        // console or a device byte by byte otherwise, which splits UTF-8
        // characters and loses a failed write's reason. Each line of
        // standard error is flushed where it is written.
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        std::setvbuf(stderr, nullptr, _IOFBF, 4096);
        const DWORD ids[] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int i = 0; i < 2; ++i) {
            handles[i] = GetStdHandle(ids[i]);
            console[i] = isConsole(handles[i], &modes[i]);
        }
        if (!console[0] && !console[1]) return;
        codePage = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
        // VT sequences: watch and trace follow redraw with them (Windows 10 on).
        for (int i = 0; i < 2; ++i)
            if (console[i])
                SetConsoleMode(handles[i], modes[i] | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        changed = true;
        SetConsoleCtrlHandler(onControl, TRUE);
    }

    void restore() {
        if (!changed.exchange(false)) return;
        std::fflush(stdout);
        std::fflush(stderr);
        if (codePage) SetConsoleOutputCP(codePage);
        for (int i = 0; i < 2; ++i)
            if (console[i]) SetConsoleMode(handles[i], modes[i]);
    }

    static BOOL WINAPI onControl(DWORD);
};

Streams streams;

BOOL WINAPI Streams::onControl(DWORD) {
    streams.restore();
    return FALSE;  // the system's own handling ends the program
}

}  // namespace

bool onTerminal(std::FILE* f) { return isConsole(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))); }

int terminalColumns(std::FILE* f) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (h != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(h, &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 0;
}

void survivePeerGone() {}  // no SIGPIPE: a write to a closed pipe fails

void pause(int ms) { Sleep(static_cast<DWORD>(ms)); }

// ---- The person's console ---------------------------------------------------

namespace {

HANDLE input = INVALID_HANDLE_VALUE, output = INVALID_HANDLE_VALUE;
DWORD savedInputMode = 0, savedOutputMode = 0;
std::atomic<bool> interrupted{false};
std::atomic<DWORD> endingEvent{0};
std::atomic<bool> ending{false};
ConsoleKeys keys;
int lastRows = 0, lastCols = 0;

// Ctrl-C is a key of the session (the status line says how to end it),
// as a POSIX terminal in raw mode sends it. Ctrl-Break, a close, logoff or
// shutdown end it: a close ends the program when its handler returns, so
// the handler waits while the session writes what it recorded and ends
// the program itself.
BOOL WINAPI onControl(DWORD event) {
    if (event == CTRL_C_EVENT) {
        interrupted = true;
        return TRUE;
    }
    endingEvent = event;
    ending = true;
    if (event != CTRL_BREAK_EVENT) Sleep(10000);
    return TRUE;
}

void windowSize(int& rows, int& cols) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) && info.srWindow.Bottom >= info.srWindow.Top) {
        rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        cols = info.srWindow.Right - info.srWindow.Left + 1;
    } else {
        rows = 24;
        cols = 80;
    }
}

std::string lastError(const char* what) {
    return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

bool Console::available(std::string&) { return true; }
bool Console::inputIsTerminal() { return isConsole(GetStdHandle(STD_INPUT_HANDLE)); }
bool Console::outputIsTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool Console::open(std::string& error) {
    input = GetStdHandle(STD_INPUT_HANDLE);
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!isConsole(input, &savedInputMode) || !isConsole(output, &savedOutputMode)) {
        error = lastError("cannot read the console's modes");
        return false;
    }
    interrupted = false;
    ending = false;
    // Keys as events, none turned into a signal or echoed; no quick edit,
    // whose selection would stop the drawing.
    if (!SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS)) {
        error = lastError("cannot set the console's keyboard raw");
        return false;
    }
    if (!SetConsoleMode(output, savedOutputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        error = lastError("the console takes no VT sequences (Windows 10 or later does)");
        SetConsoleMode(input, savedInputMode);
        return false;
    }
    SetConsoleCtrlHandler(onControl, TRUE);
    FlushConsoleInputBuffer(input);
    windowSize(lastRows, lastCols);
    open_ = true;
    write(kEnterScreen);
    return true;
}

void Console::restore() {
    if (!open_) return;
    open_ = false;
    write(kLeaveScreen);
    SetConsoleMode(input, savedInputMode);
    SetConsoleMode(output, savedOutputMode);
    FlushConsoleInputBuffer(input);
    SetConsoleCtrlHandler(onControl, FALSE);
}

Console::Event Console::read(std::string& bytes, int ms) {
    bytes.clear();
    if (ending) return Event::Signal;
    const DWORD waited = WaitForSingleObject(input, static_cast<DWORD>(ms));
    if (ending) return Event::Signal;
    if (interrupted.exchange(false)) bytes += '\x03';
    if (waited == WAIT_OBJECT_0) {
        INPUT_RECORD records[64];
        DWORD got = 0;
        if (!ReadConsoleInputW(input, records, 64, &got)) return Event::Closed;
        for (DWORD i = 0; i < got; ++i) {
            const INPUT_RECORD& r = records[i];
            if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown) continue;
            const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
            for (WORD n = 0; n < (k.wRepeatCount ? k.wRepeatCount : 1); ++n)
                keys.add(k.wVirtualKeyCode, static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState, bytes);
        }
    } else if (waited != WAIT_TIMEOUT) {
        return Event::Closed;
    }
    return bytes.empty() ? Event::Quiet : Event::Bytes;
}

std::string Console::endedBy() const {
    switch (endingEvent) {
        case CTRL_BREAK_EVENT: return "Ctrl-Break";
        case CTRL_CLOSE_EVENT: return "the console's close";
        case CTRL_LOGOFF_EVENT: return "the user's logoff";
        default: return "the system's shutdown";
    }
}

// The window's size is looked at, not waited for: a console tells of a
// changed buffer, not always of a changed window.
bool Console::resized() {
    int rows = 0, cols = 0;
    windowSize(rows, cols);
    if (rows == lastRows && cols == lastCols) return false;
    lastRows = rows;
    lastCols = cols;
    return true;
}

void Console::size(int& rows, int& cols) const { windowSize(rows, cols); }

// As UTF-16, whatever the console's code page.
bool Console::write(std::string_view bytes) {
    std::u16string units;
    if (!vel::utf::fromUtf8(bytes, units)) return false;
    const wchar_t* at = reinterpret_cast<const wchar_t*>(units.data());
    std::size_t left = units.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD n = left > 8192 ? 8192 : static_cast<DWORD>(left);
        if (!WriteConsoleW(output, at, n, &written, nullptr) || written == 0) return false;
        at += written;
        left -= written;
    }
    return true;
}

}  // namespace velterm

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(velterm::narrow(argv[i]));
    velterm::streams.setUp();
    const int status = velterm::program(args);
    velterm::streams.restore();
    return status;
}
