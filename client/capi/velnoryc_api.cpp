// The twelve exported C functions: each one command on the process-wide
// terminal, its status turned into the result they have always given.
// Texts go as they are given (a null one as the empty text), whatever
// their length.
#include "velnoryc.h"

#include <algorithm>
#include <cstring>

#include "client_log.h"
#include "commands.h"
#include "default_terminal.h"
#include "screen.h"
#include "trace.h"
#include "wire.h"

using namespace vel;
using namespace vel::client;

namespace {

// A caller's text: its units before the first NUL; a null pointer is empty.
Text text(const velchar_t* s) {
    static_assert(sizeof(velchar_t) == sizeof(char16_t), "texts are 16-bit code units");
    Text t;
    if (!s) return t;
    t.units = reinterpret_cast<const char16_t*>(s);
    while (t.units[t.length] != u'\0') ++t.length;
    return t;
}

// Runs command(terminal, &result) and gives the result byte, widened
// unsigned; 0 when it did not arrive or there is no terminal. The call's
// trace line, if the terminal traces, gets the command's status.
// Their bytes on the wire stay as they are when tracing: no screen is read
// after their actions.
template <class Command>
int resultOf(TracedCall& call, Command command) {
    std::uint8_t result = 0;
    if (VelTerminal* t = defaultTerminal()) call.finish(command(*t, &result));
    return result;
}

// The call's four integers, as the trace names them.
void fourInts(TracedCall& call, int a1, int a2, int a3, int a4) {
    if (!call) return;
    call.number("a1", a1);
    call.number("a2", a2);
    call.number("a3", a3);
    call.number("a4", a4);
}

// Copies m units of the text buffer out: an inner NUL is followed by NULs.
void copyOut(velchar_t* destination, const char16_t* from, int m) {
    const std::size_t units = static_cast<std::size_t>(m);
    const std::size_t kept = wire::unitsBeforeNul(from, units);
    std::memcpy(destination, from, kept * sizeof(char16_t));
    std::fill(destination + kept, destination + units, velchar_t(0));
}

// GetTeText's count of a getText's units: -1 without a connection; a text
// cut off by a broken connection is no text at all; a longer one than the
// text buffer keeps its first units.
int textUnits(VelStatus status, std::size_t n) {
    if (status == VEL_NO_CONNECTION) return -1;
    return status == VEL_TRUE ? static_cast<int>(std::min(n, kTextBufferUnits)) : 0;
}

// GetTeText's text in its trace: as the trace's screen when that holds it
// whole, else in the call's line.
void traceText(TracedCall& call, VelTerminal& t, FourInts at, const char16_t* text, std::size_t units) {
    if (traceRead(t, at, text, units)) call.resultTrue("in_screen");
    else call.resultText("text", text, units);
}

}  // namespace

namespace vel::client {

int readDefaultText(int a1, int a2, int a3, int a4, const char16_t** text) {
    *text = textBuffer();
    VelTerminal* t = defaultTerminal();
    if (!t) return -1;
    TracedCall call(t, "GetTeText");
    fourInts(call, a1, a2, a3, a4);
    std::size_t n = 0;
    const VelStatus status = getTextInPlace(*t, {a1, a2, a3, a4}, textBuffer(), kTextBufferUnits, text, &n);
    const int units = textUnits(status, n);
    if (call && units > 0) traceText(call, *t, {a1, a2, a3, a4}, *text, static_cast<std::size_t>(units));
    call.finish(status);
    return units;
}

}  // namespace vel::client

extern "C" {

VELNORYC_API int GetTeText(int a1, int a2, int a3, int a4, velchar_t* destination, int capacity) {
    VelTerminal* t = defaultTerminal();
    if (!t) return -1;
    TracedCall call(t, "GetTeText");
    fourInts(call, a1, a2, a3, a4);
    char16_t* buffer = textBuffer();
    std::size_t n = 0;
    const VelStatus status = getText(*t, {a1, a2, a3, a4}, buffer, kTextBufferUnits, &n);
    const int units = textUnits(status, n);
    if (call && units > 0) traceText(call, *t, {a1, a2, a3, a4}, buffer, static_cast<std::size_t>(units));
    call.finish(status);
    if (units < 0) return -1;
    n = static_cast<std::size_t>(units);
    buffer[n] = u'\0';
    if (!destination || capacity <= 0) return static_cast<int>(n);
    const int m = n < static_cast<std::size_t>(capacity) ? static_cast<int>(n) : capacity;
    if (m == 0) {
        destination[0] = velchar_t(0);
        return 0;
    }
    copyOut(destination, buffer, m);
    return m;
}

VELNORYC_API int GetTeCursor(void) {
    std::int32_t first = 0, second = 0;
    if (VelTerminal* t = defaultTerminal()) {
        TracedCall call(t, "GetTeCursor");
        const VelStatus status = getCursor(*t, &first, &second);
        call.result("row", first);
        call.result("col", second);
        call.finish(status);
    }
    // In 32-bit two's complement, as the host's integers wrap.
    const std::uint32_t v = static_cast<std::uint32_t>(first) * 100u + static_cast<std::uint32_t>(second);
    return static_cast<std::int32_t>(v);
}

VELNORYC_API int CheckCursor(int a1, int a2, int a3, int a4) {
    TracedCall call(defaultTerminal(), "CheckCursor");
    fourInts(call, a1, a2, a3, a4);
    return resultOf(call, [&](VelTerminal& t, std::uint8_t* r) { return checkCursor(t, {a1, a2, a3, a4}, r); });
}

VELNORYC_API int IsInput(void) {
    TracedCall call(defaultTerminal(), "IsInput");
    return resultOf(call, [](VelTerminal& t, std::uint8_t* r) { return canInput(t, r); });
}

VELNORYC_API int TEInput(int a1, int a2, int a3, int a4, const velchar_t* units, int flag) {
    TracedCall call(defaultTerminal(), "TEInput");
    fourInts(call, a1, a2, a3, a4);
    call.typed("text", units);
    call.number("flag", flag);
    return resultOf(
        call, [&](VelTerminal& t, std::uint8_t* r) { return inputText(t, {a1, a2, a3, a4}, text(units), flag, r); });
}

VELNORYC_API int KeyInput(const velchar_t* keys) {
    TracedCall call(defaultTerminal(), "KeyInput");
    call.typed("keys", keys);
    return resultOf(call, [&](VelTerminal& t, std::uint8_t* r) { return pressKeys(t, text(keys), r); });
}

VELNORYC_API int CheckTeTextEx(int a1, int a2, int a3, int a4, const velchar_t* units) {
    TracedCall call(defaultTerminal(), "CheckTeTextEx");
    fourInts(call, a1, a2, a3, a4);
    call.text("text", units);
    return resultOf(call, [&](VelTerminal& t, std::uint8_t* r) {
        return checkTextEx(t, {a1, a2, a3, a4}, text(units), r);
    });
}

VELNORYC_API int CheckTeText(const velchar_t* units) {
    TracedCall call(defaultTerminal(), "CheckTeText");
    call.text("text", units);
    return resultOf(call, [&](VelTerminal& t, std::uint8_t* r) {
        const VelStatus status = checkText(t, text(units), r);
        // One line per exchange, whatever its reply; none without a connection.
        if (status != VEL_NO_CONNECTION) clientLog().write(log::Level::Info, "cpp client check text return");
        return status;
    });
}

VELNORYC_API int SetTimeOut(int value) {
    TracedCall call(defaultTerminal(), "SetTimeOut");
    call.number("value", value);
    return resultOf(call, [&](VelTerminal& t, std::uint8_t* r) { return setTimeOut(t, value, r); });
}

VELNORYC_API int reset(void) {
    if (VelTerminal* t = defaultTerminal()) {
        TracedCall call(t, "reset");
        disconnect(t->connection);
        call.finish(VEL_TRUE);
    }
    return 1;
}

VELNORYC_API int resetport(int port) {
    if (VelTerminal* t = defaultTerminal()) {
        TracedCall call(t, "resetport");
        call.number("port", port);
        t->connection.port = port;  // kept as given; a negative one is replaced at the next connect
        disconnect(t->connection);
        call.finish(VEL_TRUE);
    }
    return 1;
}

VELNORYC_API int resetTerm(const velchar_t* units, int value) {
    TracedCall call(defaultTerminal(), "resetTerm");
    call.text("text", units);
    call.number("value", value);
    return resultOf(
        call, [&](VelTerminal& t, std::uint8_t* r) { return client::resetTerm(t, text(units), value, r); });
}

}  // extern "C"
