// What the JVM-free tests share: byte strings written as hex, a connected
// loopback socket pair, and a close with a reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net.h"

#ifdef _WIN32
#include "winsock.h"
#else
#include <sys/socket.h>
#endif

namespace vel::test {

using Bytes = std::vector<std::uint8_t>;

// "05000000 0400" -> {5, 0, 0, 0, 4, 0}; blanks are ignored.
inline Bytes hex(const std::string& text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

inline std::string toHex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 4 == 0) s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// UTF-16LE bytes of `units` code units of the letter pattern A, B, C, ...
inline Bytes textBytes(std::size_t units) {
    Bytes b;
    for (std::size_t i = 0; i < units; ++i) {
        b.push_back(static_cast<std::uint8_t>('A' + i % 26));
        b.push_back(0);
    }
    return b;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The reply of getText for `text`: its length in bytes, then its UTF-16LE units.
inline Bytes textReply(const std::u16string& text) {
    Bytes reply(4);
    const auto bytes = static_cast<std::uint32_t>(text.size() * 2);
    for (int i = 0; i < 4; ++i) reply[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bytes >> (8 * i));
    for (char16_t u : text) {
        reply.push_back(static_cast<std::uint8_t>(u));
        reply.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return reply;
}

inline std::uint32_t loopback() { return 0x7F000001; }

// Closes `s` with a reset (SO_LINGER 0) in place of the orderly end, as a
// peer that vanishes does.
inline void resetAndClose(net::Socket s) {
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
#ifdef _WIN32
    ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
#else
    ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
#endif
    net::closeSocket(s);
}

// Two connected TCP sockets on loopback.
struct SocketPair {
    net::Socket client = net::kNoSocket;
    net::Socket server = net::kNoSocket;

    SocketPair() {
        EXPECT_TRUE(net::StartWinsock());
        const net::Socket listener = net::listenOn(loopback(), 0);
        EXPECT_NE(listener, net::kNoSocket);
        client = net::connectTo(loopback(), net::boundPort(listener));
        std::uint32_t peer = 0;
        server = net::acceptPeer(listener, &peer);
        net::closeSocket(listener);
        EXPECT_NE(client, net::kNoSocket);
        EXPECT_NE(server, net::kNoSocket);
    }
    ~SocketPair() {
        net::closeSocket(client);
        net::closeSocket(server);
        net::StopWinsock();
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    // Everything the server end sent until it closed (closes it first).
    Bytes serverReplies() {
        net::closeSocket(server);
        server = net::kNoSocket;
        Bytes all;
        std::uint8_t buffer[4096];
        for (;;) {
            const long n = net::receiveSome(client, buffer, sizeof buffer);
            if (n <= 0) break;
            all.insert(all.end(), buffer, buffer + n);
        }
        return all;
    }
};

}  // namespace vel::test
