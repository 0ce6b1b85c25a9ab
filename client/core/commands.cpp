// The ten commands: the requests of the wire, one exchange each.
#include "commands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

net::Chunk chunk(const wire::Message& m) { return {m.data(), m.size()}; }
net::Chunk chunk(Text text) { return {text.units, text.length * 2}; }

// Sends the request and reads the one result byte.
VelStatus askResult(VelTerminal& t, const net::Chunk* request, int count, std::uint8_t* result) {
    Exchange exchange(t.connection, t.error, request, count);
    exchange.read(result, 1);
    // A failed exchange is reported by its own status. The byte is judged only after that, so a
    // zero left by a failed read is not taken for an answer.
    if (exchange.status() != VEL_TRUE) return exchange.status();
    return *result != 0 ? VEL_TRUE : VEL_FALSE;
}

VelStatus askResult(VelTerminal& t, const wire::Message& m, std::uint8_t* result) {
    const net::Chunk c = chunk(m);
    return askResult(t, &c, 1, result);
}

// A request whose fixed part ends in a text's length: both in one send.
VelStatus askResultWithText(VelTerminal& t, wire::Message& head, Text text, std::uint8_t* result) {
    // Put before chunk(head) is built, since the chunk takes the message's size as it is then.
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
    Exchange exchange(t.connection, t.error, &c, 1);
    std::uint8_t field[4];
    if (!exchange.read(field, sizeof field)) return exchange.status();
    const std::int32_t bytes = wire::getInt(field);
    // No bytes are read after a length of 0 or below, so `take` is skipped and the text counts as
    // empty with *units at 0.
    if (bytes <= 0) return VEL_TRUE;
    const auto all = static_cast<std::size_t>(bytes);
    if (!take(exchange, all)) return exchange.status();
    *units = all / 2;
    return VEL_TRUE;
}

}  // namespace

VelStatus getText(VelTerminal& t, FourInts at, char16_t* out, std::size_t capacity, std::size_t* units) {
    return textExchange(t, at, units, [&](Exchange& exchange, std::size_t all) {
        return exchange.readInto(out, std::min(all / 2, capacity) * 2, all);
    });
}

VelStatus readText(VelTerminal& t, FourInts at, std::size_t* units) {
    *units = 0;
    // Done before the request goes out, so that text[0] exists for the NUL whatever the reply
    // brings, and a failure here costs no exchange.
    if (!reserveText(t.results, 0)) {  // the first text's room
        setError(t, "no memory for a text");
        return VEL_NO_MEMORY;
    }
    t.results.text[0] = u'\0';
    const VelStatus status = textExchange(t, at, units, [&](Exchange& exchange, std::size_t all) {
        // The size is known only once the length field has come, so the room grows in
        // mid-exchange. t.results.text is read afresh afterwards because growing may move it.
        if (!reserveText(t.results, all / 2)) return exchange.outOfMemory(all / 2);
        t.results.text[0] = u'\0';
        // all / 2 * 2 drops an odd last byte: of 7 bytes, 6 are kept and *units becomes 3, while
        // readInto is still given the whole 7.
        return exchange.readInto(t.results.text, all / 2 * 2, all);
    });
    // Ends the text behind its last unit, or makes it empty after a failure so that a partly
    // received text is not seen. The room must therefore hold one unit beyond the text.
    t.results.text[status == VEL_TRUE ? *units : 0] = u'\0';
    if (status != VEL_TRUE) *units = 0;
    return status;
}

VelStatus getTextInPlace(VelTerminal& t, FourInts at, char16_t* spare, std::size_t capacity,
                         const char16_t** text, std::size_t* units) {
    *text = spare;
    return textExchange(t, at, units, [&](Exchange& exchange, std::size_t all) {
        const std::size_t keptBytes = std::min(all / 2, capacity) * 2;
        const std::uint8_t* arrived = exchange.takeBuffered(all);
        if (!arrived) return exchange.readInto(spare, keptBytes, all);
        // Only an even address can be read as char16_t; a text at an odd one is copied to `spare`,
        // cut to keptBytes so that it stays within `capacity`.
        if (reinterpret_cast<std::uintptr_t>(arrived) % alignof(char16_t) == 0)
            *text = reinterpret_cast<const char16_t*>(arrived);
        else
            std::memcpy(spare, arrived, keptBytes);
        return true;
    });
}

void queueScreenReads(VelTerminal& t) {
    RequestsBehind& queued = t.connection.queued;
    // The corners run from 1, 1 to the screen's size: 24 rows by 80 columns would ask for {1, 1,
    // 24, 80}.
    queued.request[0] = request(CommandCode::getText, {1, 1, t.screen.rows, t.screen.cols});
    queued.request[1] = request(CommandCode::getCursor);
    // Nothing is sent here. Setting both fields, rather than adding to them, replaces whatever was
    // queued, so calling this twice still leaves two requests.
    queued.first = 0;
    queued.count = 2;
}

VelStatus getCursor(VelTerminal& t, std::int32_t* first, std::int32_t* second) {
    const wire::Message m = request(CommandCode::getCursor);
    const net::Chunk c = chunk(m);
    Exchange exchange(t.connection, t.error, &c, 1);
    std::uint8_t a[4], b[4];
    exchange.read(a, sizeof a);
    exchange.read(b, sizeof b);
    *first = wire::getInt(a);
    *second = wire::getInt(b);
    // Asked after both reads, so a failure in either shows; a first value that did arrive stays in
    // *first even then.
    return exchange.status();
}

VelStatus checkCursor(VelTerminal& t, FourInts at, std::uint8_t* result) {
    return askResult(t, request(CommandCode::checkCursor, at), result);
}

VelStatus canInput(VelTerminal& t, std::uint8_t* result) {
    return askResult(t, request(CommandCode::canInput), result);
}

VelStatus inputText(VelTerminal& t, FourInts at, Text text, std::int32_t flag, std::uint8_t* result) {
    // Wire order: the code, the four integers, the flag, the text's length, the text.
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
    head.putTextLength(text.length);
    wire::Message tail;
    tail.putInt(value);  // the value follows the text
    // The array's order is the wire order, and both messages stay alive until askResult returns.
    const net::Chunk chunks[] = {chunk(head), chunk(text), chunk(tail)};
    return askResult(t, chunks, 3, result);
}

}  // namespace vel::client
