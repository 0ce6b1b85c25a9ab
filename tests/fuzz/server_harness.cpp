// The server harness: byte 0 of the input picks the host's script, the rest
// is everything a client sends on one connection. It goes through a socket
// pair into processCommand with a FakeHost; a peer thread writes it, closes
// its sending side and reads the replies. The host calls, the reply bytes
// and the outcome must be those that a decoding of the input from the
// request layouts predicts, and every text the host gets must have at most
// 1023 units and no U+0000.
//
// Script byte: bits 0-1 getText's string (null, "", "AB\0C", "hello"),
// bits 2-3 getCursor's array ({3, 7}, {1, 2, 3}, null, {}), bit 4 the
// boolean answers (0 true), bits 5-7 a call k (1 to 7) at which the host
// asks the processor to stop; nothing after that call may be read or
// answered.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "handlers.h"
#include "harness.h"
#include "processor.h"

namespace vel::fuzz {
namespace {

using server::Served;

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr int kWaitMs = 100;

struct Choice {
    test::FakeHost::Script script;
    unsigned stopAtCall;  // 0: never
};

Choice choose(std::uint8_t b) {
    static const char16_t innerNul[] = {u'A', u'B', u'\0', u'C'};
    Choice c;
    switch (b & 3) {
        case 0: break;  // null
        case 1: c.script.text = u""; break;
        case 2: c.script.text = std::u16string(innerNul, 4); break;
        case 3: c.script.text = u"hello"; break;
    }
    switch (b >> 2 & 3) {
        case 0: c.script.cursor = std::vector<std::int32_t>{3, 7}; break;
        case 1: c.script.cursor = std::vector<std::int32_t>{1, 2, 3}; break;
        case 2: break;  // null
        case 3: c.script.cursor = std::vector<std::int32_t>{}; break;
    }
    c.script.result = (b >> 4 & 1) == 0;
    c.stopAtCall = b >> 5;
    return c;
}

// ---- the decoding the server must agree with ----

struct Reader {
    const std::uint8_t* at;
    std::size_t left;

    bool int32(std::int32_t& v) {
        if (left < 4) return false;
        v = static_cast<std::int32_t>(std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                                      std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24);
        at += 4;
        left -= 4;
        return true;
    }
    bool ints(std::int32_t* v, int n) {
        for (int i = 0; i < n; ++i)
            if (!int32(v[i])) return false;
        return true;
    }
    // N, then N bytes for N > 0: the units before the first U+0000 of the
    // first N / 2 units; nothing usable above 2047 bytes.
    bool text(std::int32_t& n, std::u16string& units, bool& tooLong) {
        if (!int32(n)) return false;
        tooLong = n > 2047;
        if (n <= 0) return true;
        if (left < static_cast<std::size_t>(n)) return false;
        if (!tooLong) {
            for (std::int32_t i = 0; i + 1 < n; i += 2) {
                const char16_t u = static_cast<char16_t>(at[i] | at[i + 1] << 8);
                if (u == u'\0') break;
                units.push_back(u);
            }
        }
        at += n;
        left -= static_cast<std::size_t>(n);
        return true;
    }
};

struct Expected {
    std::vector<std::string> calls;  // as FakeHost writes them
    std::vector<std::u16string> texts;
    std::vector<std::uint8_t> replies;
    Served outcome = Served::ConnectionOver;
};

std::string list(const std::int32_t* v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}

std::string quoted(const std::u16string& t) { return "\"" + test::narrow(t) + "\""; }

void putInt(std::vector<std::uint8_t>& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

Expected decode(const Choice& choice, const std::uint8_t* data, std::size_t size) {
    const test::FakeHost::Script& script = choice.script;
    Expected e;
    Reader r{data, size};
    bool stopped = false;
    // Records a call; the boolean methods answer the script's result.
    auto call = [&](std::string c, std::u16string text = {}) {
        e.calls.push_back(std::move(c));
        e.texts.push_back(std::move(text));
        stopped = choice.stopAtCall != 0 && e.calls.size() == choice.stopAtCall;
        return script.result;
    };
    auto result = [&e](bool b) { e.replies.push_back(b ? 1 : 0); };
    while (!stopped) {
        std::int32_t code;
        if (!r.int32(code)) return e;
        if (static_cast<std::uint32_t>(code) >= 10) {
            e.outcome = Served::InvalidCommand;
            return e;
        }
        std::int32_t v[4] = {0, 0, 0, 0}, n = 0, flag = 0;
        std::u16string t;
        bool tooLong = false;
        switch (static_cast<CommandCode>(code)) {
            case CommandCode::getText: {
                if (!r.ints(v, 4)) return e;
                call("getText(" + list(v, 4) + ")");
                std::u16string sent;
                if (script.text) sent = script.text->substr(0, script.text->find(u'\0'));
                putInt(e.replies, static_cast<std::int32_t>(sent.size() * 2));
                for (char16_t u : sent) {
                    e.replies.push_back(static_cast<std::uint8_t>(u));
                    e.replies.push_back(static_cast<std::uint8_t>(u >> 8));
                }
                break;
            }
            case CommandCode::getCursor: {
                const std::int32_t args[2] = {server::kCursorArgument1, server::kCursorArgument2};
                call("getCursor(" + list(args, 2) + ")");
                const bool two = script.cursor && script.cursor->size() == 2;
                putInt(e.replies, two ? (*script.cursor)[0] : -1);
                putInt(e.replies, two ? (*script.cursor)[1] : -1);
                break;
            }
            case CommandCode::checkCursor:
                if (!r.ints(v, 4)) return e;
                result(call("checkCursor(" + list(v, 4) + ")"));
                break;
            case CommandCode::canInput: result(call("canInput()")); break;
            case CommandCode::inputText: {
                if (!r.ints(v, 4) || !r.int32(flag) || !r.text(n, t, tooLong)) return e;
                const bool f = (static_cast<std::uint32_t>(flag) & 0xFF) != 0;
                result(n >= 0 && !tooLong &&
                       call("inputText(" + list(v, 4) + "," + quoted(t) + "," + (f ? "true" : "false") + ")", t));
                break;
            }
            case CommandCode::pressKeys:
                if (!r.text(n, t, tooLong)) return e;
                result(n > 0 && !tooLong && call("pressKeys(" + quoted(t) + ")", t));
                break;
            case CommandCode::checkTextEx:
                if (!r.ints(v, 4) || !r.text(n, t, tooLong)) return e;
                result(n > 0 && !tooLong && call("checkTextEx(" + list(v, 4) + "," + quoted(t) + ")", t));
                break;
            case CommandCode::checkText:
                if (!r.text(n, t, tooLong)) return e;
                result(n > 0 && !tooLong && call("checkText(" + quoted(t) + ")", t));
                break;
            case CommandCode::setTimeOut:
                if (!r.int32(v[0])) return e;
                result(call("setTimeOut(" + std::to_string(v[0]) + ")"));
                break;
            case CommandCode::resetTerm:
                if (!r.text(n, t, tooLong) || !r.int32(v[0])) return e;
                result(!tooLong && call("resetTerm(" + quoted(t) + "," + std::to_string(v[0]) + ")", t));
                break;
        }
    }
    return e;
}

std::string lines(const std::vector<std::string>& calls) {
    std::string s;
    for (const std::string& c : calls) s += "\n  " + c;
    return s;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < bytes.size() && i < 64; ++i) {
        std::snprintf(b, sizeof b, "%02X ", bytes[i]);
        s += b;
    }
    if (bytes.size() > 64) s += "...";
    return s;
}

}  // namespace

int serverInput(const std::uint8_t* data, std::size_t size) {
    // The peer writes the whole input before it reads: keep it within the
    // socket's buffer.
    if (size < 1 || size > kMaxInput) return -1;
    const Choice choice = choose(data[0]);
    const std::uint8_t* stream = data + 1;
    const std::size_t streamSize = size - 1;

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair failed");
    const int serverEnd = pair[0], clientEnd = pair[1];

    auto owned = std::make_unique<test::FakeHost>(choice.script);
    test::FakeHost& host = *owned;
    server::TermSession session(std::move(owned));
    std::size_t calls = 0;
    host.onCall([&](const std::string&) {
        if (++calls == choice.stopAtCall) session.stopRequested.store(true);
    });

    std::vector<std::uint8_t> replies;
    std::thread peer([&] {
        net::sendAll(clientEnd, stream, streamSize);
        ::shutdown(clientEnd, SHUT_WR);
        std::uint8_t buffer[4096];
        for (long n; (n = net::receiveSome(clientEnd, buffer, sizeof buffer)) > 0;)
            replies.insert(replies.end(), buffer, buffer + n);
    });
    const Served outcome = server::processCommand(session, serverEnd, kWaitMs);
    ::shutdown(serverEnd, SHUT_RDWR);  // the peer's reads end, its writes fail
    peer.join();
    ::close(serverEnd);
    ::close(clientEnd);

    for (const std::u16string& t : host.texts()) {
        if (t.size() > wire::kMaxTextUnits)
            fail("the host got a text of " + std::to_string(t.size()) + " units");
        if (t.find(u'\0') != std::u16string::npos) fail("the host got a text with U+0000 inside");
    }
    const Expected e = decode(choice, stream, streamSize);
    if (host.calls() != e.calls)
        fail("host calls differ; made:" + lines(host.calls()) + "\nexpected:" + lines(e.calls));
    if (host.texts() != e.texts) fail("the host's texts differ from the request's");
    if (replies != e.replies)
        fail("replies differ; sent " + hex(replies) + "\nexpected " + hex(e.replies));
    if (outcome != e.outcome)
        fail(outcome == Served::InvalidCommand ? "ended on an invalid code, expected the end of the connection"
                                              : "connection over, expected an invalid code");
    return 0;
}

}  // namespace vel::fuzz
