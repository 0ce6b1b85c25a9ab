// What the JVM-free tests share: byte strings written as hex, a connected
// loopback socket pair, and a fake host that records its calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "net.h"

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

inline std::uint32_t loopback() { return 0x7F000001; }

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

inline std::string narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A host that records each call as text and answers from its script.
class FakeHost final : public server::Host {
public:
    struct Script {
        std::optional<std::u16string> text;          // getText; nullopt is null
        std::optional<std::vector<std::int32_t>> cursor;  // getCursor; nullopt is null
        bool result = true;                          // every boolean method
    };

    FakeHost() = default;
    explicit FakeHost(Script script, int* destroyed = nullptr)
        : script_(std::move(script)), destroyed_(destroyed) {}
    ~FakeHost() override {
        if (destroyed_) ++*destroyed_;
    }

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::u16string> texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

    void getText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                 server::TextSink& sink) override {
        record("getText(" + ints({a1, a2, a3, a4}) + ")");
        if (script_.text) sink.text(script_.text->data(), script_.text->size());
    }
    bool getCursor(std::int32_t a1, std::int32_t a2, std::int32_t position[2]) override {
        record("getCursor(" + ints({a1, a2}) + ")");
        if (!script_.cursor || script_.cursor->size() != 2) return false;
        position[0] = (*script_.cursor)[0];
        position[1] = (*script_.cursor)[1];
        return true;
    }
    bool checkCursor(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4) override {
        return answer("checkCursor(" + ints({a1, a2, a3, a4}) + ")");
    }
    bool canInput() override { return answer("canInput()"); }
    bool inputText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                   std::u16string_view text, bool flag) override {
        return answer("inputText(" + ints({a1, a2, a3, a4}) + ",\"" + narrow(text) + "\"," +
                          (flag ? "true" : "false") + ")",
                      text);
    }
    bool pressKeys(std::u16string_view keys) override {
        return answer("pressKeys(\"" + narrow(keys) + "\")", keys);
    }
    bool checkTextEx(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                     std::u16string_view text) override {
        return answer("checkTextEx(" + ints({a1, a2, a3, a4}) + ",\"" + narrow(text) + "\")", text);
    }
    bool checkText(std::u16string_view text) override {
        return answer("checkText(\"" + narrow(text) + "\")", text);
    }
    bool setTimeOut(std::int32_t value) override {
        return answer("setTimeOut(" + std::to_string(value) + ")");
    }
    bool resetTerm(std::u16string_view text, std::int32_t value) override {
        return answer("resetTerm(\"" + narrow(text) + "\"," + std::to_string(value) + ")", text);
    }

private:
    static std::string ints(std::initializer_list<std::int32_t> values) {
        std::string s;
        for (std::int32_t v : values) s += (s.empty() ? "" : ",") + std::to_string(v);
        return s;
    }
    void record(const std::string& call, std::u16string_view text = {}) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        texts_.emplace_back(text);
    }
    bool answer(const std::string& call, std::u16string_view text = {}) {
        record(call, text);
        return script_.result;
    }

    Script script_;
    int* destroyed_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::u16string> texts_;
};

}  // namespace vel::test
