// The server harness: the input is everything a client sends on one
// connection. It goes through a socket pair into processCommand with a
// RecordingHost; a peer thread writes it, closes its sending side and reads
// the replies. The host calls, the reply bytes and the outcome must be those
// that a decoding of the input from the request layouts predicts, and the
// host's promises must hold.
//
// A setTimeOut with the value "STOP" (bytes 53 54 4F 50) makes the host ask
// the processor to stop: nothing after it may be read or answered.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "harness.h"
#include "processor.h"
#include "recording_host.h"

namespace vel::fuzz {
namespace {

using server::Served;
using test::HostCall;

constexpr std::int32_t kStopValue = 0x504F5453;
constexpr std::size_t kMaxInput = 64 * 1024;
constexpr int kWaitMs = 100;

// The host's scripted answers, a function of the call and its place.
bool answerFor(const HostCall& call, std::size_t index) {
    const std::uint32_t sum = static_cast<std::uint32_t>(call.ints[0]) +
                              static_cast<std::uint32_t>(call.text.size()) +
                              static_cast<std::uint32_t>(index);
    return (sum & 1) == 0;
}

// getText's string by its first argument: null, "", "AB\0C", "hello".
const char16_t kInnerNul[] = {u'A', u'B', u'\0', u'C'};
const std::u16string kTexts[] = {u"", u"", std::u16string(kInnerNul, 4), u"hello"};
bool isNullText(std::int32_t a1) { return (a1 & 3) == 0; }
const std::u16string& textFor(std::int32_t a1) { return kTexts[a1 & 3]; }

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
    std::vector<HostCall> calls;
    std::vector<std::uint8_t> replies;
    Served outcome = Served::ConnectionOver;
};

void putInt(std::vector<std::uint8_t>& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

Expected decode(const std::uint8_t* data, std::size_t size) {
    Expected e;
    Reader r{data, size};
    // Records a call and gives the host's answer.
    auto call = [&e](HostCall c) {
        const bool answer = answerFor(c, e.calls.size());
        e.calls.push_back(std::move(c));
        return answer;
    };
    auto result = [&e](bool b) { e.replies.push_back(b ? 1 : 0); };
    for (;;) {
        std::int32_t code;
        if (!r.int32(code)) return e;
        if (static_cast<std::uint32_t>(code) >= 10) {
            e.outcome = Served::InvalidCommand;
            return e;
        }
        HostCall c(static_cast<CommandCode>(code));
        std::int32_t n = 0;
        bool tooLong = false;
        switch (c.command) {
            case CommandCode::getText: {
                if (!r.ints(c.ints, 4)) return e;
                const std::int32_t a1 = c.ints[0];
                call(c);
                const std::u16string& t = textFor(a1);
                const std::size_t units = isNullText(a1) ? 0 : t.find(u'\0') == std::u16string::npos
                                                                   ? t.size()
                                                                   : t.find(u'\0');
                putInt(e.replies, static_cast<std::int32_t>(units * 2));
                for (std::size_t i = 0; i < units; ++i) {
                    e.replies.push_back(static_cast<std::uint8_t>(t[i]));
                    e.replies.push_back(static_cast<std::uint8_t>(t[i] >> 8));
                }
                break;
            }
            case CommandCode::getCursor: {
                c.ints[0] = server::kCursorArgument1;
                c.ints[1] = server::kCursorArgument2;
                const bool ok = call(c);
                putInt(e.replies, ok ? 3 : -1);
                putInt(e.replies, ok ? 7 : -1);
                break;
            }
            case CommandCode::checkCursor:
                if (!r.ints(c.ints, 4)) return e;
                result(call(c));
                break;
            case CommandCode::canInput: result(call(c)); break;
            case CommandCode::inputText: {
                std::int32_t flag;
                if (!r.ints(c.ints, 4) || !r.int32(flag) || !r.text(n, c.text, tooLong)) return e;
                c.flag = (static_cast<std::uint32_t>(flag) & 0xFF) != 0;
                result(n >= 0 && !tooLong && call(c));
                break;
            }
            case CommandCode::pressKeys:
            case CommandCode::checkText:
                if (!r.text(n, c.text, tooLong)) return e;
                result(n > 0 && !tooLong && call(c));
                break;
            case CommandCode::checkTextEx:
                if (!r.ints(c.ints, 4) || !r.text(n, c.text, tooLong)) return e;
                result(n > 0 && !tooLong && call(c));
                break;
            case CommandCode::setTimeOut:
                if (!r.int32(c.ints[0])) return e;
                result(call(c));
                if (c.ints[0] == kStopValue) return e;
                break;
            case CommandCode::resetTerm:
                if (!r.text(n, c.text, tooLong) || !r.int32(c.ints[0])) return e;
                result(!tooLong && call(c));
                break;
        }
    }
}

std::string describeAll(const std::vector<HostCall>& calls) {
    std::string s;
    for (const HostCall& c : calls) s += "\n  " + test::describe(c);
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
    if (size > kMaxInput) return -1;  // keeps the peer's writes within the socket's buffer

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair failed");
    const int serverEnd = pair[0], clientEnd = pair[1];

    auto owned = std::make_unique<test::RecordingHost>();
    test::RecordingHost& host = *owned;
    server::TermSession session(std::move(owned));
    std::size_t index = 0;
    host.answer = [&index](const HostCall& c) { return answerFor(c, index++); };
    host.onCall = [&](const HostCall& c) {
        if (c.command == CommandCode::getText) {
            host.nullText = isNullText(c.ints[0]);
            host.text = textFor(c.ints[0]);
        }
        if (c.command == CommandCode::setTimeOut && c.ints[0] == kStopValue)
            session.stopRequested.store(true);
    };

    std::vector<std::uint8_t> replies;
    std::thread peer([&] {
        net::sendAll(clientEnd, data, size);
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

    const Expected e = decode(data, size);
    for (const std::string& v : host.violations()) fail("host promise broken: " + v);
    const std::vector<HostCall> calls = host.calls();
    if (calls != e.calls)
        fail("host calls differ; made:" + describeAll(calls) + "\nexpected:" + describeAll(e.calls));
    if (replies != e.replies)
        fail("replies differ; sent " + hex(replies) + "\nexpected " + hex(e.replies));
    if (outcome != e.outcome)
        fail(outcome == Served::InvalidCommand ? "ended on an invalid code, expected the end of the connection"
                                              : "connection over, expected an invalid code");
    return 0;
}

}  // namespace vel::fuzz
