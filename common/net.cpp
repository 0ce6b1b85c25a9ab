// The parts of the socket layer that need no platform header.
#include "net.h"
#include "net_platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vel::net {

bool isLoopback(std::uint32_t address) { return (address >> 24) == 127; }

// The text is built at full length first and then cut to `size`, always ending in a NUL; a `size`
// of 0 writes nothing. Five digits are enough for the largest value passed, a port of 65535.
void formatEndpoint(std::uint32_t address, std::uint16_t port, char* text, std::size_t size) {
    // By hand: it is made at every connect, and snprintf costs more than the connect's own work.
    char out[kEndpointChars + 1];
    std::size_t n = 0;
    const auto number = [&](unsigned value) {
        char digits[5];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) out[n++] = digits[--count];
    };
    for (int shift = 24; shift >= 0; shift -= 8) {
        number((address >> shift) & 255u);
        out[n++] = shift > 0 ? '.' : ':';
    }
    number(port);
    if (size == 0) return;
    const std::size_t kept = n < size ? n : size - 1;
    std::memcpy(text, out, kept);
    text[kept] = '\0';
}

Socket connectTo(std::uint32_t address, std::uint16_t port) {
    int error = 0;
    return connectWithin(address, port, 0, &error);
}

Socket connectWithin(std::uint32_t address, std::uint16_t port, int timeoutMs, int* error) {
    *error = 0;
    const Socket s = newStreamSocket();
    if (s == kNoSocket) {
        *error = lastError();
        return kNoSocket;
    }
    *error = connectSocket(s, address, port, timeoutMs);
    // The error is already stored when the socket is closed, so closing cannot overwrite it.
    if (*error != 0) {
        closeSocket(s);
        return kNoSocket;
    }
    return s;
}

namespace {

// Per thread, as threads may share one set of tables.
thread_local char untoldReason[200] = "";

}  // namespace

const char* OwnerTables::reason() const { return untoldReason; }

void OwnerTables::clearReason() { untoldReason[0] = '\0'; }

// Records the reason, cut to 199 characters, and returns Untold, so that a lookup can do both in
// one return statement.
PeerUser OwnerTables::untold(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(untoldReason, sizeof untoldReason, format, args);
    va_end(args);
    return PeerUser::Untold;
}

bool otherUsersAllowed() {
    const char* value = std::getenv("VELNORY_ALLOW_OTHER_USERS");
    // Only the exact value "1" counts; unset, empty or "true" do not.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool receiveAll(Socket socket, void* buffer, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const long n = receiveSome(socket, p, size);
        // The end of the stream and an error both end up here; what had arrived before stays in
        // the buffer.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Works on a copy, as the chunks are advanced while sending. Empty ones are left out because
// sendOnce takes only non-empty chunks; with none left it succeeds without a send.
bool sendAll(Socket socket, const Chunk* chunks, int count, bool moreFollows) {
    if (count < 0 || count > kMaxChunks) return false;
    Chunk left[kMaxChunks];
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (chunks[i].size > 0) left[n++] = chunks[i];
    Chunk* next = left;
    while (n > 0) {
        const long sent = sendOnce(socket, next, n, moreFollows);
        if (sent < 0) return false;
        // The system took part of the message: go on from where it stopped.
        auto taken = static_cast<std::size_t>(sent);
        // With chunks of 10 and 20 bytes and 15 taken, the first is passed over and the second
        // goes on at its byte 5 with 15 left.
        while (n > 0 && taken >= next->size) {
            taken -= next->size;
            ++next;
            --n;
        }
        if (n > 0) {
            next->data = static_cast<const char*>(next->data) + taken;
            next->size -= taken;
        }
    }
    return true;
}

}  // namespace vel::net
