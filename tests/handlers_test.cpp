// The command handlers and the connection loop against a fake host: request
// bytes in, reply bytes and host calls out.
#include <atomic>
#include <chrono>
#include <thread>

#include "handlers.h"
#include "processor.h"
#include "fake_host.h"
#include "support.h"

namespace vel::test {
namespace {

using Script = FakeHost::Script;

struct Outcome {
    Bytes reply;
    std::vector<std::string> calls;
    std::vector<std::u16string> texts;
    server::Served served;
};

// Sends `request` and the end of the stream, serves the connection, and
// collects what the server wrote and what the host saw.
Outcome serve(const Bytes& request, Script script = Script()) {
    SocketPair pair;
    auto owned = std::make_unique<FakeHost>(std::move(script));
    FakeHost* host = owned.get();
    server::TermSession session(std::move(owned));
    EXPECT_TRUE(net::sendAll(pair.client, request.data(), request.size()));
    net::shutdownSend(pair.client);
    Outcome out;
    out.served = server::processCommand(session, pair.server, 2000);
    out.calls = host->calls();
    out.texts = host->texts();
    out.reply = pair.serverReplies();
    return out;
}

Script text(std::u16string s) {
    Script script;
    script.text = std::move(s);
    return script;
}
Script cursor(std::vector<std::int32_t> c) {
    Script script;
    script.cursor = std::move(c);
    return script;
}
Script answering(bool result) {
    Script script;
    script.result = result;
    return script;
}

struct Case {
    const char* name;
    std::string request;
    Script script;
    std::string reply;
    std::vector<std::string> calls;
};

class Commands : public ::testing::TestWithParam<Case> {};

TEST_P(Commands, ReplyAndHostCallsAreExact) {
    const Case& c = GetParam();
    const Outcome out = serve(hex(c.request), c.script);
    EXPECT_EQ(toHex(hex(c.reply)), toHex(out.reply));
    EXPECT_EQ(c.calls, out.calls);
    EXPECT_EQ(server::Served::ConnectionOver, out.served);
}

// Requests for the commands that take a text; "%s" stands for N and the
// text bytes.
const Case kCases[] = {
    // Every command once.
    {"getText", "00000000 01000000 02000000 03000000 04000000", text(u"AB"), "04000000 41004200",
     {"getText(1,2,3,4)"}},
    {"getCursor", "01000000", cursor({3, 7}), "03000000 07000000", {"getCursor(0,0)"}},
    {"checkCursor", "02000000 01000000 02000000 03000000 FFFFFFFF", {}, "01",
     {"checkCursor(1,2,3,-1)"}},
    {"canInput", "03000000", answering(false), "00", {"canInput()"}},
    {"inputText", "04000000 01000000 02000000 03000000 04000000 01000000 04000000 61006200", {},
     "01", {"inputText(1,2,3,4,\"ab\",true)"}},
    {"pressKeys", "05000000 04000000 61006200", {}, "01", {"pressKeys(\"ab\")"}},
    {"checkTextEx", "06000000 05000000 06000000 07000000 08000000 02000000 7800", {}, "01",
     {"checkTextEx(5,6,7,8,\"x\")"}},
    {"checkText", "07000000 02000000 7800", answering(false), "00", {"checkText(\"x\")"}},
    {"setTimeOut", "08000000 1E000000", {}, "01", {"setTimeOut(30)"}},
    {"resetTerm", "09000000 02000000 7A00 2A000000", {}, "01", {"resetTerm(\"z\",42)"}},

    // getText: the string ends at its first U+0000; null and empty send N = 0.
    {"getTextCutAtNul", "00000000 01000000 01000000 18000000 50000000",
     text(std::u16string(u"AB\0C", 4)), "04000000 41004200", {"getText(1,1,24,80)"}},
    {"getTextNull", "00000000 00000000 00000000 00000000 00000000", {}, "00000000",
     {"getText(0,0,0,0)"}},
    {"getTextEmpty", "00000000 00000000 00000000 00000000 00000000", text(u""), "00000000",
     {"getText(0,0,0,0)"}},
    {"getCursorNoPair", "01000000", cursor({1, 2, 3}), "FFFFFFFF FFFFFFFF", {"getCursor(0,0)"}},
    {"getCursorNull", "01000000", {}, "FFFFFFFF FFFFFFFF", {"getCursor(0,0)"}},

    // The flag is its first byte.
    {"flagTwoIsTrue", "04000000 00000000 00000000 00000000 00000000 02000000 02000000 6100", {},
     "01", {"inputText(0,0,0,0,\"a\",true)"}},
    {"flag256IsFalse", "04000000 00000000 00000000 00000000 00000000 00010000 02000000 6100", {},
     "01", {"inputText(0,0,0,0,\"a\",false)"}},

    // Odd N: all N bytes are read, the last one is dropped.
    {"pressKeysN3", "05000000 03000000 410042", {}, "01", {"pressKeys(\"A\")"}},
    {"pressKeysN5", "05000000 05000000 4100420043", {}, "01", {"pressKeys(\"AB\")"}},
    {"checkTextN3", "07000000 03000000 410042", {}, "01", {"checkText(\"A\")"}},
    {"resetTermN5", "09000000 05000000 4100420043 07000000", {}, "01", {"resetTerm(\"AB\",7)"}},
    {"inputTextN3", "04000000 00000000 00000000 00000000 00000000 01000000 03000000 410042", {},
     "01", {"inputText(0,0,0,0,\"A\",true)"}},
    {"checkTextExN5", "06000000 00000000 00000000 00000000 00000000 05000000 4100420043", {},
     "01", {"checkTextEx(0,0,0,0,\"AB\")"}},

    // A U+0000 inside a request text ends it.
    {"nulInsideText", "05000000 06000000 4100 0000 4200", {}, "01", {"pressKeys(\"A\")"}},

    // N = 0 and N < 0: refused without a call, or the empty text, per command.
    {"pressKeysN0", "05000000 00000000", {}, "00", {}},
    {"pressKeysNminus1", "05000000 FFFFFFFF", {}, "00", {}},
    {"checkTextN0", "07000000 00000000", {}, "00", {}},
    {"checkTextNminus4", "07000000 FCFFFFFF", {}, "00", {}},
    {"checkTextExN0", "06000000 00000000 00000000 00000000 00000000 00000000", {}, "00", {}},
    {"checkTextExNminus1", "06000000 00000000 00000000 00000000 00000000 FFFFFFFF", {}, "00", {}},
    {"inputTextN0", "04000000 01000000 02000000 03000000 04000000 00000000 00000000", {}, "01",
     {"inputText(1,2,3,4,\"\",false)"}},
    // The next code is read right after N.
    {"inputTextNminus1", "04000000 00000000 00000000 00000000 00000000 01000000 FFFFFFFF 03000000",
     {}, "00 01", {"canInput()"}},
    {"resetTermN0", "09000000 00000000 05000000", {}, "01", {"resetTerm(\"\",5)"}},
    {"resetTermNminus4", "09000000 FCFFFFFF 05000000", {}, "01", {"resetTerm(\"\",5)"}},

    // Requests follow one another on a connection.
    {"twoRequests", "03000000 08000000 00000000", {}, "01 01", {"canInput()", "setTimeOut(0)"}},
};

std::string caseName(const ::testing::TestParamInfo<Case>& c) { return c.param.name; }
INSTANTIATE_TEST_SUITE_P(Handlers, Commands, ::testing::ValuesIn(kCases), caseName);

Bytes textField(std::size_t units) {
    Bytes n(4);
    wire::putInt(n.data(), static_cast<std::int32_t>(units * 2));
    return n + textBytes(units);
}

// The text of textBytes(units) as FakeHost records it.
std::string letters(std::size_t units) {
    std::string s;
    for (std::size_t i = 0; i < units; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

TEST(LongTexts, TextOf1023UnitsReachesTheHostWhole) {
    const Outcome out = serve(hex("05000000") + textField(1023));
    ASSERT_EQ(1u, out.texts.size());
    EXPECT_EQ(1023u, out.texts[0].size());
    EXPECT_EQ(u'A' + 1022 % 26, out.texts[0].back());
    EXPECT_EQ(toHex(hex("01")), toHex(out.reply));
}

// A text the server cannot hold is consumed whole and refused: one result
// byte 0, no host call, and the next command is read where it starts.
TEST(LongTexts, LongerTextIsConsumedAndRefusedForEveryTextCommand) {
    const Bytes four = hex("01000000 02000000 03000000 04000000");
    const Bytes next = hex("03000000");  // canInput
    const Bytes requests[] = {
        hex("05000000") + textField(4000),
        hex("07000000") + textField(1024),
        hex("06000000") + four + textField(4000),
        hex("04000000") + four + hex("01000000") + textField(4000),
        hex("09000000") + textField(4000) + hex("07000000"),
    };
    for (const Bytes& request : requests) {
        const Outcome out = serve(request + next);
        EXPECT_EQ(toHex(hex("00 01")), toHex(out.reply));
        EXPECT_EQ(std::vector<std::string>{"canInput()"}, out.calls);
    }
}

// A request cut short by the client's close: no host call, nothing sent.
TEST(CutRequests, NoCallAndNoReplyWhereverTheRequestEnds) {
    const Bytes whole =
        hex("04000000 01000000 02000000 03000000 04000000 01000000 06000000 610062006300");
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        const Outcome out = serve(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        EXPECT_TRUE(out.calls.empty()) << cut;
        EXPECT_TRUE(out.reply.empty()) << cut;
        EXPECT_EQ(server::Served::ConnectionOver, out.served);
    }
    const Outcome checkCursor = serve(hex("02000000 01000000 02000000"));
    EXPECT_TRUE(checkCursor.calls.empty());
    EXPECT_TRUE(checkCursor.reply.empty());
    const Outcome resetTerm = serve(hex("09000000 02000000 6100"));  // integer missing
    EXPECT_TRUE(resetTerm.calls.empty());
}

TEST(InvalidCodes, EndTheLoopWithoutReply) {
    for (const char* code : {"0A000000", "FFFFFFFF", "00000080"}) {
        const Outcome out = serve(hex(code) + hex("03000000"));
        EXPECT_EQ(server::Served::InvalidCommand, out.served) << code;
        EXPECT_TRUE(out.reply.empty()) << code;
        EXPECT_TRUE(out.calls.empty()) << code;
    }
}

// Fields arrive in single bytes, with pauses: each is gathered whole.
TEST(SplitFields, ByteByByteRequestsAreServed) {
    SocketPair pair;
    auto owned = std::make_unique<FakeHost>();
    FakeHost* host = owned.get();
    server::TermSession session(std::move(owned));
    const Bytes request = hex("04000000 01000000 02000000 03000000 04000000 01000000 04000000 61006200") +
                          hex("09000000 02000000 7A00 2A000000");
    std::thread writer([&] {
        for (std::uint8_t b : request) {
            net::sendAll(pair.client, &b, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        net::shutdownSend(pair.client);
    });
    EXPECT_EQ(server::Served::ConnectionOver, server::processCommand(session, pair.server, 2000));
    writer.join();
    EXPECT_EQ((std::vector<std::string>{"inputText(1,2,3,4,\"ab\",true)", "resetTerm(\"z\",42)"}),
              host->calls());
    EXPECT_EQ(toHex(hex("01 01")), toHex(pair.serverReplies()));
}

// Many requests in one piece, longer than what the server receives at once:
// requests that straddle the end of its buffer, texts included, are served
// whole and in order, and each next code is read where it starts.
TEST(Pipeline, RequestsAcrossTheReceiveBufferAreServedInOrder) {
    Bytes requests;
    std::vector<std::string> calls;
    std::string replies;
    const Bytes four = hex("01000000 02000000 03000000 04000000");
    for (std::size_t i = 0; i < 12; ++i) {
        const std::size_t units = 1023 - i * 37;  // requests start at ever other offsets
        requests = requests + hex("06000000") + four + textField(units) + hex("03000000") +
                   hex("05000000 03000000 410042");
        calls.push_back("checkTextEx(1,2,3,4,\"" + letters(units) + "\")");
        calls.push_back("canInput()");
        calls.push_back("pressKeys(\"A\")");
        replies += "01 01 01 ";
    }
    requests = requests + hex("00000000") + four;
    calls.push_back("getText(1,2,3,4)");
    replies += "04000000 41004200";
    ASSERT_GT(requests.size(), 3 * server::Channel::kBufferSize);
    const Outcome out = serve(requests, text(u"AB"));
    EXPECT_EQ(calls, out.calls);
    EXPECT_EQ(toHex(hex(replies)), toHex(out.reply));
}

// A client that stalls mid-request cannot keep a stop from ending the
// connection: each wait is bounded and the stop request is tested after it.
// Whatever of the request had arrived, the host is not called and nothing
// is sent; a request before it that came whole is served.
TEST(Stop, EndsAHalfReceivedRequestWithoutCallOrReply) {
    const struct {
        const char* name;
        Bytes sent;
        std::vector<std::string> calls;
        std::string reply;
    } cases[] = {
        {"half a code", hex("0200"), {}, ""},
        {"checkCursor after integer 2", hex("02000000 01000000 02000000"), {}, ""},
        {"inputText inside its text",
         hex("04000000 01000000 02000000 03000000 04000000 01000000 06000000 6100"), {}, ""},
        {"resetTerm without its integer", hex("09000000 02000000 7A00"), {}, ""},
        {"a long text being skipped", hex("05000000 401F0000") + textBytes(1500), {}, ""},
        {"a whole request, then half of one",
         hex("03000000") + hex("06000000 01000000 01000000 18000000 50000000 08000000 4100"),
         {"canInput()"}, "01"},
    };
    for (const auto& c : cases) {
        SocketPair pair;
        auto owned = std::make_unique<FakeHost>();
        FakeHost* host = owned.get();
        server::TermSession session(std::move(owned));
        net::sendAll(pair.client, c.sent.data(), c.sent.size());
        std::thread stopper([&] {
            // Once the whole requests are served, with the half one in its waits.
            for (int i = 0; i < 500 && host->callCount() < c.calls.size(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            session.stopRequested.store(true);
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(server::Served::ConnectionOver, server::processCommand(session, pair.server, 50)) << c.name;
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
        EXPECT_EQ(c.calls, host->calls()) << c.name;
        EXPECT_EQ(toHex(hex(c.reply)), toHex(pair.serverReplies())) << c.name;
    }
}

// A stop requested during a call ends the connection after that call's
// reply, even with the next request already received behind it.
TEST(Stop, RequestedDuringACallLeavesTheNextRequestUnserved) {
    SocketPair pair;
    auto owned = std::make_unique<FakeHost>();
    FakeHost* host = owned.get();
    server::TermSession session(std::move(owned));
    host->onCall([&](const std::string&) { session.stopRequested.store(true); });
    const Bytes requests = hex("08000000 05000000 03000000 03000000");
    net::sendAll(pair.client, requests.data(), requests.size());
    EXPECT_EQ(server::Served::ConnectionOver, server::processCommand(session, pair.server, 2000));
    EXPECT_EQ(std::vector<std::string>{"setTimeOut(5)"}, host->calls());
    EXPECT_EQ(toHex(hex("01")), toHex(pair.serverReplies()));
}

// A code that has arrived is not served once a stop is requested.
TEST(Stop, ACodeWaitingUnreadIsNotServed) {
    SocketPair pair;
    auto owned = std::make_unique<FakeHost>();
    FakeHost* host = owned.get();
    server::TermSession session(std::move(owned));
    const Bytes request = hex("03000000");
    net::sendAll(pair.client, request.data(), request.size());
    session.stopRequested.store(true);
    EXPECT_EQ(server::Served::ConnectionOver, server::processCommand(session, pair.server, 50));
    EXPECT_TRUE(host->calls().empty());
    EXPECT_TRUE(pair.serverReplies().empty());
}

}  // namespace
}  // namespace vel::test
