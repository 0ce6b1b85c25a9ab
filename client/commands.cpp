// The ten commands: the requests of the wire, one exchange each; and the
// vel_* functions over them, which check their arguments first.
#include "commands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "wire.h"

namespace vel::client {
namespace {

wire::Message request(CommandCode code, FourInts at) {
    wire::Message m;
    m.putCode(code).putInt(at.a1).putInt(at.a2).putInt(at.a3).putInt(at.a4);
    return m;
}

wire::Message request(CommandCode code) {
    wire::Message m;
    m.putCode(code);
    return m;
}

// The chunk takes the message's data pointer and size as they are now: anything put into the
// message later is not covered, and the message must outlive the send.
net::Chunk chunk(const wire::Message& m) { return {m.data(), m.size()}; }
// Lengths count 16-bit units while chunks count bytes: a text of 5 units is a chunk of 10 bytes.
net::Chunk chunk(Text text) { return {text.units, text.length * 2}; }

// Sends the request and reads the one result byte.
VelStatus askResult(VelTerminal& t, const net::Chunk* request, int count, std::uint8_t* result) {
    Exchange exchange(t, request, count);
    // The read's own answer is ignored, because the status checked next tells whether the byte can
    // be used.
    exchange.read(result, 1);
    if (exchange.status() != VEL_TRUE) return exchange.status();
    // Any nonzero byte counts as true, 1 and 255 alike, so VEL_FALSE means that a 0 came back. The
    // raw byte stays in *result for callers that return it unmapped.
    return *result != 0 ? VEL_TRUE : VEL_FALSE;
}

// Serves requests that fit in one message. A temporary may be passed, as checkCursor does, because
// it lives until the whole call has returned.
VelStatus askResult(VelTerminal& t, const wire::Message& m, std::uint8_t* result) {
    const net::Chunk c = chunk(m);
    return askResult(t, &c, 1, result);
}

// A request whose fixed part ends in a text's length: both in one send.
VelStatus askResultWithText(VelTerminal& t, wire::Message& head, Text text, std::uint8_t* result) {
    // The length has to be put before chunk(head) is taken, or the chunk would end short of it.
    // This changes the caller's message, so a message can go through here only once.
    head.putTextLength(text.length);
    const net::Chunk chunks[] = {chunk(head), chunk(text)};
    return askResult(t, chunks, 2, result);
}

// One getText exchange; `take(exchange, bytes)` takes the text's bytes,
// when the reply announces any, and says whether they came.
template <class Take>
VelStatus textExchange(VelTerminal& t, FourInts at, std::size_t* units, Take take) {
    *units = 0;
    const wire::Message m = request(CommandCode::getText, at);
    const net::Chunk c = chunk(m);
    Exchange exchange(t, &c, 1);
    std::uint8_t field[4];
    if (!exchange.read(field, sizeof field)) return exchange.status();
    const std::int32_t bytes = wire::getInt(field);
    // A zero or negative length is an empty text, not a failure: `take` is not called and the
    // caller's buffer stays as it was. This also keeps a negative number out of the cast below.
    if (bytes <= 0) return VEL_TRUE;
    const auto all = static_cast<std::size_t>(bytes);
    // The count is stored only once the bytes have come, so a text cut off midway leaves *units at
    // 0. An odd byte is not counted: 7 bytes give 3 units.
    if (!take(exchange, all)) return exchange.status();
    *units = all / 2;
    return VEL_TRUE;
}

}  // namespace

VelStatus getText(VelTerminal& t, FourInts at, char16_t* out, std::size_t capacity, std::size_t* units) {
    return textExchange(t, at, units, [&](Exchange& exchange, std::size_t all) {
        // For a reply of 10 bytes and a capacity of 3 units, min(5, 3) * 2 keeps 6 bytes, yet
        // *units becomes 5. A count above the capacity is how a caller sees that the text was cut.
        return exchange.readInto(out, std::min(all / 2, capacity) * 2, all);
    });
}

VelStatus getTextInPlace(VelTerminal& t, FourInts at, char16_t* spare, std::size_t capacity,
                         const char16_t** text, std::size_t* units) {
    *text = spare;
    return textExchange(t, at, units, [&](Exchange& exchange, std::size_t all) {
        const std::size_t keptBytes = std::min(all / 2, capacity) * 2;
        const std::uint8_t* arrived = exchange.takeBuffered(all);
        if (!arrived) return exchange.readInto(spare, keptBytes, all);
        // Reading char16_t through an odd address is undefined behaviour in C++, so only an even
        // address is handed out as it is. From an odd one the bytes that fit are copied to
        // `spare`.
        if (reinterpret_cast<std::uintptr_t>(arrived) % alignof(char16_t) == 0)
            *text = reinterpret_cast<const char16_t*>(arrived);
        else
            std::memcpy(spare, arrived, keptBytes);
        return true;
    });
}

VelStatus getCursor(VelTerminal& t, std::int32_t* first, std::int32_t* second) {
    const wire::Message m = request(CommandCode::getCursor);
    const net::Chunk c = chunk(m);
    Exchange exchange(t, &c, 1);
    std::uint8_t a[4], b[4];
    // Both reads run even if the first fails, and both fields are decoded whatever the status. The
    // arrays start uninitialised, so this depends on a failed read zeroing its field.
    exchange.read(a, sizeof a);
    exchange.read(b, sizeof b);
    *first = wire::getInt(a);
    *second = wire::getInt(b);
    return exchange.status();
}

VelStatus checkCursor(VelTerminal& t, FourInts at, std::uint8_t* result) {
    return askResult(t, request(CommandCode::checkCursor, at), result);
}

VelStatus canInput(VelTerminal& t, std::uint8_t* result) {
    return askResult(t, request(CommandCode::canInput), result);
}

VelStatus inputText(VelTerminal& t, FourInts at, Text text, std::int32_t flag, std::uint8_t* result) {
    wire::Message m = request(CommandCode::inputText, at);
    m.putInt(flag);  // the flag goes before the text
    return askResultWithText(t, m, text, result);
}

VelStatus pressKeys(VelTerminal& t, Text keys, std::uint8_t* result) {
    wire::Message m = request(CommandCode::pressKeys);
    return askResultWithText(t, m, keys, result);
}

VelStatus checkTextEx(VelTerminal& t, FourInts at, Text text, std::uint8_t* result) {
    wire::Message m = request(CommandCode::checkTextEx, at);
    return askResultWithText(t, m, text, result);
}

VelStatus checkText(VelTerminal& t, Text text, std::uint8_t* result) {
    wire::Message m = request(CommandCode::checkText);
    return askResultWithText(t, m, text, result);
}

VelStatus setTimeOut(VelTerminal& t, std::int32_t value, std::uint8_t* result) {
    wire::Message m = request(CommandCode::setTimeOut);
    m.putInt(value);
    return askResult(t, m, result);
}

VelStatus resetTerm(VelTerminal& t, Text text, std::int32_t value, std::uint8_t* result) {
    wire::Message head = request(CommandCode::resetTerm);
    // askResultWithText cannot serve here, since it ends the request with the text and this one
    // has a value behind it. The length is therefore put by hand.
    head.putTextLength(text.length);
    wire::Message tail;
    tail.putInt(value);  // the value follows the text
    const net::Chunk chunks[] = {chunk(head), chunk(text), chunk(tail)};
    return askResult(t, chunks, 3, result);
}

}  // namespace vel::client

using namespace vel::client;

namespace {

// The host takes texts of at most this many units.
constexpr std::size_t kMaxTextUnits = 1023;

// A caller's text for the host; VEL_TRUE, or why it cannot go (t.error set).
VelStatus hostText(VelTerminal& t, const velchar_t* s, Text* text) {
    static_assert(sizeof(velchar_t) == sizeof(char16_t), "texts are 16-bit code units");
    if (!s) {
        setError(t, "a null text");
        return VEL_BAD_ARGUMENT;
    }
    const auto* units = reinterpret_cast<const char16_t*>(s);
    // Counting stops at 1024, so no unit after the 1024th is read. A text of 1023 units and its
    // NUL ends with n = 1023 and passes; 1024 units without a NUL are refused.
    std::size_t n = 0;
    while (n <= kMaxTextUnits && units[n] != u'\0') ++n;
    if (n > kMaxTextUnits) {
        setError(t, "a text of more than %u units: the host takes at most %u",
                 static_cast<unsigned>(kMaxTextUnits), static_cast<unsigned>(kMaxTextUnits));
        return VEL_TEXT_TOO_LONG;
    }
    *text = {units, n};
    return VEL_TRUE;
}

// A result-byte command on a terminal: command(terminal, &result).
template <class Command>
VelStatus asking(VelTerminal* t, Command command) {
    // With no terminal there is nowhere to store a message, so the status alone reports it.
    if (!t) return VEL_BAD_ARGUMENT;
    clearError(*t);
    std::uint8_t result = 0;
    return command(*t, &result);
}

// The same for a command that sends a text: command(terminal, text, &result).
template <class Command>
VelStatus askingWith(VelTerminal* t, const velchar_t* text, Command command) {
    // The text is checked inside asking, after the null check and clearError: checked earlier, a
    // message set by hostText would be wiped again. A refused text returns before `command` runs,
    // so nothing is sent.
    return asking(t, [&](VelTerminal& term, std::uint8_t* result) {
        Text units;
        const VelStatus status = hostText(term, text, &units);
        return status == VEL_TRUE ? command(term, units, result) : status;
    });
}

}  // namespace

extern "C" {

VELNORYC_API VelStatus vel_get_text(VelTerminal* t, int r1, int c1, int r2, int c2, velchar_t* out,
                                    int capacity, int* length) {
    if (!t) return VEL_BAD_ARGUMENT;
    clearError(*t);
    if (const VelStatus s = checkOutput(*t, out, capacity, length, "length"); s != VEL_TRUE) return s;
    auto* units = reinterpret_cast<char16_t*>(out);
    std::size_t n = 0;
    const auto room = static_cast<std::size_t>(capacity);
    const VelStatus status = getText(*t, {r1, c1, r2, c2}, units, room, &n);
    if (status != VEL_TRUE) return status;
    // A text that fills the room or was cut gets no NUL. With room for 5, a text of 3 units gets
    // its NUL at index 3, while one of 5 or 8 gets none and *length gives its full count.
    if (n < room) units[n] = u'\0';
    // Lengths beyond an int are not seen from a host: its strings are Java's.
    *length = static_cast<int>(std::min<std::size_t>(n, 0x7FFFFFFF));
    return VEL_TRUE;
}

VELNORYC_API VelStatus vel_get_cursor(VelTerminal* t, int* row, int* col) {
    if (!t) return VEL_BAD_ARGUMENT;
    clearError(*t);
    if (!row || !col) {
        setError(*t, "a null row or column pointer");
        return VEL_BAD_ARGUMENT;
    }
    // Locals, because getCursor can deliver a first value and then fail on the second; the caller
    // then sees 0 and 0, not half a position.
    std::int32_t first = 0, second = 0;
    const VelStatus status = getCursor(*t, &first, &second);
    *row = status == VEL_TRUE ? first : 0;
    *col = status == VEL_TRUE ? second : 0;
    return status;
}

VELNORYC_API VelStatus vel_check_cursor(VelTerminal* t, int row, int col, int a3, int a4) {
    return asking(t, [&](VelTerminal& term, std::uint8_t* r) { return checkCursor(term, {row, col, a3, a4}, r); });
}

VELNORYC_API VelStatus vel_can_input(VelTerminal* t) {
    return asking(t, [](VelTerminal& term, std::uint8_t* r) { return canInput(term, r); });
}

VELNORYC_API VelStatus vel_input_text(VelTerminal* t, int row, int col, int a3, int a4,
                                      const velchar_t* text, int clear_first) {
    return askingWith(t, text, [&](VelTerminal& term, Text units, std::uint8_t* r) {
        // Any nonzero clear_first goes out as 1, whereas inputText itself would send the number as
        // given.
        return inputText(term, {row, col, a3, a4}, units, clear_first != 0 ? 1 : 0, r);
    });
}

VELNORYC_API VelStatus vel_press_keys(VelTerminal* t, const velchar_t* keys) {
    return askingWith(t, keys, [](VelTerminal& term, Text units, std::uint8_t* r) {
        return pressKeys(term, units, r);
    });
}

VELNORYC_API VelStatus vel_check_text(VelTerminal* t, const velchar_t* text) {
    return askingWith(t, text, [](VelTerminal& term, Text units, std::uint8_t* r) {
        return checkText(term, units, r);
    });
}

VELNORYC_API VelStatus vel_check_text_in(VelTerminal* t, int r1, int c1, int r2, int c2,
                                         const velchar_t* text) {
    return askingWith(t, text, [&](VelTerminal& term, Text units, std::uint8_t* r) {
        return checkTextEx(term, {r1, c1, r2, c2}, units, r);
    });
}

VELNORYC_API VelStatus vel_set_host_timeout(VelTerminal* t, int value) {
    return asking(t, [&](VelTerminal& term, std::uint8_t* r) { return setTimeOut(term, value, r); });
}

VELNORYC_API VelStatus vel_reset_term(VelTerminal* t, const velchar_t* text, int value) {
    return askingWith(t, text, [&](VelTerminal& term, Text units, std::uint8_t* r) {
        return resetTerm(term, units, value, r);
    });
}

}  // extern "C"
