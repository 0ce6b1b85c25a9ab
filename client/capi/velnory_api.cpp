// The terminal interface (velnory.h): every vel_* function. Each is one
// traced() call: its trace line, the null terminal refused, the last error
// cleared; inside, it checks its arguments, calls into the core (terminal,
// commands, screen, wait) and hands back its status.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "commands.h"
#include "screen.h"
#include "screen_models.h"
#include "terminal.h"
#include "trace.h"
#include "utf.h"
#include "velnory.h"
#include "wait.h"
#include "wire.h"

using namespace vel;
using namespace vel::client;

namespace {

// Writes the line of a call that acted on the host (input, keys, reset) and,
// when it is traced and the host answered, reads the screen once more right
// after it, into the trace only: the caller keeps the action's own error line.
// The reads went right behind the action's request where they could.
VelStatus finishAction(TracedCall& call, VelTerminal* t, VelStatus status) {
    // Taken before finish() closes the trace line, so the decision about the extra read does not
    // depend on what finish() leaves in `call`.
    const bool traced = static_cast<bool>(call);
    t->connection.queued.count = 0;  // an action that sent nothing left them queued
    call.finish(status);
    // VEL_FALSE counts as an answer too: the host refused the action but the connection works.
    // After any other status, VEL_BROKEN for one, the function stops here and asks the host
    // nothing more.
    if (!traced || (status != VEL_TRUE && status != VEL_FALSE)) return status;
    // This works because t->error is an array: sizeof gives its whole size. Were it to become a
    // pointer, this would save the pointer and not the text. The status of the trace's read is
    // dropped and its message overwritten by the saved one, so a failed read changes nothing the
    // caller sees.
    char saved[sizeof t->error];
    std::memcpy(saved, t->error, sizeof saved);
    ScreenView view;
    readScreenForTrace(*t, &view);
    std::memcpy(t->error, saved, sizeof saved);
    return status;
}

// A caller's text for the host; VEL_TRUE, or why it cannot go (t.error set).
VelStatus hostText(VelTerminal& t, const velchar_t* s, Text* text) {
    static_assert(sizeof(velchar_t) == sizeof(char16_t), "texts are 16-bit code units");
    // Null is refused here, while an empty text passes with length 0. The C functions of
    // client/api.cpp differ: their Text takes null as empty.
    if (!s) {
        setError(t, "a null text");
        return VEL_BAD_ARGUMENT;
    }
    // The Text borrows the caller's units and copies nothing, so it is good only while the
    // caller's buffer is, which is the length of the call.
    const auto* units = reinterpret_cast<const char16_t*>(s);
    // The scan looks at kMaxTextUnits + 1 units at most, so a very long text is not walked to its
    // end. Were the limit 10, a text of ten units would stop at its NUL with n = 10 and pass, and
    // one of eleven or more would stop with n = 11 and be refused.
    std::size_t n = 0;
    while (n <= wire::kMaxTextUnits && units[n] != u'\0') ++n;
    if (n > wire::kMaxTextUnits) {
        setError(t, "a text of more than %u units: the host takes at most %u",
                 static_cast<unsigned>(wire::kMaxTextUnits), static_cast<unsigned>(wire::kMaxTextUnits));
        return VEL_TEXT_TOO_LONG;
    }
    *text = {units, n};
    return VEL_TRUE;
}

// A result-byte command: command(&result).
template <class Command>
VelStatus asking(Command command) {
    // The byte is room the command needs for the host's answer. The answer reaches the caller as
    // the returned status, so the byte itself is dropped.
    std::uint8_t result = 0;
    return command(&result);
}

// The same for a command that sends a text: command(text, &result).
template <class Command>
VelStatus askingWith(VelTerminal& t, const velchar_t* text, Command command) {
    // The text is checked before `command` runs: with a null or overlong text nothing is sent, and
    // the message hostText left in t.error stands.
    Text units;
    const VelStatus status = hostText(t, text, &units);
    if (status != VEL_TRUE) return status;
    std::uint8_t result = 0;
    return command(units, &result);
}

// A call on a null terminal: its error is vel_error(NULL)'s fixed text, not
// the reason an earlier vel_trace_to_html left there.
VelStatus noTerminal() { return failWithoutTerminal(VEL_BAD_ARGUMENT, ""); }

// `body`'s status, called with the call's trace line when it takes it,
// after the terminal's last error is cleared.
template <class Body>
VelStatus answerOf(VelTerminal& t, TracedCall& call, Body& body) {
    // The clearing comes before the body, so whatever vel_error gives after the call was said by
    // this call and not by an earlier one.
    clearError(t);
    // Bodies come in two shapes: those with arguments or results to trace take the call, others,
    // such as vel_can_input's, take nothing. It has to be `if constexpr`, since for each body one
    // of the two calls would not compile.
    if constexpr (std::is_invocable_v<Body&, TracedCall&>) return body(call);
    else return body();
}

// The frame of every traced vel_* call on a terminal: its trace line
// `name` (`body` adds the arguments and results to `call`), a null terminal
// refused, the last error cleared, then `body`'s status, traced.
template <class Body>
VelStatus traced(VelTerminal* t, const char* name, Body body) {
    // The call is built before the null test, so a refused null terminal goes through finish() as
    // well. TracedCall therefore has to take a null `t`.
    TracedCall call(t, name);
    if (!t) return call.finish(noTerminal());
    // answerOf is an argument of finish(), so it has run to its end, and the body has added its
    // arguments and results to `call`, before the line is finished with the status.
    return call.finish(answerOf(*t, call, body));
}

// traced() for a call that acts on the host (input, keys, reset): see finishAction.
template <class Body>
VelStatus tracedAction(VelTerminal* t, const char* name, Body body) {
    TracedCall call(t, name);
    if (!t) return call.finish(noTerminal());
    // The reads are queued before the body runs, since the body is what sends the action's request
    // they are to follow. An untraced call queues none.
    if (call) queueScreenReads(*t);
    return finishAction(call, t, answerOf(*t, call, body));
}

// The area a wait looks at: `area`, or the whole screen for null; false
// with t.error set when it is not within the screen or the time-out is negative.
bool waitArea(VelTerminal& t, const VelArea* area, int timeoutMs, VelArea* where) {
    *where = area ? *area : VelArea{1, 1, t.screen.rows, t.screen.cols};
    // One test and one message serve both faults. `where` is filled in either way, so callers may
    // use it only after true. Rows and columns count from 1 with both ends included: the null area
    // on a 24 x 80 screen is 1, 1, 24, 80.
    if (timeoutMs >= 0 && withinScreen(t.screen, *where)) return true;
    setError(t, "a negative time-out or an area outside the %d x %d screen", t.screen.rows, t.screen.cols);
    return false;
}

// Zero passes. The waits without an area use this; those with one have the same test in waitArea.
bool nonNegative(VelTerminal& t, int timeoutMs) {
    if (timeoutMs >= 0) return true;
    setError(t, "a negative time-out");
    return false;
}

// A quiet time the settled waits take: 0 to 60000 ms.
bool quietTime(VelTerminal& t, int quietMs) {
    // Both ends are allowed. Whether the quiet time fits into the call's time-out is not tested
    // here.
    if (quietMs >= 0 && quietMs <= 60000) return true;
    setError(t, "a quiet time of %d ms: it goes from 0 to 60000", quietMs);
    return false;
}

// An owned result's pointers: checked, and set to the empty result.
template <class Unit>
VelStatus checkResult(VelTerminal& t, const Unit** text, int* length) {
    // It is static because its address goes out to the caller and must outlive the call. Being
    // zeroed, it reads as an empty text with its NUL, so after a later failure the caller still
    // holds a pointer that can be read. Each Unit type has its own.
    static const Unit empty[1] = {};
    // Both pointers are tested before either is written, so a refused call leaves the caller's
    // variables as they were.
    if (!text || !length) {
        setError(t, "a null text or length pointer");
        return VEL_BAD_ARGUMENT;
    }
    *text = empty;
    *length = 0;
    return VEL_TRUE;
}

// The public lengths are ints. A larger size is capped and does not wrap to a negative number:
// 3000000000 comes out as 2147483647.
int intLength(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, 0x7FFFFFFF)); }

// The format as the number a caller passed: from C any int may come, and
// an enum holding a value outside its range must not be read as the enum.
int numberOf(const VelFormat& format) {
    // The bytes are copied into the enum's underlying type, whichever the compiler chose. If that
    // is unsigned, a caller's -1 is held as 4294967295 and the cast to int makes it -1 again,
    // which knownFormat refuses.
    std::underlying_type_t<VelFormat> n;
    std::memcpy(&n, &format, sizeof n);
    return static_cast<int>(n);
}

// This relies on the formats being numbered without gaps from VEL_FORMAT_TEXT to VEL_FORMAT_ANSI.
// A format added after the last one is refused until the upper bound here moves with it.
bool knownFormat(int format) { return format >= VEL_FORMAT_TEXT && format <= VEL_FORMAT_ANSI; }

// hostText enforces the wire's limit while callers go by the one in velnory.h. Changing one alone
// stops the build here.
static_assert(VEL_MAX_TEXT_UNITS == wire::kMaxTextUnits, "one text limit");

// The one rule of the copying calls (velnory.h, "Buffers"): the first
// min(size, capacity - 1) units and a NUL, the whole size in *length.
template <class Unit>
void copyOut(const Unit* from, std::size_t size, Unit* out, int capacity, int* length) {
    *length = intLength(size);
    // With capacity 0 the call only asks for the size: *length is set and `out`, which may then be
    // null, is not touched.
    if (capacity <= 0) return;
    // Ten units into a capacity of 4 give three units, a NUL at index 3 and *length 10. A *length
    // equal to or above the capacity thus tells the caller that the text was cut. Three units into
    // the same buffer fit whole.
    const std::size_t kept = std::min(size, static_cast<std::size_t>(capacity - 1));
    std::memcpy(out, from, kept * sizeof(Unit));
    out[kept] = Unit{};
}

// Unlike waitArea this does not test the caller's area against the screen; it goes on as it came.
VelArea areaOrScreen(const VelTerminal& t, const VelArea* area) { return area ? *area : VelArea{1, 1, t.screen.rows, t.screen.cols}; }

// The old calls' area, traced as the four numbers it came as.
void fourNumbers(TracedCall& call, int r1, int c1, int r2, int c2) {
    call.number("r1", r1);
    call.number("c1", c1);
    call.number("r2", r2);
    call.number("c2", c2);
}

// The host's text for `area` into the caller's buffer: by the rule of the
// copying calls with `nulAlways`, else vel_get_text's own (capacity units,
// a NUL only when there is room after them).
VelStatus copyText(VelTerminal& t, TracedCall& call, VelArea area, velchar_t* out, int capacity, int* length,
                   bool nulAlways) {
    // `room` below is what getText may fill. With a capacity of 10 it is 9 under `nulAlways`,
    // which keeps a unit back for the NUL, and 10 otherwise. A capacity of 0 gives 0 in both
    // cases.
    const FourInts at = cornersOf(area);
    int rowsCut = -1;  // the rows noteText cut
    // Units the text may take: all of the buffer, or all but the NUL's.
    const auto room = static_cast<std::size_t>(std::max(nulAlways && capacity > 0 ? capacity - 1 : capacity, 0));
    // The work sits in a lambda so that each early return still comes out at the one place below
    // where results are traced. Those lines read *length and `out`, which hold an answer only
    // after VEL_TRUE. The other calls with an `answer` lambda are built the same way.
    const VelStatus answer = [&] {
        if (const VelStatus s = checkOutput(t, out, capacity, length, "length"); s != VEL_TRUE) return s;
        auto* units = reinterpret_cast<char16_t*>(out);
        std::size_t n = 0;
        // `n` is the size of the host's whole text and can be larger than `room`; `units` holds no
        // more than `room` of it.
        const VelStatus status = getText(t, at, units, room, &n);
        if (status != VEL_TRUE) {
            // After a failed read the buffer reads as empty text instead of what stood there
            // before. The older vel_get_text kind makes no such promise.
            if (nulAlways && capacity > 0) units[0] = u'\0';
            return status;
        }
        // A text cut at `room` leaves rowsCut at -1 and is not noted, since its missing end would
        // pass for part of the screen.
        if (n <= room) rowsCut = noteText(t.screen, at, units, n);  // only a screen read whole counts
        // With capacity 10 under `nulAlways`, 12 units put the NUL at index 9, after the nine that
        // fit. For vel_get_text nine units get a NUL at index 9, but ten fill the buffer and get
        // none. With capacity 0 neither condition holds, so nothing is written.
        if (n < room || (nulAlways && capacity > 0)) units[std::min(n, room)] = u'\0';
        // Lengths beyond an int are not seen from a host: its strings are Java's.
        *length = intLength(n);
        return VEL_TRUE;
    }();
    if (answer == VEL_TRUE && call) {
        call.result("length", *length);
        // The buffer may hold less than *length says: a text of 1920 units read into room for 100
        // has `copied` at 100. Then just those 100 are traced, as text, and traceRead is not
        // asked, as it needs the read whole.
        const auto* units = reinterpret_cast<const char16_t*>(out);
        const auto copied = std::min(static_cast<std::size_t>(*length), room);
        // A text the trace's screen holds is not written twice.
        if (copied == static_cast<std::size_t>(*length) && traceRead(t, at, units, copied, rowsCut))
            call.resultTrue("in_screen");
        else
            call.resultText("text", units, copied);
    }
    return answer;
}

// The host's whole text for `area`, owned by the terminal.
VelStatus readTextOf(VelTerminal& t, TracedCall& call, VelArea area, const velchar_t** text, int* length) {
    // The text stays in t.results.text and the caller gets a pointer to it, good until a later
    // call on this terminal reads into the same place.
    const FourInts at = cornersOf(area);
    int rowsCut = -1;  // the rows noteText cut
    const VelStatus answer = [&] {
        // checkResult points *text at the empty text first, so a read that fails below leaves the
        // caller an empty result and not a pointer from an earlier call.
        if (const VelStatus s = checkResult(t, text, length); s != VEL_TRUE) return s;
        std::size_t n = 0;
        if (const VelStatus s = readText(t, at, &n); s != VEL_TRUE) return s;
        rowsCut = noteText(t.screen, at, t.results.text, n);
        *text = reinterpret_cast<const velchar_t*>(t.results.text);
        *length = intLength(n);
        return VEL_TRUE;
    }();
    if (answer == VEL_TRUE && call) {
        call.result("length", *length);
        const auto* units = reinterpret_cast<const char16_t*>(*text);
        // No buffer limits the text here, so unlike copyText there is no cut case to keep from
        // traceRead.
        if (traceRead(t, at, units, static_cast<std::size_t>(*length), rowsCut))
            call.resultTrue("in_screen");
        else
            call.resultText("text", units, static_cast<std::size_t>(*length));
    }
    return answer;
}

// The area is not compared with the screen's shape here; its corners are passed on as given.
VelStatus checkTextIn(VelTerminal& t, VelArea area, const velchar_t* text) {
    return askingWith(t, text, [&](Text units, std::uint8_t* r) {
        return checkTextEx(t, cornersOf(area), units, r);
    });
}

// A rendering of the screen into the caller's buffer.
VelStatus copySnapshot(VelTerminal& t, TracedCall& call, VelFormat format, char* out, int capacity, int* length) {
    // The format is looked at as a number until knownFormat has accepted it. After that `format`
    // itself may be handed to renderScreen.
    const int formatNumber = numberOf(format);
    call.number("format", formatNumber);
    call.number("capacity", capacity);
    const VelStatus answer = [&] {
        if (const VelStatus s = checkOutput(t, out, capacity, length, "length"); s != VEL_TRUE) return s;
        // From here on a failure, be it an unknown format or a failed read, leaves the caller an
        // empty string and not old contents.
        if (capacity > 0) out[0] = '\0';
        if (!knownFormat(formatNumber)) {
            setError(t, "an unknown snapshot format %d", formatNumber);
            return VEL_BAD_ARGUMENT;
        }
        // Rendered where vel_read_snapshot renders: the room is the terminal's, kept from call to call.
        std::string& rendering = t.results.rendering;
        // This ends the life of a text that vel_read_snapshot or vel_render_screen handed out
        // earlier on this terminal, as their pointers lead into this same string.
        rendering.clear();
        if (const VelStatus s = renderScreen(t, format, rendering); s != VEL_TRUE) return s;
        copyOut(rendering.data(), rendering.size(), out, capacity, length);
        return VEL_TRUE;
    }();
    if (answer == VEL_TRUE && call) call.result("length", *length);
    return answer;
}

}  // namespace

extern "C" {

// ---- Making and closing terminals --------------------------------------------

VELNORYC_API VelTerminal* vel_open(const char* address, int port) {
    // Only the low 16 bits of the port are kept, and going through unsigned makes that well
    // defined for negatives: 65559 becomes 23 and -1 becomes 65535.
    VelTerminal* t = createTerminal(address, static_cast<std::int32_t>(static_cast<std::uint32_t>(port) & 0xFFFFu));
    if (!t) return nullptr;
    // Terminals opened here get this reply time-out. The process-wide one that load() makes in
    // default_terminal.cpp does not pass through here and keeps what createTerminal gave it.
    t->connection.replyMs = VEL_DEFAULT_REPLY_MS;
    traceFromEnvironment(*t);
    return t;
}

// The trace is ended first, while the terminal it belongs to still exists. The status of endTrace
// is dropped here; a caller who wants to know whether the trace ended well calls vel_set_trace
// with a null path before closing.
VELNORYC_API void vel_close(VelTerminal* t) {
    if (t) endTrace(*t);
    destroyTerminal(t);
}

VELNORYC_API VelStatus vel_disconnect(VelTerminal* t) {
    return traced(t, "disconnect", [&]() -> VelStatus {
        disconnect(t->connection);
        return VEL_TRUE;
    });
}

// The pointer leads into the terminal, and the next call that clears or sets the error changes the
// text behind it. A caller who wants to keep the message copies it first.
VELNORYC_API const char* vel_error(const VelTerminal* t) {
    if (t) return t->error;
    const char* why = errorWithoutTerminal();
    return why ? why : "no terminal: the handle is NULL";
}

// Neither traced nor clearing the last error, so it can be called between a failed call and
// vel_error. The pointer leads into the terminal's connection.
VELNORYC_API const char* vel_peer(const VelTerminal* t) { return t ? t->connection.peer : ""; }

VELNORYC_API VelStatus vel_set_timeouts(VelTerminal* t, int connect_ms, int reply_ms) {
    return traced(t, "set_timeouts", [&](TracedCall& call) -> VelStatus {
        call.number("connect_ms", connect_ms);
        call.number("reply_ms", reply_ms);
        // Both values are tested before either is stored: a call with one bad value leaves the two
        // old settings in force. Zero is accepted for both.
        if (connect_ms < 0 || reply_ms < 0) {
            setError(*t, "a negative time-out");
            return VEL_BAD_ARGUMENT;
        }
        t->connection.connectMs = connect_ms;
        t->connection.replyMs = reply_ms;
        return VEL_TRUE;
    });
}

// ---- The ten commands ----------------------------------------------------------

VELNORYC_API VelStatus vel_get_area_text(VelTerminal* t, const VelArea* area, velchar_t* out, int capacity,
                                         int* length) {
    // The final `true` picks the rule that the buffer ends in a NUL whenever it has any room,
    // where vel_get_text passes false.
    return traced(t, "get_area_text", [&](TracedCall& call) {
        call.area("area", area);
        call.number("capacity", capacity);
        return copyText(*t, call, areaOrScreen(*t, area), out, capacity, length, true);
    });
}

VELNORYC_API VelStatus vel_read_area_text(VelTerminal* t, const VelArea* area, const velchar_t** text,
                                          int* length) {
    return traced(t, "read_area_text", [&](TracedCall& call) {
        call.area("area", area);
        return readTextOf(*t, call, areaOrScreen(*t, area), text, length);
    });
}

// A buffer of exactly the text's size gets no NUL: the 1920 units of a 24 x 80 screen into a
// capacity of 1920 fill it to the end. Callers who need the NUL pass one unit more, 1921, or use
// vel_get_area_text.
VELNORYC_API VelStatus vel_get_text(VelTerminal* t, int r1, int c1, int r2, int c2, velchar_t* out,
                                    int capacity, int* length) {
    return traced(t, "get_text", [&](TracedCall& call) {
        fourNumbers(call, r1, c1, r2, c2);
        call.number("capacity", capacity);
        return copyText(*t, call, {r1, c1, r2, c2}, out, capacity, length, false);
    });
}

VELNORYC_API VelStatus vel_read_text(VelTerminal* t, int r1, int c1, int r2, int c2, const velchar_t** text,
                                     int* length) {
    return traced(t, "read_text", [&](TracedCall& call) {
        fourNumbers(call, r1, c1, r2, c2);
        return readTextOf(*t, call, {r1, c1, r2, c2}, text, length);
    });
}

VELNORYC_API VelStatus vel_get_cursor(VelTerminal* t, int* row, int* col) {
    return traced(t, "get_cursor", [&](TracedCall& call) -> VelStatus {
        const VelStatus answer = [&] {
            if (!row || !col) {
                setError(*t, "a null row or column pointer");
                return VEL_BAD_ARGUMENT;
            }
            std::int32_t first = 0, second = 0;
            // The position is read into locals first, so after a failure the caller gets 0, 0 and
            // not half an answer. As rows and columns count from 1, this cannot be taken for a
            // real position.
            const VelStatus status = getCursor(*t, &first, &second);
            *row = status == VEL_TRUE ? first : 0;
            *col = status == VEL_TRUE ? second : 0;
            return status;
        }();
        if (answer == VEL_TRUE && call) {
            call.result("row", *row);
            call.result("col", *col);
        }
        return answer;
    });
}

// `third` and `fourth` go to the host as they came, without a check here, and are traced under the
// neutral names a3 and a4.
VELNORYC_API VelStatus vel_check_cursor(VelTerminal* t, int row, int col, int third, int fourth) {
    return traced(t, "check_cursor", [&](TracedCall& call) {
        call.number("row", row);
        call.number("col", col);
        call.number("a3", third);
        call.number("a4", fourth);
        return asking([&](std::uint8_t* r) { return checkCursor(*t, {row, col, third, fourth}, r); });
    });
}

VELNORYC_API VelStatus vel_can_input(VelTerminal* t) {
    // There is nothing to trace beside the call's name and status, so the body takes no parameter
    // and answerOf picks its other branch.
    return traced(t, "can_input", [&] { return asking([&](std::uint8_t* r) { return canInput(*t, r); }); });
}

VELNORYC_API VelStatus vel_input_text(VelTerminal* t, int row, int col, int third, int fourth,
                                      const velchar_t* text, int clear_first) {
    return tracedAction(t, "input_text", [&](TracedCall& call) {
        call.number("row", row);
        call.number("col", col);
        call.number("a3", third);
        call.number("a4", fourth);
        // The tracing comes before askingWith checks the text, so typed() can be given a null or
        // overlong text. It is typed() and not text() because the input may be a secret: vel_fill
        // sets t->traceMask around this call for such fields.
        call.typed("text", text);
        call.number("clear_first", clear_first);
        return askingWith(*t, text, [&](Text units, std::uint8_t* r) {
            // Any value other than 0 is sent as 1, so a caller's 5 or -1 reaches the host as plain
            // yes.
            return inputText(*t, {row, col, third, fourth}, units, clear_first != 0 ? 1 : 0, r);
        });
    });
}

VELNORYC_API VelStatus vel_press_keys(VelTerminal* t, const velchar_t* keys) {
    return tracedAction(t, "press_keys", [&](TracedCall& call) {
        // Key strings are traced with typed() as well, so the trace mask covers them like input
        // text.
        call.typed("keys", keys);
        return askingWith(*t, keys, [&](Text units, std::uint8_t* r) { return pressKeys(*t, units, r); });
    });
}

VELNORYC_API VelStatus vel_check_text(VelTerminal* t, const velchar_t* text) {
    return traced(t, "check_text", [&](TracedCall& call) {
        call.text("text", text);
        return askingWith(*t, text, [&](Text units, std::uint8_t* r) { return checkText(*t, units, r); });
    });
}

VELNORYC_API VelStatus vel_check_area_text(VelTerminal* t, const VelArea* area, const velchar_t* text) {
    return traced(t, "check_area_text", [&](TracedCall& call) {
        call.area("area", area);
        call.text("text", text);
        return checkTextIn(*t, areaOrScreen(*t, area), text);
    });
}

VELNORYC_API VelStatus vel_check_text_in(VelTerminal* t, int r1, int c1, int r2, int c2,
                                         const velchar_t* text) {
    return traced(t, "check_text_in", [&](TracedCall& call) {
        fourNumbers(call, r1, c1, r2, c2);
        call.text("text", text);
        return checkTextIn(*t, {r1, c1, r2, c2}, text);
    });
}

VELNORYC_API VelStatus vel_set_host_timeout(VelTerminal* t, int value) {
    return traced(t, "set_host_timeout", [&](TracedCall& call) {
        // This value is for the host and is sent as it came, negative ones included. The client's
        // own time-outs are set by vel_set_timeouts, which does test them.
        call.number("value", value);
        return asking([&](std::uint8_t* r) { return setTimeOut(*t, value, r); });
    });
}

VELNORYC_API VelStatus vel_reset_term(VelTerminal* t, const velchar_t* text, int value) {
    // It changes the terminal on the host, so it goes through tracedAction like input and keys
    // and, when traced, gets the screen read after it.
    return tracedAction(t, "reset_term", [&](TracedCall& call) {
        call.text("text", text);
        call.number("value", value);
        return askingWith(*t, text, [&](Text units, std::uint8_t* r) { return resetTerm(*t, units, value, r); });
    });
}

// ---- Helpers: the screen read with getText, searched on this side -------------

VELNORYC_API VelStatus vel_set_screen(VelTerminal* t, int rows, int cols) {
    return traced(t, "set_screen", [&](TracedCall& call) -> VelStatus {
        call.number("rows", rows);
        call.number("cols", cols);
        // Both limits are allowed values. The test comes before setScreenShape, so a failure of
        // that one can be reported as lack of memory. The shape kept in t->screen is what a null
        // area stands for and what waitArea tests areas against.
        if (rows < 1 || rows > kMaxScreenSide || cols < 1 || cols > kMaxScreenSide) {
            setError(*t, "a screen of %d x %d: rows and columns go from 1 to %d", rows, cols, kMaxScreenSide);
            return VEL_BAD_ARGUMENT;
        }
        if (!setScreenShape(t->screen, rows, cols)) {
            setError(*t, "no memory for a screen of %d x %d", rows, cols);
            return VEL_NO_MEMORY;
        }
        return VEL_TRUE;
    });
}

VELNORYC_API VelStatus vel_find_text(VelTerminal* t, const velchar_t* text, VelPosition* out,
                                     int capacity, int* count) {
    return traced(t, "find_text", [&](TracedCall& call) -> VelStatus {
        call.text("text", text);
        call.number("capacity", capacity);
        const VelStatus answer = [&] {
            if (const VelStatus s = checkOutput(*t, out, capacity, count, "count"); s != VEL_TRUE) return s;
            Text wanted;
            // The text is checked before the screen is read, so a text that cannot be searched for
            // costs no request.
            if (const VelStatus s = searchText(*t, text, &wanted); s != VEL_TRUE) return s;
            ScreenView view;
            if (const VelStatus s = readScreen(*t, &view, false); s != VEL_TRUE) return s;
            *count = findIn(view, wanted, [&](int row, int col) {
                // All matches are counted but only the first `capacity` are stored: five matches
                // with capacity 2 fill out[0] and out[1] and give a count of 5. *count doubles as
                // the index of the next free entry, so it has to be 0 when the search starts.
                if (*count < capacity) out[*count] = {row, col};
                ++*count;
            });
            return *count > 0 ? VEL_TRUE : VEL_FALSE;
        }();
        // The count is traced after VEL_FALSE too, where it is 0: the screen was read and did not
        // hold the text.
        if ((answer == VEL_TRUE || answer == VEL_FALSE) && call) call.result("count", *count);
        return answer;
    });
}

VELNORYC_API VelStatus vel_wait_text(VelTerminal* t, const velchar_t* text, const VelArea* area,
                                     int timeout_ms, int until_gone) {
    return traced(t, "wait_text", [&](TracedCall& call) -> VelStatus {
        call.text("text", text);
        call.area("area", area);
        call.number("timeout_ms", timeout_ms);
        call.number("until_gone", until_gone);
        Text wanted;
        // The checks run in the order text, then area and time-out, all before the first look.
        // With several bad arguments the error names the first found.
        if (const VelStatus s = searchText(*t, text, &wanted); s != VEL_TRUE) return s;
        VelArea where;
        if (!waitArea(*t, area, timeout_ms, &where)) return VEL_BAD_ARGUMENT;
        return waitText(*t, wanted, where, timeout_ms, until_gone != 0);
    });
}

VELNORYC_API VelStatus vel_wait_any(VelTerminal* t, const velchar_t* const* texts, int count, const VelArea* area,
                                    int timeout_ms, int* which) {
    return traced(t, "wait_any", [&](TracedCall& call) -> VelStatus {
        // The list is traced before it is tested, so texts() has to cope with a null list or a
        // count below 1.
        call.texts("texts", texts, count);
        call.number("count", count);
        call.area("area", area);
        call.number("timeout_ms", timeout_ms);
        const VelStatus answer = [&] {
            if (!which || !texts || count < 1) {
                setError(*t, "a null index pointer or text list, or fewer than one text");
                return VEL_BAD_ARGUMENT;
            }
            *which = -1;
            // `wanted` is there for the check alone. Every text is tested before the wait begins,
            // so one bad text refuses the whole call at once and not in the middle of waiting;
            // waitAny then gets the caller's own list. *which is already -1 by now and so tells
            // "none" after a failure.
            Text wanted;
            for (int i = 0; i < count; ++i)
                if (const VelStatus s = searchText(*t, texts[i], &wanted); s != VEL_TRUE) return s;
            VelArea where;
            if (!waitArea(*t, area, timeout_ms, &where)) return VEL_BAD_ARGUMENT;
            return waitAny(*t, texts, count, where, timeout_ms, which);
        }();
        if (answer == VEL_TRUE && call) call.result("which", *which);
        return answer;
    });
}

VELNORYC_API VelStatus vel_wait_settled(VelTerminal* t, int quiet_ms, int timeout_ms) {
    return traced(t, "wait_settled", [&](TracedCall& call) -> VelStatus {
        call.number("quiet_ms", quiet_ms);
        call.number("timeout_ms", timeout_ms);
        // The quiet time is tested first, and the second test is skipped when it fails, so the
        // error is about one fault. A quiet time longer than the time-out is not refused here.
        if (!quietTime(*t, quiet_ms) || !nonNegative(*t, timeout_ms)) return VEL_BAD_ARGUMENT;
        return waitSettled(*t, quiet_ms, timeout_ms);
    });
}

VELNORYC_API VelStatus vel_wait_change(VelTerminal* t, int timeout_ms) {
    return traced(t, "wait_change", [&](TracedCall& call) -> VelStatus {
        call.number("timeout_ms", timeout_ms);
        if (!nonNegative(*t, timeout_ms)) return VEL_BAD_ARGUMENT;
        return waitChange(*t, timeout_ms);
    });
}

VELNORYC_API VelStatus vel_wait_until(VelTerminal* t, VelScreenTest test, void* context, const VelArea* area,
                                      int timeout_ms) {
    return traced(t, "wait_until", [&](TracedCall& call) -> VelStatus {
        call.area("area", area);
        call.number("timeout_ms", timeout_ms);
        // The test function has to be there before anything else is looked at. `context` may be
        // null: it is handed on untouched and belongs to the caller.
        if (!test) {
            setError(*t, "a null screen test");
            return VEL_BAD_ARGUMENT;
        }
        VelArea where;
        if (!waitArea(*t, area, timeout_ms, &where)) return VEL_BAD_ARGUMENT;
        return waitUntil(*t, test, context, where, timeout_ms);
    });
}

VELNORYC_API VelStatus vel_wait_input(VelTerminal* t, int timeout_ms) {
    return traced(t, "wait_input", [&](TracedCall& call) -> VelStatus {
        call.number("timeout_ms", timeout_ms);
        if (!nonNegative(*t, timeout_ms)) return VEL_BAD_ARGUMENT;
        return waitInput(*t, timeout_ms);
    });
}

VELNORYC_API VelStatus vel_wait_answer(VelTerminal* t, int quiet_ms, int timeout_ms) {
    return traced(t, "wait_answer", [&](TracedCall& call) -> VelStatus {
        call.number("quiet_ms", quiet_ms);
        call.number("timeout_ms", timeout_ms);
        if (!quietTime(*t, quiet_ms) || !nonNegative(*t, timeout_ms)) return VEL_BAD_ARGUMENT;
        return waitAnswer(*t, quiet_ms, timeout_ms);
    });
}

VELNORYC_API VelStatus vel_wait_cursor(VelTerminal* t, int row, int col, int timeout_ms) {
    return traced(t, "wait_cursor", [&](TracedCall& call) -> VelStatus {
        call.number("row", row);
        call.number("col", col);
        call.number("timeout_ms", timeout_ms);
        // Only the time-out is tested; row and column are not held against the screen's shape
        // here.
        if (!nonNegative(*t, timeout_ms)) return VEL_BAD_ARGUMENT;
        return waitCursor(*t, row, col, timeout_ms);
    });
}

VELNORYC_API VelStatus vel_set_host_waits(VelTerminal* t, int host_timeout_ms) {
    return traced(t, "set_host_waits", [&](TracedCall& call) -> VelStatus {
        call.number("host_timeout_ms", host_timeout_ms);
        if (host_timeout_ms < 0 || host_timeout_ms > 60000) {
            setError(*t, "a host time-out of %d ms: it goes from 0 to 60000", host_timeout_ms);
            return VEL_BAD_ARGUMENT;
        }
        // The setting is merely stored, with no request sent, and takes effect with the waits that
        // follow. 0 goes back to waiting by the client's own looks, as bench/waits.cpp does
        // between its measurements. A refused value leaves the old one.
        t->hostWaitMs = host_timeout_ms;
        return VEL_TRUE;
    });
}

VELNORYC_API VelStatus vel_set_poll_interval(VelTerminal* t, int ms) {
    return traced(t, "set_poll_interval", [&](TracedCall& call) -> VelStatus {
        call.number("ms", ms);
        // The lowest interval is 1 ms; 0, which vel_set_host_waits accepts, is refused here.
        if (ms < 1 || ms > 60000) {
            setError(*t, "a poll interval of %d ms: it goes from 1 to 60000", ms);
            return VEL_BAD_ARGUMENT;
        }
        t->pollMs = ms;
        return VEL_TRUE;
    });
}

VELNORYC_API VelStatus vel_get_snapshot(VelTerminal* t, VelFormat format, char* out, int capacity, int* length) {
    return traced(t, "get_snapshot",
                  [&](TracedCall& call) { return copySnapshot(*t, call, format, out, capacity, length); });
}

// The same work as vel_get_snapshot under a second name; the two differ in the name on their trace
// line alone, so a change belongs in copySnapshot.
VELNORYC_API VelStatus vel_snapshot(VelTerminal* t, VelFormat format, char* out, int capacity, int* length) {
    return traced(t, "snapshot", [&](TracedCall& call) { return copySnapshot(*t, call, format, out, capacity, length); });
}

// ---- Screens by name, fields by label --------------------------------------------

}  // extern "C"

namespace {

// `what` completes the message: "field" gives "a null or empty field name". A name of blanks
// passes, since only the first character is tested.
VelStatus checkName(VelTerminal& t, const char* name, const char* what) {
    if (name && name[0]) return VEL_TRUE;
    setError(t, "a null or empty %s name", what);
    return VEL_BAD_ARGUMENT;
}

// A field as handed out: its place, flags and text from `view`, the text
// kept in the terminal's models until the next call.
VelField handOut(VelTerminal& t, const FieldModel& f, const ScreenView& view, int row, int col, VelStatus status) {
    auto& texts = t.models->texts;
    // A text is pushed for a field that was not found as well, an empty one, so texts.back() below
    // is this field's in each case. The pointer handed out leads into that string, and a short
    // string keeps its characters inside itself. Growing `texts` afterwards would move them, so a
    // caller with several fields reserves the room first.
    texts.push_back(status == VEL_TRUE ? fieldText(view, row, col, f.length) : std::u16string());
    return {f.name.c_str(), row, col, f.length, f.secret ? 1 : 0, f.readOnly ? 1 : 0,
            reinterpret_cast<const velchar_t*>(texts.back().c_str()), status};
}

// Drops trailing blanks and leaves leading ones: "AB  " becomes "AB", and a text of blanks alone
// becomes empty. The pointer must not be null; vel_wait_field tests it before coming here.
std::u16string trimmed(const velchar_t* s) {
    std::u16string out(reinterpret_cast<const char16_t*>(s));
    while (!out.empty() && out.back() == u' ') out.pop_back();
    return out;
}

// The screen a wait saw last, for its time-out line.
std::string seenLast(const ScreenModel* seen) {
    return seen ? "it showed \"" + seen->name + "\"" : std::string("no model knew the screen it showed");
}

}  // namespace

extern "C" {

VELNORYC_API VelStatus vel_load_screens(VelTerminal* t, const char* path) {
    return traced(t, "load_screens", [&](TracedCall& call) -> VelStatus {
        call.utf8("path", path);
        if (const VelStatus s = checkName(*t, path, "path"); s != VEL_TRUE) return s;
        return loadScreens(*t, path);
    });
}

VELNORYC_API VelStatus vel_add_screen(VelTerminal* t, const char* json) {
    // The body takes no call, so the model's JSON stays out of the trace and the line shows name
    // and status.
    return traced(t, "add_screen", [&]() -> VelStatus {
        if (!json) {
            setError(*t, "a null screen model");
            return VEL_BAD_ARGUMENT;
        }
        return addScreen(*t, json, "the screen model given");
    });
}

VELNORYC_API VelStatus vel_screen_name(VelTerminal* t, const char** name) {
    return traced(t, "screen_name", [&](TracedCall& call) -> VelStatus {
        const VelStatus answer = [&] {
            if (!name) {
                setError(*t, "a null name pointer");
                return VEL_BAD_ARGUMENT;
            }
            *name = "";
            ScreenView view;
            if (const VelStatus s = readScreen(*t, &view, false); s != VEL_TRUE) return s;
            // No model matching is an answer and not an error: VEL_FALSE with an empty name.
            // Otherwise the name handed out points into the model itself, so it is good only as
            // long as the terminal keeps that model.
            const ScreenModel* showing = screenShowing(*t, view);
            if (!showing) return VEL_FALSE;
            *name = showing->name.c_str();
            return VEL_TRUE;
        }();
        if (answer == VEL_TRUE && call) call.utf8("name", *name);
        return answer;
    });
}

VELNORYC_API VelStatus vel_wait_screen(VelTerminal* t, const char* name, int timeout_ms) {
    return traced(t, "wait_screen", [&](TracedCall& call) -> VelStatus {
        call.utf8("name", name);
        call.number("timeout_ms", timeout_ms);
        if (const VelStatus s = checkName(*t, name, "screen"); s != VEL_TRUE) return s;
        if (!nonNegative(*t, timeout_ms)) return VEL_BAD_ARGUMENT;
        // The name is looked up before the wait, so a misspelt one fails at once and not after the
        // whole time-out. The looks below then compare models by address and need no string
        // comparison.
        const ScreenModel* wanted = screenNamed(*t, name);
        if (!wanted) {
            setError(*t, "no screen model is named \"%s\"", name);
            return VEL_BAD_ARGUMENT;
        }
        // It lives outside the lambda so that the last look's result is still there for the
        // time-out message. It is null when that look found a screen no model knows.
        const ScreenModel* seen = nullptr;
        const VelStatus status = poll(*t, timeout_ms, [&] {
            ScreenView view;
            if (const VelStatus s = readScreen(*t, &view, false); s != VEL_TRUE) return s;
            seen = screenShowing(*t, view);
            // VEL_FALSE asks poll for another look. A failed read is returned as its own status
            // just above, so it is not mistaken for a screen that has yet to come.
            return seen == wanted ? VEL_TRUE : VEL_FALSE;
        });
        if (status == VEL_TIMED_OUT)
            setError(*t, "the screen \"%s\" did not show on %s within %d ms (%s)", name, t->connection.peer, timeout_ms,
                     seenLast(seen).c_str());
        return status;
    });
}

VELNORYC_API VelStatus vel_find_field(VelTerminal* t, const char* name, VelField* field) {
    return traced(t, "find_field", [&](TracedCall& call) -> VelStatus {
        call.utf8("name", name);
        const VelStatus answer = [&]() -> VelStatus {
            if (const VelStatus s = checkName(*t, name, "field"); s != VEL_TRUE) return s;
            if (!field) {
                setError(*t, "a null field pointer");
                return VEL_BAD_ARGUMENT;
            }
            *field = VelField{"", 0, 0, 0, 0, 0, reinterpret_cast<const velchar_t*>(u""), VEL_NO_SUCH_FIELD};
            ScreenView view;
            if (const VelStatus s = readScreen(*t, &view, false); s != VEL_TRUE) return s;
            const ScreenModel* screen = nullptr;
            const FieldModel* model = nullptr;
            int row = 0, col = 0;
            // `found` and `model` are separate answers. A model can be known although its place on
            // the screen was not found; the caller then gets the field's name and length with an
            // empty text and the reason in its status.
            const VelStatus found = findField(*t, view, name, &screen, &model, &row, &col);
            try {
                // With no model the caller's field keeps the empty value set above, whose status
                // is VEL_NO_SUCH_FIELD and whose pointers can be read.
                if (model) {
                    // From here on, texts handed out by an earlier vel_find_field or
                    // vel_read_fields on this terminal are gone. A caller who needs two fields at
                    // once takes them from one vel_read_fields or copies the first.
                    t->models->texts.clear();
                    *field = handOut(*t, *model, view, row, col, found);
                }
            } catch (const std::bad_alloc&) {
                setError(*t, "no memory for the field \"%s\"", name);
                return VEL_NO_MEMORY;
            }
            return found;
        }();
        if (answer == VEL_TRUE && call) {
            call.result("row", field->row);
            call.result("col", field->col);
            call.result("length", field->length);
        }
        return answer;
    });
}

VELNORYC_API VelStatus vel_read_fields(VelTerminal* t, const char** screen, const VelField** fields, int* count) {
    return traced(t, "read_fields", [&](TracedCall& call) -> VelStatus {
        const VelStatus answer = [&]() -> VelStatus {
            if (!screen || !fields || !count) {
                setError(*t, "a null screen, fields or count pointer");
                return VEL_BAD_ARGUMENT;
            }
            *screen = "";
            *fields = nullptr;
            *count = 0;
            ScreenView view;
            if (const VelStatus s = readScreen(*t, &view, false); s != VEL_TRUE) return s;
            const ScreenModel* showing = screenShowing(*t, view);
            if (!showing) return VEL_FALSE;
            try {
                ScreenModels& models = *t->models;
                // Both lists are reused from call to call, so the fields and texts of the previous
                // vel_read_fields end here. This is reached only once a model matched: after a
                // failed read or an unknown screen the old ones are still in place.
                models.fields.clear();
                models.texts.clear();
                models.texts.reserve(showing->fields.size());  // the texts' addresses must stay
                for (const FieldModel& f : showing->fields) {
                    int row = 0, col = 0;
                    // A field that cannot be located does not end the call. It is handed out with
                    // its own status, so the result has one entry per field of the model, in the
                    // model's order, and the call still returns VEL_TRUE.
                    const VelStatus found = locateField(*t, *showing, f, view, &row, &col);
                    models.fields.push_back(handOut(*t, f, view, row, col, found));
                }
            } catch (const std::bad_alloc&) {
                setError(*t, "no memory for the fields of \"%s\"", showing->name.c_str());
                return VEL_NO_MEMORY;
            }
            clearError(*t);  // a field's own status tells why it was not found
            *screen = showing->name.c_str();
            *fields = t->models->fields.data();
            *count = static_cast<int>(t->models->fields.size());
            return VEL_TRUE;
        }();
        if (answer == VEL_TRUE && call) {
            call.utf8("screen", *screen);
            call.result("count", *count);
        }
        return answer;
    });
}

VELNORYC_API VelStatus vel_wait_field(VelTerminal* t, const char* name, const velchar_t* text, int timeout_ms) {
    return traced(t, "wait_field", [&](TracedCall& call) -> VelStatus {
        call.utf8("name", name);
        // A secret field's awaited text is the secret: traced as its length, left out of the time-out line.
        const bool secret = name && secretField(*t, name);
        // The mask is widened for the one typed() below and put back right after it, with no
        // return in between. Joining it with `mask` keeps a mask the caller had set, even when
        // this field is not secret.
        const bool mask = t->traceMask;
        t->traceMask = mask || secret;
        call.typed("text", text);
        t->traceMask = mask;
        call.number("timeout_ms", timeout_ms);
        // The arguments were traced first, so a refused call still shows in the trace what it was
        // given.
        if (const VelStatus s = checkName(*t, name, "field"); s != VEL_TRUE) return s;
        if (!text) {
            setError(*t, "a null text");
            return VEL_BAD_ARGUMENT;
        }
        if (!nonNegative(*t, timeout_ms)) return VEL_BAD_ARGUMENT;
        try {
            // Trailing blanks do not count in the awaited text: waiting for "OK   " is waiting for
            // "OK". An awaited text of blanks alone becomes empty. Apart from that the comparison
            // is exact.
            const std::u16string wanted = trimmed(text);
            std::u16string held;
            std::string why;  // why the field was not found at the last look
            const VelStatus status = poll(*t, timeout_ms, [&] {
                ScreenView view;
                if (const VelStatus s = readScreen(*t, &view, false); s != VEL_TRUE) return s;
                const ScreenModel* screen = nullptr;
                const FieldModel* model = nullptr;
                int row = 0, col = 0;
                // A field not found counts as "not yet", since the right screen may still be on
                // its way. The reason is kept in `why` for the time-out message, and t->error is
                // cleared so that a later success does not leave it behind.
                if (findField(*t, view, name, &screen, &model, &row, &col) != VEL_TRUE) {
                    why = t->error;
                    clearError(*t);
                    return VEL_FALSE;
                }
                // The field was found at this look, so an older reason no longer applies. The
                // time-out message then speaks of what the field held and not of an earlier
                // failure to find it.
                why.clear();
                held = fieldText(view, row, col, model->length);
                return held == wanted ? VEL_TRUE : VEL_FALSE;
            });
            if (status == VEL_TIMED_OUT && secret) {
                // Neither the awaited nor the held text is in this message, just the reason the
                // field was not found, if there was one. The joined string is a temporary that
                // lives to the end of the whole setError call, so its c_str() is good there;
                // stored in a pointer first, it would not be.
                setError(*t, "the secret field \"%s\" did not come to hold the text awaited on %s within %d ms%s", name,
                         t->connection.peer, timeout_ms, why.empty() ? "" : (" (" + why + ")").c_str());
            } else if (status == VEL_TIMED_OUT) {
                const std::string saw = why.empty() ? "it held \"" + utf::toUtf8(held) + "\"" : why;
                setError(*t, "the field \"%s\" did not come to hold \"%s\" on %s within %d ms (%s)", name,
                         utf::toUtf8(wanted).c_str(), t->connection.peer, timeout_ms, saw.c_str());
            }
            return status;
        } catch (const std::bad_alloc&) {
            setError(*t, "no memory for a wait for the field \"%s\"", name);
            return VEL_NO_MEMORY;
        }
    });
}

}  // extern "C"

namespace {

constexpr int kMostMoves = 64;        // presses of a screen's move key to reach one field
constexpr int kMoveAnswerMs = 2000;   // for the screen to come to rest after one
constexpr int kMoveQuietMs = 50;      // at rest: screen and cursor unchanged this long

// Presses the screen's move key until the cursor stands in the field at
// row, col: VEL_TRUE, VEL_FALSE (t.error naming the field) when it never
// comes there, or a failed call's status.
VelStatus bringCursor(VelTerminal& t, const ScreenModel& screen, const FieldModel& field, int row, int col) {
    const std::u16string& key = screen.moveKey;
    std::vector<VelPosition> seen;
    // The cursor where it rests: a program redrawing a field moves it on the way.
    const auto rest = [&](std::int32_t* r, std::int32_t* c) {
        // A time-out is accepted as rest: a screen that keeps changing, a running clock for one,
        // still has its cursor read after kMoveAnswerMs. Other failures end the move. The clearing
        // that follows removes the time-out's message.
        const VelStatus settled = waitSettled(t, kMoveQuietMs, kMoveAnswerMs);
        if (settled != VEL_TRUE && settled != VEL_TIMED_OUT) return settled;
        clearError(t);
        return getCursor(t, r, c);
    };
    std::int32_t r = 0, c = 0;
    if (const VelStatus s = rest(&r, &c); s != VEL_TRUE) return s;
    for (;;) {
        // The test comes before any press, so a cursor already in the field needs none. A field at
        // column 10 of length 5 covers columns 10 to 14; 15 is outside.
        if (r == row && c >= col && c < col + field.length) return VEL_TRUE;
        // A resting place seen before means the key has gone round. If it leads from A to B to C
        // and back to A, the third press brings A again and the search ends. A key that does not
        // move the cursor is noticed after its first press.
        const bool again = std::any_of(seen.begin(), seen.end(), [&](VelPosition p) { return p.row == r && p.col == c; });
        // After each press `seen` holds as many places as there were presses, so the place reached
        // by the 64th is still tested against the field above before the search gives up.
        if (again || static_cast<int>(seen.size()) == kMostMoves) {
            setError(t, "the cursor did not come to the field \"%s\" at (%d, %d) of the screen \"%s\" by %s (it "
                        "went round to %d, %d)", field.name.c_str(), row, col, screen.name.c_str(),
                     utf::toUtf8(key).c_str(), static_cast<int>(r), static_cast<int>(c));
            return VEL_FALSE;
        }
        seen.push_back({r, c});
        // The press goes through the public call, so each one has its own trace line. A refusal by
        // the host, VEL_FALSE, ends the move just as a failed connection does.
        const VelStatus pressed = vel_press_keys(&t, reinterpret_cast<const velchar_t*>(key.c_str()));
        if (pressed != VEL_TRUE) return pressed;
        if (const VelStatus s = rest(&r, &c); s != VEL_TRUE) return s;
    }
}

}  // namespace

extern "C" {

VELNORYC_API VelStatus vel_fill(VelTerminal* t, const char* const* names, const velchar_t* const* texts, int count) {
    // One field to type. The pointers are borrowed, `field` from the terminal's models and `text`
    // from the caller, so both have to stay as they are until the typing is done.
    struct Typing {
        const FieldModel* field;
        std::size_t order;  // in the model
        const velchar_t* text;
        int row, col;
    };
    std::vector<Typing> typing;
    const ScreenModel* screen = nullptr;
    {
        // The fill's own line covers finding the fields; the typing traces as
        // input_text calls of their own, secrets masked.
        TracedCall call(t, "fill");
        call.utf8s("fields", names, count);
        const VelStatus found = [&]() -> VelStatus {
            if (!t) return noTerminal();
            // traced() is not used here, so this function refuses the null terminal and clears the
            // last error itself.
            clearError(*t);
            if (!names || !texts || count < 1) {
                setError(*t, "a null field or text list, or fewer than one field");
                return VEL_BAD_ARGUMENT;
            }
            // All names and texts are checked before the screen is read and before anything is
            // typed, so a bad argument at the end of the list leaves the host's screen untouched.
            // `units` serves the check alone; vel_input_text converts the text again.
            for (int i = 0; i < count; ++i) {
                if (const VelStatus s = checkName(*t, names[i], "field"); s != VEL_TRUE) return s;
                Text units;
                if (const VelStatus s = hostText(*t, texts[i], &units); s != VEL_TRUE) return s;
                // Compares each name with those before it. Without this a field named twice would
                // be typed twice, the second text replacing the first.
                for (int j = 0; j < i; ++j)
                    if (std::strcmp(names[i], names[j]) == 0) {
                        setError(*t, "the field \"%s\" is named twice", names[i]);
                        return VEL_BAD_ARGUMENT;
                    }
            }
            // One view serves all the fields, so their places belong to the same moment. They are
            // not looked up again during the typing, so the screen's layout has to hold still
            // until the last field is filled.
            ScreenView view;
            if (const VelStatus s = readScreen(*t, &view, false); s != VEL_TRUE) return s;
            try {
                for (int i = 0; i < count; ++i) {
                    const FieldModel* field = nullptr;
                    int row = 0, col = 0;
                    if (const VelStatus s = findField(*t, view, names[i], &screen, &field, &row, &col); s != VEL_TRUE)
                        return s;
                    if (field->readOnly) {
                        setError(*t, "the field \"%s\" of the screen \"%s\" is read-only", names[i],
                                 screen->name.c_str());
                        return VEL_READ_ONLY;
                    }
                    // The order is the field's index in the model, taken by subtracting addresses:
                    // the model's third field gives 2. That holds only because `field` points into
                    // the `fields` of that very screen.
                    typing.push_back({field, static_cast<std::size_t>(field - screen->fields.data()), texts[i], row, col});
                }
                // The typing follows the model's order, whatever order the caller listed the
                // fields in. Each entry carries its own text, so sorting cannot part a text from
                // its field.
                std::sort(typing.begin(), typing.end(),
                          [](const Typing& a, const Typing& b) { return a.order < b.order; });
            } catch (const std::bad_alloc&) {
                setError(*t, "no memory to fill %d fields", count);
                return VEL_NO_MEMORY;
            }
            return VEL_TRUE;
        }();
        // The fill's line is finished before the typing starts, so it stands ahead of the
        // input_text lines. Its status says whether the fields were found, not whether the typing
        // went well.
        call.finish(found);
        if (found != VEL_TRUE) return found;
    }
    const bool mask = t->traceMask;
    const bool moving = !screen->moveKey.empty();
    for (const Typing& next : typing) {
        if (moving) {
            // A failure here or below ends the fill at this field. Fields typed before it keep
            // their new text on the host; nothing is undone.
            if (const VelStatus s = bringCursor(*t, *screen, *next.field, next.row, next.col); s != VEL_TRUE) return s;
        }
        t->traceMask = mask || next.field->secret;
        // Where the cursor was brought, the host types at the cursor.
        const VelStatus status = moving ? vel_input_text(t, 0, 0, 0, 0, next.text, 1)
                                        : vel_input_text(t, next.row, next.col, 0, 0, next.text, 1);
        // Put back before the status is looked at, so that a return below cannot leave the mask on
        // for the caller's next calls.
        t->traceMask = mask;
        // Replaces what vel_input_text left in t->error, since that call knows the position but
        // not the names of the field and screen.
        if (status == VEL_FALSE)
            setError(*t, "the host refused the text for the field \"%s\" at (%d, %d) of the screen \"%s\"",
                     next.field->name.c_str(), next.row, next.col, screen->name.c_str());
        if (status != VEL_TRUE) return status;
    }
    return VEL_TRUE;
}

// ---- Traces -------------------------------------------------------------------

VELNORYC_API VelStatus vel_set_trace(VelTerminal* t, const char* path) {
    // The trace controls do not go through traced(), so they leave no trace line of their own
    // through it, and each does the null test and the clearing itself.
    if (!t) return noTerminal();
    clearError(*t);
    // A null path ends the trace, and its status is returned, which vel_close does not do.
    if (!path) return endTrace(*t);
    return startTrace(*t, path);
}

VELNORYC_API VelStatus vel_trace_note(VelTerminal* t, const char* text) {
    if (!t) return noTerminal();
    clearError(*t);
    if (!text) {
        setError(*t, "a null note");
        return VEL_BAD_ARGUMENT;
    }
    return traceNote(*t, text);
}

VELNORYC_API VelStatus vel_trace_status(VelTerminal* t) {
    if (!t) return noTerminal();
    clearError(*t);
    return traceStatus(*t);
}

VELNORYC_API VelStatus vel_set_trace_mask(VelTerminal* t, int on) {
    if (!t) return noTerminal();
    clearError(*t);
    t->traceMask = on != 0;
    return VEL_TRUE;
}

VELNORYC_API VelStatus vel_trace_to_html(const char* trace, const char* html) { return traceToHtml(trace, html); }

VELNORYC_API VelStatus vel_trace_tail(const char* trace, int steps, char* out, int capacity, int* length) {
    // A null buffer is allowed with capacity 0, which asks for the size alone. No terminal is
    // involved, so the reason for a refusal is found with vel_error(NULL).
    if (!length || capacity < 0 || (!out && capacity > 0))
        return failWithoutTerminal(VEL_BAD_ARGUMENT, "a null length, a negative capacity or a null buffer with room");
    // Sets *length to 0 and, where there is room, a NUL, so a failure below leaves an empty
    // result.
    copyOut("", 0, out, capacity, length);
    std::string view;
    const VelStatus status = traceTail(trace, steps, view);  // clears vel_error(NULL) first
    // VEL_FALSE delivers its text as well. Any other status leaves the empty result made above.
    if (status == VEL_TRUE || status == VEL_FALSE) copyOut(view.data(), view.size(), out, capacity, length);
    return status;
}

VELNORYC_API VelStatus vel_read_snapshot(VelTerminal* t, VelFormat format, const char** text, int* length) {
    return traced(t, "read_snapshot", [&](TracedCall& call) -> VelStatus {
        const int formatNumber = numberOf(format);
        call.number("format", formatNumber);
        const VelStatus answer = [&] {
            if (const VelStatus s = checkResult(*t, text, length); s != VEL_TRUE) return s;
            if (!knownFormat(formatNumber)) {
                setError(*t, "an unknown snapshot format %d", formatNumber);
                return VEL_BAD_ARGUMENT;
            }
            // The same string holds the renderings of vel_get_snapshot, vel_snapshot and
            // vel_render_screen, so the pointer handed out is good until the next of these calls
            // on the terminal.
            t->results.rendering.clear();
            if (const VelStatus s = renderScreen(*t, format, t->results.rendering); s != VEL_TRUE) return s;
            *text = t->results.rendering.c_str();
            *length = intLength(t->results.rendering.size());
            return VEL_TRUE;
        }();
        if (answer == VEL_TRUE && call) call.result("length", *length);
        return answer;
    });
}

VELNORYC_API VelStatus vel_read_screen(VelTerminal* t, const VelScreen** screen) {
    return traced(t, "read_screen", [&](TracedCall& call) -> VelStatus {
        const VelStatus answer = [&] {
            if (!screen) {
                setError(*t, "a null screen pointer");
                return VEL_BAD_ARGUMENT;
            }
            return readScreenResult(*t, screen);
        }();
        if (answer == VEL_TRUE && call) {
            call.result("row", (*screen)->cursor.row);
            call.result("col", (*screen)->cursor.col);
        }
        return answer;
    });
}

// Not traced: it asks nothing of the host, and a live view renders often.
VELNORYC_API VelStatus vel_render_screen(VelTerminal* t, const VelScreen* screen, VelFormat format, const char** text,
                                         int* length) {
    // Having no traced() around it, it does that function's null test and clearing itself. The
    // terminal provides the error text and the room for the rendering; the screen comes from the
    // caller.
    if (!t) return noTerminal();
    clearError(*t);
    if (const VelStatus s = checkResult(*t, text, length); s != VEL_TRUE) return s;
    const int formatNumber = numberOf(format);
    if (!knownFormat(formatNumber)) {
        setError(*t, "an unknown snapshot format %d", formatNumber);
        return VEL_BAD_ARGUMENT;
    }
    // The caller may have built this screen, so its shape is checked like that of vel_set_screen
    // before the row pointers are followed.
    if (!screen || screen->rows < 1 || screen->rows > kMaxScreenSide || screen->cols < 1 ||
        screen->cols > kMaxScreenSide || !screen->row) {
        setError(*t, "a null screen, or one without rows, or beyond %d x %d", kMaxScreenSide, kMaxScreenSide);
        return VEL_BAD_ARGUMENT;
    }
    // All the row pointers are tested before the rendering starts, so a bad row cannot leave half
    // a picture. The message counts rows from 1, like the screen: index 0 is row 1.
    for (int r = 0; r < screen->rows; ++r) {
        if (!screen->row[r]) {
            setError(*t, "row %d of the screen is null", r + 1);
            return VEL_BAD_ARGUMENT;
        }
    }
    t->results.rendering.clear();
    try {  // nothing thrown leaves the library
        renderResult(*screen, formatNumber, t->results.rendering);
    } catch (const std::bad_alloc&) {
        // Drops whatever part was rendered before memory ran out. *text still points at the empty
        // text from checkResult, so the caller is not left with a piece.
        t->results.rendering.clear();
        setError(*t, "no memory for a rendering of %d x %d", screen->rows, screen->cols);
        return VEL_NO_MEMORY;
    }
    *text = t->results.rendering.c_str();
    *length = intLength(t->results.rendering.size());
    return VEL_TRUE;
}

// The names are string literals, valid for as long as the library is loaded and not to be freed.
// The switch has no default, so compilers can warn when a status is added without a name; a number
// outside the list falls through to "VEL_UNKNOWN".
VELNORYC_API const char* vel_status_name(VelStatus status) {
    switch (status) {
    case VEL_TRUE: return "VEL_TRUE";
    case VEL_FALSE: return "VEL_FALSE";
    case VEL_NO_CONNECTION: return "VEL_NO_CONNECTION";
    case VEL_BROKEN: return "VEL_BROKEN";
    case VEL_TIMED_OUT: return "VEL_TIMED_OUT";
    case VEL_TEXT_TOO_LONG: return "VEL_TEXT_TOO_LONG";
    case VEL_BAD_ARGUMENT: return "VEL_BAD_ARGUMENT";
    case VEL_NO_REPLY: return "VEL_NO_REPLY";
    case VEL_NO_MEMORY: return "VEL_NO_MEMORY";
    case VEL_NO_SUCH_FIELD: return "VEL_NO_SUCH_FIELD";
    case VEL_LABEL_NOT_FOUND: return "VEL_LABEL_NOT_FOUND";
    case VEL_LABEL_AMBIGUOUS: return "VEL_LABEL_AMBIGUOUS";
    case VEL_READ_ONLY: return "VEL_READ_ONLY";
    case VEL_FILE_ERROR: return "VEL_FILE_ERROR";
    }
    return "VEL_UNKNOWN";
}

}  // extern "C"
