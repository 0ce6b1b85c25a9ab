// The twelve exported C functions: each one request and one reply on the
// process-wide connection.
#include "velnoryc.h"

#include <algorithm>
#include <cstring>

#include "connection.h"
#include "wire.h"

using namespace vel;
using namespace vel::client;

namespace {

// A caller's text: its units before the first NUL; a null pointer is empty.
struct Text {
    const char16_t* units = nullptr;
    std::size_t length = 0;

    explicit Text(const velchar_t* s) {
        static_assert(sizeof(velchar_t) == sizeof(char16_t), "texts are 16-bit code units");
        if (!s) return;
        units = reinterpret_cast<const char16_t*>(s);
        while (units[length] != u'\0') ++length;
    }
    net::Chunk chunk() const { return {units, length * 2}; }
};

// Sends the request and reads the one result byte, widened unsigned; 0 when
// it does not arrive.
int resultOf(net::Socket socket, const net::Chunk* request, int count) {
    Exchange exchange(socket);
    exchange.send(request, count);
    std::uint8_t result = 0;
    exchange.receive(&result, 1);
    return result;
}

int resultOf(net::Socket socket, const wire::Message& request) {
    const net::Chunk chunk{request.data(), request.size()};
    return resultOf(socket, &chunk, 1);
}

// The four leading integers of getText, checkCursor, inputText, checkTextEx.
wire::Message request(CommandCode code, int a1, int a2, int a3, int a4) {
    wire::Message m;
    m.putCode(code).putInt(a1).putInt(a2).putInt(a3).putInt(a4);
    return m;
}

// A request that ends in a text: its fixed part, then the units, in one send.
int resultOfText(net::Socket socket, wire::Message& head, const Text& text) {
    head.putTextLength(text.length);
    const net::Chunk chunks[] = {{head.data(), head.size()}, text.chunk()};
    return resultOf(socket, chunks, 2);
}

// Copies m units of the text buffer out: an inner NUL is followed by NULs.
void copyOut(velchar_t* destination, const char16_t* from, int m) {
    const std::size_t units = static_cast<std::size_t>(m);
    const std::size_t kept = wire::unitsBeforeNul(from, units);
    std::memcpy(destination, from, kept * sizeof(char16_t));
    std::fill(destination + kept, destination + units, velchar_t(0));
}

}  // namespace

extern "C" {

VELNORYC_API int GetTeText(int a1, int a2, int a3, int a4, velchar_t* destination, int capacity) {
    const net::Socket socket = EnsureConnected();
    if (socket < 0) return -1;
    char16_t* text = textBuffer();
    std::size_t n = 0;
    {
        Exchange exchange(socket);
        const wire::Message m = request(CommandCode::getText, a1, a2, a3, a4);
        const net::Chunk chunk{m.data(), m.size()};
        exchange.send(&chunk, 1);
        std::uint8_t field[4];
        exchange.receive(field, sizeof field);
        const std::int32_t length = wire::getInt(field);
        if (length > 0) {
            // Keep what fits, consume the rest so the next reply starts right.
            const auto all = static_cast<std::size_t>(length);
            const std::size_t kept = all < kTextBufferUnits * 2 ? all : kTextBufferUnits * 2;
            // A text cut off by a broken connection is no text at all.
            if (exchange.receive(text, kept) && exchange.skip(all - kept)) n = kept / 2;
        }
    }
    text[n] = u'\0';
    if (!destination || capacity <= 0) return static_cast<int>(n);
    const int m = n < static_cast<std::size_t>(capacity) ? static_cast<int>(n) : capacity;
    if (m == 0) {
        destination[0] = velchar_t(0);
        return 0;
    }
    copyOut(destination, text, m);
    return m;
}

VELNORYC_API int GetTeCursor(void) {
    const net::Socket socket = EnsureConnected();
    if (socket < 0) return 0;
    Exchange exchange(socket);
    wire::Message m;
    m.putCode(CommandCode::getCursor);
    const net::Chunk chunk{m.data(), m.size()};
    exchange.send(&chunk, 1);
    std::uint8_t first[4], second[4];
    exchange.receive(first, sizeof first);
    exchange.receive(second, sizeof second);
    // In 32-bit two's complement, as the host's integers wrap.
    const std::uint32_t v = static_cast<std::uint32_t>(wire::getInt(first)) * 100u +
                            static_cast<std::uint32_t>(wire::getInt(second));
    return static_cast<std::int32_t>(v);
}

VELNORYC_API int CheckCursor(int a1, int a2, int a3, int a4) {
    const net::Socket socket = EnsureConnected();
    if (socket < 0) return 0;
    return resultOf(socket, request(CommandCode::checkCursor, a1, a2, a3, a4));
}

VELNORYC_API int IsInput(void) {
    const net::Socket socket = EnsureConnected();
    if (socket < 0) return 0;
    wire::Message m;
    m.putCode(CommandCode::canInput);
    return resultOf(socket, m);
}

VELNORYC_API int TEInput(int a1, int a2, int a3, int a4, const velchar_t* text, int flag) {
    const net::Socket socket = EnsureConnected();
    if (socket < 0) return 0;
    wire::Message m = request(CommandCode::inputText, a1, a2, a3, a4);
    m.putInt(flag);  // the flag goes before the text
    return resultOfText(socket, m, Text(text));
}

VELNORYC_API int KeyInput(const velchar_t* keys) {
    const net::Socket socket = EnsureConnected();
    if (socket < 0) return 0;
    wire::Message m;
    m.putCode(CommandCode::pressKeys);
    return resultOfText(socket, m, Text(keys));
}

VELNORYC_API int CheckTeTextEx(int a1, int a2, int a3, int a4, const velchar_t* text) {
    const net::Socket socket = EnsureConnected();
    if (socket < 0) return 0;
    wire::Message m = request(CommandCode::checkTextEx, a1, a2, a3, a4);
    return resultOfText(socket, m, Text(text));
}

VELNORYC_API int CheckTeText(const velchar_t* text) {
    const net::Socket socket = EnsureConnected();
    if (socket < 0) return 0;
    wire::Message m;
    m.putCode(CommandCode::checkText);
    const int result = resultOfText(socket, m, Text(text));
    clientLog().write(log::Level::Info, "cpp client check text return");
    return result;
}

VELNORYC_API int SetTimeOut(int value) {
    const net::Socket socket = EnsureConnected();
    if (socket < 0) return 0;
    wire::Message m;
    m.putCode(CommandCode::setTimeOut).putInt(value);
    return resultOf(socket, m);
}

VELNORYC_API int reset(void) {
    dropConnection();
    return 1;
}

VELNORYC_API int resetport(int port) {
    setPort(port);
    return 1;
}

VELNORYC_API int resetTerm(const velchar_t* text, int value) {
    const net::Socket socket = EnsureConnected();
    if (socket < 0) return 0;
    const Text t(text);
    wire::Message head;
    head.putCode(CommandCode::resetTerm).putTextLength(t.length);
    wire::Message tail;
    tail.putInt(value);  // the value follows the text
    const net::Chunk chunks[] = {{head.data(), head.size()}, t.chunk(), {tail.data(), tail.size()}};
    return resultOf(socket, chunks, 3);
}

}  // extern "C"
