// The twelve C functions against a scripted server: the exact request bytes,
// the results, and the connection's life.
#include <functional>

#include "fake_server.h"
#include "velnoryc.h"
#include "wire.h"

#ifdef __linux__
#include <filesystem>
#endif

namespace vel::test {
namespace {

using Step = FakeServer::Step;

// Points the client at `server` and drops any earlier connection.
void use(const FakeServer& server) {
    // A failed ASSERT returns from this helper only; the calling test is marked failed but goes
    // on.
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(1, resetport(server.port()));
}

// A port on which nothing listens.
int deadPort() {
    // The probe is destroyed on return, so the port number outlives its listener.
    FakeServer probe({});
    return probe.port();
}

// One call with fixed arguments, the bytes it must send and the bytes it gets back, both written
// as hex text, and the value it must return.
struct RequestCase {
    const char* name;
    std::function<int()> call;
    std::string request;
    std::string reply;
    int result;
};

const velchar_t kAb[] = {u'a', u'b', 0};
const velchar_t kCutAtNul[] = {u'a', 0, u'b', 0};

TEST(Requests, EachFunctionSendsExactlyItsRequest) {
    // A request is a little-endian function number followed by its fields: integers of four bytes
    // (-2 is FEFFFFFF, 3000 is B80B0000) and texts as a byte count and UTF-16 units, so "ab" is
    // 04000000 61006200. A null text goes out as count 0, and a zero unit ends a text early.
    // GetTeText's destination and capacity stay on the client's side and are not sent. TEInput's
    // last argument travels before its text, resetTerm's after it.
    const RequestCase cases[] = {
        {"GetTeText", [] { return GetTeText(1, 2, 3, 4, nullptr, 0); },
         "00000000 01000000 02000000 03000000 04000000", "04000000 41004200", 2},
        {"GetTeCursor", [] { return GetTeCursor(); }, "01000000", "03000000 07000000", 307},
        {"CheckCursor", [] { return CheckCursor(1, -2, 3, 4); },
         "02000000 01000000 FEFFFFFF 03000000 04000000", "01", 1},
        {"IsInput", [] { return IsInput(); }, "03000000", "00", 0},
        {"TEInput", [] { return TEInput(1, 2, 3, 4, kAb, 1); },
         "04000000 01000000 02000000 03000000 04000000 01000000 04000000 61006200", "01", 1},
        {"TEInputNullText", [] { return TEInput(5, 6, 7, 8, nullptr, 0); },
         "04000000 05000000 06000000 07000000 08000000 00000000 00000000", "01", 1},
        {"KeyInput", [] { return KeyInput(kAb); }, "05000000 04000000 61006200", "01", 1},
        {"KeyInputCutAtNul", [] { return KeyInput(kCutAtNul); }, "05000000 02000000 6100", "01", 1},
        {"KeyInputNull", [] { return KeyInput(nullptr); }, "05000000 00000000", "00", 0},
        {"CheckTeTextEx", [] { return CheckTeTextEx(9, 8, 7, 6, kAb); },
         "06000000 09000000 08000000 07000000 06000000 04000000 61006200", "01", 1},
        {"CheckTeTextExNull", [] { return CheckTeTextEx(0, 0, 0, 0, nullptr); },
         "06000000 00000000 00000000 00000000 00000000 00000000", "00", 0},
        {"CheckTeText", [] { return CheckTeText(kAb); }, "07000000 04000000 61006200", "01", 1},
        {"CheckTeTextNull", [] { return CheckTeText(nullptr); }, "07000000 00000000", "00", 0},
        {"SetTimeOut", [] { return SetTimeOut(3000); }, "08000000 B80B0000", "00", 0},
        {"resetTerm", [] { return resetTerm(kAb, 5); }, "09000000 04000000 61006200 05000000", "01", 1},
        {"resetTermNull", [] { return resetTerm(nullptr, -1); }, "09000000 00000000 FFFFFFFF", "01", 1},
    };
    for (const RequestCase& c : cases) {
        // A step's first number is the length of the request it answers: 4 for a bare function
        // number, 20 for GetTeText's five integers.
        const Bytes request = hex(c.request);
        FakeServer server({{request.size(), hex(c.reply)}});
        use(server);
        EXPECT_EQ(c.result, c.call()) << c.name;
        reset();
        const auto seen = server.requests();
        // Has to stop the test on a mismatch, since seen[0] does not exist when no request
        // arrived.
        ASSERT_EQ(1u, seen.size()) << c.name;
        EXPECT_EQ(toHex(request), toHex(seen[0])) << c.name;
    }
}

TEST(Results, ResultByteIsWidenedUnsigned) {
    // 255 must come back as 255, where a signed byte would give -1, and 2 shows that the result is
    // not reduced to 0 or 1.
    for (std::uint8_t byte : {0, 1, 2, 255}) {
        FakeServer server({{4, Bytes{byte}}});
        use(server);
        EXPECT_EQ(byte, IsInput());
    }
}

TEST(Results, CursorIsFirstTimes100PlusSecond) {
    // 3 and 7 give 3 * 100 + 7 = 307; -1 and -1 give -101. The last case overflows an int: the
    // expected value is computed unsigned, wraps modulo 2^32 and comes out as -100.
    const struct {
        const char* reply;
        int result;
    } cases[] = {{"03000000 07000000", 307}, {"FFFFFFFF FFFFFFFF", -101}, {"00000000 00000000", 0},
                 {"FFFFFF7F 00000000", static_cast<int>(0x7FFFFFFFu * 100u)}};
    for (const auto& c : cases) {
        FakeServer server({{4, hex(c.reply)}});
        use(server);
        EXPECT_EQ(c.result, GetTeCursor()) << c.reply;
    }
}

// GetTeText's copy-out into a destination filled with a sentinel.
struct CopyCase {
    const char* name;
    std::u16string text;
    bool destination;
    int capacity;
    int result;
    // Ends with a '#' that must have survived, which proves that nothing was written past the
    // expected units.
    std::u16string written;  // the destination's first units afterwards
};

TEST(GetTeText, CopiesOutAtMostTheCapacityWithoutATerminator) {
    constexpr velchar_t kSentinel = u'#';
    const std::u16string twelve = u"ABCDEFGHIJKL";
    // With a usable destination the result is the number of units copied, 5 of 12 for capacity 5.
    // A null destination or a capacity of 0 or less writes nothing and returns the full length,
    // 12. An empty text still writes one zero unit. After an inner zero unit the rest of the
    // copied range is zeros too, "CD" being lost, yet the result stays 5.
    const CopyCase cases[] = {
        {"capacity5", twelve, true, 5, 5, u"ABCDE#"},
        {"capacity20", twelve, true, 20, 12, u"ABCDEFGHIJKL#"},
        {"capacityExact", twelve, true, 12, 12, u"ABCDEFGHIJKL#"},
        {"nullDestination", twelve, false, 20, 12, u"#"},
        {"capacity0", twelve, true, 0, 12, u"#"},
        {"capacityNegative", twelve, true, -3, 12, u"#"},
        {"emptyText", u"", true, 10, 0, std::u16string(1, u'\0') + u"#"},
        {"innerNulFillsTheRest", std::u16string(u"AB\0CD", 5), true, 5, 5,
         std::u16string(u"AB\0\0\0#", 6)},
    };
    for (const CopyCase& c : cases) {
        // The reply is the text's length in bytes, two per unit, then the units with the low byte
        // first.
        Bytes reply(4);
        wire::putInt(reply.data(), static_cast<std::int32_t>(c.text.size() * 2));
        for (char16_t u : c.text) {
            reply.push_back(static_cast<std::uint8_t>(u));
            reply.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        FakeServer server({{20, reply}});
        use(server);
        velchar_t destination[32];
        std::fill(std::begin(destination), std::end(destination), kSentinel);
        EXPECT_EQ(c.result, GetTeText(1, 1, 24, 80, c.destination ? destination : nullptr, c.capacity))
            << c.name;
        EXPECT_EQ(c.written, std::u16string(destination, destination + c.written.size())) << c.name;
    }
}

// A reply longer than the text buffer: the first 4096 units are kept, the
// rest is consumed, and the next reply is read from its start.
TEST(GetTeText, LongReplyIsCutAndFullyConsumed) {
    Bytes reply(4);
    // 20000 bytes are 10000 units, well over the 4096 that are kept.
    wire::putInt(reply.data(), 20000);
    reply = reply + textBytes(10000);
    FakeServer server({{20, reply}, {20, hex("04000000 5A005900")}});
    use(server);
    std::vector<velchar_t> destination(10000, u'#');
    EXPECT_EQ(4096, GetTeText(1, 1, 1, 1, destination.data(), 10000));
    // The last kept unit has index 4095, and 4095 % 26 is 13, so it is 'N'; the sentinel after it
    // is untouched.
    EXPECT_EQ(u'A' + 4095 % 26, destination[4095]);
    EXPECT_EQ(u'#', destination[4096]);
    // Had any of the first reply been left unread, its bytes would be taken for this reply's
    // length. The single accept below shows that the client did not get in step by reconnecting.
    EXPECT_EQ(2, GetTeText(1, 1, 1, 1, destination.data(), 10000));
    EXPECT_EQ(u'Z', destination[0]);
    EXPECT_EQ(u'Y', destination[1]);
    EXPECT_EQ(1, server.accepts());
}

TEST(GetTeText, NegativeOrOddLengths) {
    // Length -1 is treated as an empty text. Length 3 holds one whole unit and a stray 42, which
    // must be read and dropped, or IsInput would return it as its result, 66 instead of 1.
    FakeServer server({{20, hex("FFFFFFFF")}, {20, hex("03000000 410042")}, {4, hex("01")}});
    use(server);
    velchar_t destination[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(0, GetTeText(0, 0, 0, 0, destination, 4));
    EXPECT_EQ(u'\0', destination[0]);
    EXPECT_EQ(1, GetTeText(0, 0, 0, 0, destination, 4));  // N = 3: one unit
    EXPECT_EQ(u'A', destination[0]);
    EXPECT_EQ(1, IsInput());  // the odd byte was consumed
}

TEST(Connection, OneConnectionServesManyCalls) {
    std::vector<Step> steps(20, Step{4, hex("01")});
    FakeServer server(steps);
    use(server);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(1, IsInput());
    EXPECT_EQ(1, server.accepts());
}

TEST(Connection, ResetAndResetportDropTheConnection) {
    // Each of the three calls needs a connection of its own: the first opens one, reset drops it,
    // and resetport drops the next even though the port stays the same.
    FakeServer server({{4, hex("01")}, {4, hex("01")}, {4, hex("01")}});
    use(server);
    EXPECT_EQ(1, IsInput());
    EXPECT_EQ(1, reset());
    EXPECT_EQ(1, IsInput());
    EXPECT_EQ(1, resetport(server.port()));
    EXPECT_EQ(1, IsInput());
    EXPECT_EQ(3, server.accepts());
    EXPECT_EQ(1, reset());  // also without a connection
    EXPECT_EQ(1, reset());
}

TEST(Connection, NegativePortBecomes8007AndStays) {
    FakeServer server({{4, hex("01")}, {4, hex("01")}}, 8007);
    if (!server.listening()) GTEST_SKIP() << "port 8007 is taken on this computer";
    EXPECT_EQ(1, resetport(-5));
    EXPECT_EQ(1, IsInput());
    EXPECT_EQ(1, reset());
    // Goes to 8007 again after reset, so the replaced port is kept and not just used for one
    // connect.
    EXPECT_EQ(1, IsInput());
    EXPECT_EQ(2, server.accepts());
}

TEST(Connection, PortAbove65535UsesItsLow16Bits) {
    FakeServer server({{4, hex("01")}});
    ASSERT_TRUE(server.listening());
    // Adding 65536 leaves the low 16 bits as they were, so the call must still reach this server.
    EXPECT_EQ(1, resetport(server.port() + 65536));
    EXPECT_EQ(1, IsInput());
}

#ifdef __linux__
std::size_t openDescriptors() {
    std::size_t n = 0;
    // The iterator's own descriptor refers to a directory and is left out, so the count covers
    // sockets, pipes and files but not the act of counting.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += !entry.is_directory();
    return n;
}
#endif

TEST(Connection, WithoutAServerEveryFunctionFailsAndLeavesNoSocket) {
    EXPECT_EQ(1, resetport(deadPort()));
#ifdef __linux__
    // Taken after resetport, which has dropped any connection of an earlier test; otherwise that
    // socket would be in the first count and not in the second.
    const std::size_t before = openDescriptors();
#endif
    velchar_t destination[4] = {u'#', u'#', u'#', u'#'};
    // Ten failing calls a round, three rounds: a socket left behind by any of them would raise the
    // count.
    for (int round = 0; round < 3; ++round) {
        // Only GetTeText tells a failed connect apart, with -1 and an untouched destination. The
        // others return 0, which is also a valid answer: GetTeCursor gives it for a cursor of 0
        // and 0.
        EXPECT_EQ(-1, GetTeText(1, 1, 1, 1, destination, 4));
        EXPECT_EQ(u'#', destination[0]);
        EXPECT_EQ(0, GetTeCursor());
        EXPECT_EQ(0, CheckCursor(1, 1, 1, 1));
        EXPECT_EQ(0, IsInput());
        EXPECT_EQ(0, TEInput(1, 1, 1, 1, kAb, 1));
        EXPECT_EQ(0, KeyInput(kAb));
        EXPECT_EQ(0, CheckTeTextEx(1, 1, 1, 1, kAb));
        EXPECT_EQ(0, CheckTeText(kAb));
        EXPECT_EQ(0, SetTimeOut(1));
        EXPECT_EQ(0, resetTerm(kAb, 1));
    }
#ifdef __linux__
    EXPECT_EQ(before, openDescriptors());
#endif
    EXPECT_EQ(1, reset());
    EXPECT_EQ(1, resetport(12081));
}

// A server that goes away mid-reply: the call reads the missing fields as
// zero, and the next call connects afresh instead of using the dead socket.
TEST(Connection, BrokenReplyReadsAsZerosAndTheNextCallReconnects) {
    // A step marked true ends the connection after its reply, so the client meets a break in an
    // integer, in a text and before a result byte.
    FakeServer server({{4, hex("03000000"), true},              // cursor: second integer missing
                       {20, hex("08000000 4100"), true},         // text: 2 of 8 bytes
                       {4, Bytes{}, true},                        // result byte missing
                       {4, hex("01")}});
    use(server);
    // The missing second integer counts as 0: 3 * 100 + 0.
    EXPECT_EQ(300, GetTeCursor());
    velchar_t destination[8];
    std::fill(std::begin(destination), std::end(destination), u'#');
    // The one unit that did arrive is dropped as well: a text cut short counts as empty, so the
    // result is 0 and not 1.
    EXPECT_EQ(0, GetTeText(1, 1, 1, 1, destination, 8));
    EXPECT_EQ(u'\0', destination[0]);
    EXPECT_EQ(0, IsInput());
    EXPECT_EQ(1, IsInput());
    // One accept for each call, since every one of the first three lost its connection.
    EXPECT_EQ(4, server.accepts());
}

}  // namespace
}  // namespace vel::test
