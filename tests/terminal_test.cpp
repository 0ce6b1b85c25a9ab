// The terminal interface against a scripted server: the request bytes of
// each command, the status on every path (refused, cut off, no reply, a
// wait that ran out, no memory, too long, bad arguments), the error lines,
// texts longer than the caller's buffer, the owned results, finds, every
// wait, a server out of step, and terminals used side by side and from
// threads.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#ifdef __linux__
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "fake_server.h"
#include "wait.h"
#include "velnory.h"
#include "wire.h"

namespace vel::test {
namespace {

using Step = FakeServer::Step;
using Clock = std::chrono::steady_clock;

// As the deleter of Terminal this runs on t.reset() and at the end of a scope, so a failed ASSERT
// that leaves a test early still closes the handle. unique_ptr skips the deleter for a null
// pointer, so vel_close(nullptr) needs a call of its own, which BadArgumentsSendNothing makes.
struct Close {
    void operator()(VelTerminal* t) const { vel_close(t); }
};
using Terminal = std::unique_ptr<VelTerminal, Close>;

// Opening makes no connection: tests that call this and then count server.accepts() still expect
// 0, and the first command connects. The null host stands for this computer's own address, the one
// peer() prints. The checks are EXPECT and not ASSERT because an ASSERT can only be used in a
// function that returns void.
Terminal open(const FakeServer& server) {
    EXPECT_TRUE(server.listening());
    Terminal t(vel_open(nullptr, server.port()));
    EXPECT_NE(nullptr, t.get());
    return t;
}

// "a.b.c.d:port" of this computer's own address, as error lines name it.
std::string peer(int port) {
    std::uint32_t a = 0;
    net::localAddress(&a);
    // Large enough for the longest result: 15 characters of address, a colon, up to 11 for an int,
    // and the NUL make 28.
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%d", a >> 24, (a >> 16) & 255u, (a >> 8) & 255u,
                  a & 255u, port);
    return text;
}

// Gives a port on which nobody listens any more: the probe server takes one, the return value is
// read from it, and only then does its destructor run. A connect to that port is expected to be
// refused at once, which lets the failure tests run without waiting.
int deadPort() {
    FakeServer probe({});
    return probe.port();
}

// A NUL-terminated text of `units` letters.
std::u16string letters(std::size_t units) { return std::u16string(units, u'x'); }

// The cast cuts fractions off, so 199.9 ms counts as 199. A lower bound checked with EXPECT_GE is
// therefore never met too early by rounding. The steady clock keeps the figure right when the
// system time is set during a test.
long long millisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Spelled unit by unit because a u"" literal can only initialise an array of char16_t, while a
// list of units works for whichever 16-bit type velchar_t is. The std::u16string texts further
// down are cast for the same reason.
const velchar_t kAb[] = {u'a', u'b', 0};
// The text ends at the first NUL: a call given this array must send one unit, two bytes (02000000
// 6100), and nothing of the b behind it.
const velchar_t kCutAtNul[] = {u'a', 0, u'b', 0};
const velchar_t kEmpty[] = {0};

// ---- The ten commands: their bytes and their answers ----------------------

struct CommandCase {
    const char* name;
    // Makes the one call and checks its output parameters itself, since they differ from command
    // to command; only the status is handed back for the common loop to compare.
    std::function<VelStatus(VelTerminal*)> call;
    // Both this and the reply are hex as hex() reads it, with blanks between the fields. The size
    // of the request also tells the fake server how many bytes to take before it answers.
    std::string request;
    std::string reply;
    VelStatus status;
};

// The numbers on the wire are four bytes, low byte first: 3000 is 0x0BB8 and goes as B80B0000, -2
// goes as FEFFFFFF. A text goes as its length in bytes and then its UTF-16LE units, so "ab" is
// 04000000 61006200. A result byte of 0 is VEL_FALSE and another value, such as 02, is VEL_TRUE.
TEST(Commands, EachSendsTheTwelvesBytesAndAnswersByTheReply) {
    const CommandCase cases[] = {
        {"get_text",
         [](VelTerminal* t) {
             velchar_t out[8];
             // Starts at -1 so that a call that forgot to write the length could not pass. The
             // reply announces 4 bytes, which must come back as 2 units, and with room for 8 a NUL
             // follows at out[2].
             int length = -1;
             const VelStatus s = vel_get_text(t, 1, 2, 3, 4, out, 8, &length);
             EXPECT_EQ(2, length);
             EXPECT_EQ(std::u16string(u"AB"), std::u16string(out, out + 2));
             EXPECT_EQ(u'\0', out[2]);
             return s;
         },
         "00000000 01000000 02000000 03000000 04000000", "04000000 41004200", VEL_TRUE},
        {"get_area_text",
         [](VelTerminal* t) {
             // The four fields of the area go out in the order in which vel_get_text takes its
             // numbers, so both calls must produce the same request.
             const VelArea area{1, 2, 3, 4};
             velchar_t out[8];
             int length = -1;
             const VelStatus s = vel_get_area_text(t, &area, out, 8, &length);
             EXPECT_EQ(2, length);
             EXPECT_EQ(std::u16string(u"AB"), std::u16string(out, out + 2));
             EXPECT_EQ(u'\0', out[2]);
             return s;
         },
         "00000000 01000000 02000000 03000000 04000000", "04000000 41004200", VEL_TRUE},
        {"read_area_text_of_the_screen",
         [](VelTerminal* t) {
             const velchar_t* text = nullptr;
             int length = -1;
             // A null area means the whole screen. With no vel_set_screen before it that is 24
             // rows by 80 columns, so the request ends in 18000000 (24) and 50000000 (80). The
             // text is read through the terminal's pointer and is not released by the caller.
             const VelStatus s = vel_read_area_text(t, nullptr, &text, &length);
             EXPECT_EQ(std::u16string(u"AB"), std::u16string(text, text + length));
             return s;
         },
         "00000000 01000000 01000000 18000000 50000000", "04000000 41004200", VEL_TRUE},
        {"get_cursor",
         [](VelTerminal* t) {
             // The reply's second number is F9FFFFFF, which must arrive as -7: cursor positions
             // are signed and handed on as they come, with no check against the screen.
             int row = 0, col = 0;
             const VelStatus s = vel_get_cursor(t, &row, &col);
             EXPECT_EQ(3, row);
             EXPECT_EQ(-7, col);
             return s;
         },
         "01000000", "03000000 F9FFFFFF", VEL_TRUE},
        {"check_cursor", [](VelTerminal* t) { return vel_check_cursor(t, 1, -2, 3, 4); },
         "02000000 01000000 FEFFFFFF 03000000 04000000", "01", VEL_TRUE},
        {"can_input_no", [](VelTerminal* t) { return vel_can_input(t); }, "03000000", "00", VEL_FALSE},
        {"can_input_other_byte", [](VelTerminal* t) { return vel_can_input(t); }, "03000000", "02", VEL_TRUE},
        {"input_text_clear", [](VelTerminal* t) { return vel_input_text(t, 1, 2, 3, 4, kAb, 7); },
         "04000000 01000000 02000000 03000000 04000000 01000000 04000000 61006200", "01", VEL_TRUE},
        {"input_text_empty", [](VelTerminal* t) { return vel_input_text(t, 5, 6, 7, 8, kEmpty, 0); },
         "04000000 05000000 06000000 07000000 08000000 00000000 00000000", "00", VEL_FALSE},
        {"press_keys", [](VelTerminal* t) { return vel_press_keys(t, kAb); }, "05000000 04000000 61006200",
         "01", VEL_TRUE},
        {"press_keys_cut_at_nul", [](VelTerminal* t) { return vel_press_keys(t, kCutAtNul); },
         "05000000 02000000 6100", "01", VEL_TRUE},
        {"check_text", [](VelTerminal* t) { return vel_check_text(t, kAb); }, "07000000 04000000 61006200",
         "00", VEL_FALSE},
        {"check_text_in", [](VelTerminal* t) { return vel_check_text_in(t, 9, 8, 7, 6, kAb); },
         "06000000 09000000 08000000 07000000 06000000 04000000 61006200", "01", VEL_TRUE},
        {"check_area_text",
         [](VelTerminal* t) {
             const VelArea area{9, 8, 7, 6};
             return vel_check_area_text(t, &area, kAb);
         },
         "06000000 09000000 08000000 07000000 06000000 04000000 61006200", "01", VEL_TRUE},
        {"check_area_text_of_the_screen", [](VelTerminal* t) { return vel_check_area_text(t, nullptr, kAb); },
         "06000000 01000000 01000000 18000000 50000000 04000000 61006200", "00", VEL_FALSE},
        {"set_host_timeout", [](VelTerminal* t) { return vel_set_host_timeout(t, 3000); },
         "08000000 B80B0000", "01", VEL_TRUE},
        {"reset_term", [](VelTerminal* t) { return vel_reset_term(t, kAb, 5); },
         "09000000 04000000 61006200 05000000", "01", VEL_TRUE},
        {"reset_term_empty", [](VelTerminal* t) { return vel_reset_term(t, kEmpty, -1); },
         "09000000 00000000 FFFFFFFF", "00", VEL_FALSE},
    };
    // A new server and terminal for each command keep the cases apart: one step, one connection,
    // one recorded request.
    for (const CommandCase& c : cases) {
        const Bytes request = hex(c.request);
        FakeServer server({{request.size(), hex(c.reply)}});
        Terminal t = open(server);
        EXPECT_EQ(c.status, c.call(t.get())) << c.name;
        // The error line is empty after VEL_FALSE as well as VEL_TRUE, because "no" is an answer
        // and not a failure.
        EXPECT_STREQ("", vel_error(t.get())) << c.name;
        // The terminal is closed before the requests are looked at, so that nothing more can be
        // sent on this connection.
        t.reset();
        const auto seen = server.requests();
        // An ASSERT, since seen[0] below would read outside the vector if nothing had been
        // recorded.
        ASSERT_EQ(1u, seen.size()) << c.name;
        EXPECT_EQ(toHex(request), toHex(seen[0])) << c.name;
    }
}

// ---- Failures, for every command ------------------------------------------

// A command with a request of a known size, the reply that makes it
// VEL_TRUE and one that makes it answer otherwise (so a late reply taken
// for the next one would show).
struct Command {
    const char* name;
    std::function<VelStatus(VelTerminal*)> call;
    // The bytes the fake server takes before it acts. It must match what the call sends:
    // vel_input_text with "ab" is 4 for the command, 16 for four numbers, 4 for the flag, 4 for
    // the length and 4 of text, 32 in all.
    std::size_t requestSize;
    std::string trueReply;
    // Must lead to a status other than VEL_TRUE, because the time-out test tells the second reply
    // from the first, late one by the status alone.
    std::string otherReply;
    VelStatus other;
};

// One entry for each of the ten commands, so that a failure test can run the same scenario over
// all of them. The calls pass fixed arguments, which is what keeps the request sizes constant.
std::vector<Command> commands() {
    const auto text = [](VelTerminal* t) {
        velchar_t out[4];
        int length = 0;
        const VelStatus s = vel_get_text(t, 1, 1, 1, 1, out, 4, &length);
        // A text that arrived whole is VEL_TRUE even when it is empty, so the status alone could
        // not tell the two replies apart. The empty one (00000000) is turned into VEL_FALSE here.
        return s == VEL_TRUE && length == 0 ? VEL_FALSE : s;  // the empty reply tells itself apart
    };
    const auto cursor = [](VelTerminal* t) {
        int row = 0, col = 0;
        const VelStatus s = vel_get_cursor(t, &row, &col);
        // Same device as for the text: both cursor replies are VEL_TRUE, and the one whose row is
        // FFFFFFFF, that is -1, is reported as VEL_FALSE.
        return s == VEL_TRUE && row == -1 ? VEL_FALSE : s;
    };
    // With "ab" as 4 bytes of text the sizes add up from the fields: 20 is a command and four
    // numbers, 12 is command, length and text, 28 is 20 plus length and text, and 16 is command,
    // length, text and one number.
    return {
        {"get_text", text, 20, "02000000 4100", "00000000", VEL_FALSE},
        {"get_cursor", cursor, 4, "01000000 01000000", "FFFFFFFF FFFFFFFF", VEL_FALSE},
        {"check_cursor", [](VelTerminal* t) { return vel_check_cursor(t, 1, 1, 0, 0); }, 20, "01", "00",
         VEL_FALSE},
        {"can_input", [](VelTerminal* t) { return vel_can_input(t); }, 4, "01", "00", VEL_FALSE},
        {"input_text", [](VelTerminal* t) { return vel_input_text(t, 0, 0, 0, 0, kAb, 0); }, 32, "01", "00",
         VEL_FALSE},
        {"press_keys", [](VelTerminal* t) { return vel_press_keys(t, kAb); }, 12, "01", "00", VEL_FALSE},
        {"check_text_in", [](VelTerminal* t) { return vel_check_text_in(t, 1, 1, 2, 2, kAb); }, 28, "01", "00",
         VEL_FALSE},
        {"check_text", [](VelTerminal* t) { return vel_check_text(t, kAb); }, 12, "01", "00", VEL_FALSE},
        {"set_host_timeout", [](VelTerminal* t) { return vel_set_host_timeout(t, 1); }, 8, "01", "00",
         VEL_FALSE},
        {"reset_term", [](VelTerminal* t) { return vel_reset_term(t, kAb, 1); }, 16, "01", "00", VEL_FALSE},
    };
}

TEST(Failures, RefusedPortIsNoConnectionAndNamesAddressAndReason) {
    const int port = deadPort();
    // vel_open itself does not report the dead port; the refusal shows up only in the calls that
    // need a connection, and the same handle goes on being used for each of them.
    Terminal t(vel_open(nullptr, port));
    const std::string expected = "connect to " + peer(port) + ": connection refused";
    // All commands run on one terminal, so each must try to connect anew and set the same error
    // line again, whatever the call before it left behind.
    for (const Command& c : commands()) {
        EXPECT_EQ(VEL_NO_CONNECTION, c.call(t.get())) << c.name;
        EXPECT_EQ(expected, vel_error(t.get())) << c.name;
    }
    const velchar_t x[] = {u'x', 0};
    // Begins at -1 to show that a failed find still writes its count, as 0.
    int count = -1;
    EXPECT_EQ(VEL_NO_CONNECTION, vel_find_text(t.get(), x, nullptr, 0, &count));
    EXPECT_EQ(0, count);
    // A failed connect ends a wait at once with its own status. VEL_TIMED_OUT would be wrong here
    // although a second was allowed, because the screen was never seen.
    EXPECT_EQ(VEL_NO_CONNECTION, vel_wait_text(t.get(), x, nullptr, 1000, 0));
    EXPECT_EQ(VEL_NO_CONNECTION, vel_wait_input(t.get(), 1000));
    EXPECT_EQ(expected, vel_error(t.get()));
}

TEST(Failures, ServerGoneBeforeTheReplyIsBrokenAndTheNextCallConnectsAfresh) {
    for (const Command& c : commands()) {
        // The true in the first step makes the server close after its reply, which is empty here:
        // the request was taken and no answer comes. The second step can then only be reached
        // through a second connection, which the two accepts confirm.
        FakeServer server({{c.requestSize, Bytes{}, true}, {c.requestSize, hex(c.trueReply)}});
        Terminal t = open(server);
        EXPECT_EQ(VEL_BROKEN, c.call(t.get())) << c.name;
        EXPECT_EQ("connection to " + peer(server.port()) + " broken: closed by the other side",
                  std::string(vel_error(t.get())))
            << c.name;
        // The caller does nothing to recover. The broken connection was dropped by the failed
        // call, and this one connects again and clears the error line.
        EXPECT_EQ(VEL_TRUE, c.call(t.get())) << c.name;
        EXPECT_STREQ("", vel_error(t.get())) << c.name;
        EXPECT_EQ(2, server.accepts()) << c.name;
    }
}

TEST(Failures, ReplyTimeOutClosesTheConnectionSoTheLateReplyIsNeverTaken) {
    for (const Command& c : commands()) {
        // The first answer is held back for 300 ms against a bound of 50 ms, so the call gives up
        // long before it is sent. Had the connection been kept, the next call would have read that
        // late true reply as its own and returned VEL_TRUE in place of c.other.
        FakeServer server({{c.requestSize, hex(c.trueReply), false, 300},
                           {c.requestSize, hex(c.otherReply)}});
        Terminal t = open(server);
        ASSERT_EQ(VEL_TRUE, vel_set_timeouts(t.get(), 0, 50));
        EXPECT_EQ(VEL_NO_REPLY, c.call(t.get())) << c.name;
        EXPECT_EQ("no reply from " + peer(server.port()) + " within 50 ms (is another client connected?)",
                  std::string(vel_error(t.get())))
            << c.name;
        // Zero lifts the bound on replies. The second call may have to wait until the server has
        // finished with the delayed first step, which can take longer than the 50 ms set above.
        ASSERT_EQ(VEL_TRUE, vel_set_timeouts(t.get(), 0, 0));
        EXPECT_EQ(c.other, c.call(t.get())) << c.name;  // the second reply, on a new connection
        EXPECT_EQ(2, server.accepts()) << c.name;
    }
}

// The replies stop before the first field, inside a field, and between two fields. A reply that is
// not complete is VEL_BROKEN, and none of the part that did arrive may reach the caller. In
// text_odd_byte_missing 3 bytes are announced and 2 come, so one whole unit is there and the reply
// is still short.
TEST(Failures, ReplyCutOffAtEachFieldIsBroken) {
    const struct {
        const char* name;
        // Chooses the call and with it the size of the request: 4 bytes for the cursor, 20 for the
        // text.
        bool cursor;  // else getText
        const char* reply;
    } cases[] = {
        {"cursor_nothing", true, ""},         {"cursor_half_first", true, "0300"},
        {"cursor_first_only", true, "03000000"}, {"cursor_half_second", true, "03000000 0700"},
        {"text_half_length", false, "0800"},  {"text_length_only", false, "08000000"},
        {"text_half_units", false, "08000000 41004200"}, {"text_odd_byte_missing", false, "03000000 4100"},
    };
    for (const auto& c : cases) {
        // The step after keeps the server from holding the connection open.
        FakeServer server({{c.cursor ? 4u : 20u, hex(c.reply), true}, {4, hex("01")}});
        Terminal t = open(server);
        if (c.cursor) {
            // Values other than 0 beforehand, so that the sum below is 0 only if the call cleared
            // them. In cursor_first_only a row of 3 had already arrived and must not be left in
            // the output.
            int row = 9, col = 9;
            EXPECT_EQ(VEL_BROKEN, vel_get_cursor(t.get(), &row, &col)) << c.name;
            EXPECT_EQ(0, row + col) << c.name;
        } else {
            velchar_t out[8];
            // Must be set back to 0 even where the length field came whole: text_length_only
            // announces 8 bytes and delivers none.
            int length = 9;
            EXPECT_EQ(VEL_BROKEN, vel_get_text(t.get(), 1, 1, 1, 1, out, 8, &length)) << c.name;
            EXPECT_EQ(0, length) << c.name;
        }
    }
}

// Texts of 1023 units go; of 1024 nothing is sent (not even a connect).
TEST(Failures, TextsOfMoreThan1023UnitsAreRefusedUnsent) {
    const struct {
        const char* name;
        std::function<VelStatus(VelTerminal*, const velchar_t*)> call;
        // The request without its text: vel_input_text has a command (4), four numbers (16), a
        // flag (4) and a length (4), 28 in all, and vel_reset_term has command, length and one
        // trailing number, 12.
        std::size_t fixedBytes;
    } cases[] = {
        {"input_text", [](VelTerminal* t, const velchar_t* s) { return vel_input_text(t, 0, 0, 0, 0, s, 0); }, 28},
        {"press_keys", [](VelTerminal* t, const velchar_t* s) { return vel_press_keys(t, s); }, 8},
        {"check_text", [](VelTerminal* t, const velchar_t* s) { return vel_check_text(t, s); }, 8},
        {"check_text_in", [](VelTerminal* t, const velchar_t* s) { return vel_check_text_in(t, 1, 1, 1, 1, s); },
         24},
        {"reset_term", [](VelTerminal* t, const velchar_t* s) { return vel_reset_term(t, s, 0); }, 12},
    };
    // The limit counts units and not bytes: 1023 units are 2046 bytes on the wire, the number
    // added to fixedBytes below.
    const std::u16string longest = letters(1023), tooLong = letters(1024);
    for (const auto& c : cases) {
        FakeServer server({{c.fixedBytes + 2046, hex("01")}});
        Terminal t = open(server);
        // The text that is too long goes first, on a terminal that has not connected yet. That way
        // zero accepts shows that the length is checked before a connect is even tried, and the
        // longest allowed text afterwards shows that the refusal left the terminal usable.
        EXPECT_EQ(VEL_TEXT_TOO_LONG, c.call(t.get(), reinterpret_cast<const velchar_t*>(tooLong.c_str())))
            << c.name;
        EXPECT_NE(std::string(), vel_error(t.get())) << c.name;
        EXPECT_EQ(0, server.accepts()) << c.name;
        EXPECT_EQ(VEL_TRUE, c.call(t.get(), reinterpret_cast<const velchar_t*>(longest.c_str()))) << c.name;
        t.reset();
        const auto seen = server.requests();
        ASSERT_EQ(1u, seen.size()) << c.name;
        EXPECT_EQ(c.fixedBytes + 2046, seen[0].size()) << c.name;
    }
}

TEST(Failures, BadArgumentsSendNothing) {
    FakeServer server({});
    Terminal t = open(server);
    // A typed null pointer, passed as the handle in the first group of cases.
    VelTerminal* const none = nullptr;
    velchar_t out[4];
    int n = 0, row = 0;
    VelPosition places[2];
    // No screen size is ever accepted here, so the screen is 24 by 80 and row 25 lies beyond it.
    // The other area ends at row 2, above its first row 3.
    const VelArea outside{1, 1, 25, 80}, backwards{3, 1, 2, 80};
    // The calls run while this array is being filled, one after the other in the order written, as
    // a braced list guarantees. The loop below only compares the statuses they left; the error
    // line checked after it is what remains once all of them have run.
    const struct {
        const char* name;
        VelStatus status;
    } cases[] = {
        {"null terminal: disconnect", vel_disconnect(none)},
        {"null terminal: timeouts", vel_set_timeouts(none, 1, 1)},
        {"null terminal: get_text", vel_get_text(none, 1, 1, 1, 1, out, 4, &n)},
        {"null terminal: get_cursor", vel_get_cursor(none, &row, &n)},
        {"null terminal: check_cursor", vel_check_cursor(none, 1, 1, 1, 1)},
        {"null terminal: can_input", vel_can_input(none)},
        {"null terminal: input_text", vel_input_text(none, 1, 1, 1, 1, kAb, 0)},
        {"null terminal: press_keys", vel_press_keys(none, kAb)},
        {"null terminal: check_text", vel_check_text(none, kAb)},
        {"null terminal: check_text_in", vel_check_text_in(none, 1, 1, 1, 1, kAb)},
        {"null terminal: set_host_timeout", vel_set_host_timeout(none, 1)},
        {"null terminal: reset_term", vel_reset_term(none, kAb, 1)},
        {"null terminal: set_screen", vel_set_screen(none, 24, 80)},
        {"null terminal: find_text", vel_find_text(none, kAb, places, 2, &n)},
        {"null terminal: wait_text", vel_wait_text(none, kAb, nullptr, 0, 0)},
        {"null terminal: wait_input", vel_wait_input(none, 0)},
        {"null terminal: poll interval", vel_set_poll_interval(none, 20)},
        {"negative connect time-out", vel_set_timeouts(t.get(), -1, 0)},
        {"negative reply time-out", vel_set_timeouts(t.get(), 0, -1)},
        {"get_text: null length", vel_get_text(t.get(), 1, 1, 1, 1, out, 4, nullptr)},
        {"get_text: null output", vel_get_text(t.get(), 1, 1, 1, 1, nullptr, 4, &n)},
        {"get_text: negative capacity", vel_get_text(t.get(), 1, 1, 1, 1, out, -1, &n)},
        {"get_cursor: null row", vel_get_cursor(t.get(), nullptr, &n)},
        {"get_cursor: null col", vel_get_cursor(t.get(), &row, nullptr)},
        {"input_text: null text", vel_input_text(t.get(), 1, 1, 1, 1, nullptr, 0)},
        {"press_keys: null text", vel_press_keys(t.get(), nullptr)},
        {"check_text: null text", vel_check_text(t.get(), nullptr)},
        {"check_text_in: null text", vel_check_text_in(t.get(), 1, 1, 1, 1, nullptr)},
        {"reset_term: null text", vel_reset_term(t.get(), nullptr, 1)},
        {"set_screen: no rows", vel_set_screen(t.get(), 0, 80)},
        {"set_screen: too wide", vel_set_screen(t.get(), 24, 1001)},
        {"poll interval 0", vel_set_poll_interval(t.get(), 0)},
        {"poll interval above a minute", vel_set_poll_interval(t.get(), 60001)},
        {"find_text: null count", vel_find_text(t.get(), kAb, places, 2, nullptr)},
        {"find_text: null output", vel_find_text(t.get(), kAb, nullptr, 2, &n)},
        {"find_text: null text", vel_find_text(t.get(), nullptr, places, 2, &n)},
        {"find_text: empty text", vel_find_text(t.get(), kEmpty, places, 2, &n)},
        {"wait_text: null text", vel_wait_text(t.get(), nullptr, nullptr, 0, 0)},
        {"wait_text: negative time-out", vel_wait_text(t.get(), kAb, nullptr, -1, 0)},
        {"wait_text: area beyond the screen", vel_wait_text(t.get(), kAb, &outside, 0, 0)},
        {"wait_text: area backwards", vel_wait_text(t.get(), kAb, &backwards, 0, 0)},
        {"wait_input: negative time-out", vel_wait_input(t.get(), -1)},
    };
    for (const auto& c : cases) EXPECT_EQ(VEL_BAD_ARGUMENT, c.status) << c.name;
    EXPECT_NE(std::string(), vel_error(t.get()));
    // A null handle has an error line of its own, so a caller whose terminal is missing can still
    // ask what went wrong.
    EXPECT_NE(std::string(), vel_error(nullptr));
    // Closing a null handle must do nothing. The Terminal wrapper never passes one, so it is
    // called directly.
    vel_close(nullptr);
    // The server would have counted even a connect without a request, so zero accepts shows that
    // the arguments were judged before the network was touched.
    EXPECT_EQ(0, server.accepts());
}

// ---- Connections ----------------------------------------------------------

// A call on a null terminal clears vel_error(NULL): it says there is no
// terminal, never why an earlier trace page failed.
TEST(Failures, ANullTerminalLeavesNoStaleErrorOfItsOwn) {
    const std::string missing = std::string(::testing::TempDir()) + "no-such.trace.jsonl";
    // An all-zero screen has no rows and would be refused for that too. The error line expected
    // below shows that the null handle is what gets reported.
    const VelScreen screen{};
    const char* text = nullptr;
    int length = 0;
    const struct {
        const char* name;
        // Stored as functions and not as statuses, because each call has to run right after a
        // failure of its own has been put into the error line for null handles.
        std::function<VelStatus()> call;
    } cases[] = {
        {"a command", [] { return vel_can_input(nullptr); }},
        {"an action", [] { return vel_press_keys(nullptr, kAb); }},
        {"a wait", [] { return vel_wait_text(nullptr, kAb, nullptr, 0, 0); }},
        {"a trace call", [] { return vel_set_trace_mask(nullptr, 1); }},
        {"a rendering", [&] { return vel_render_screen(nullptr, &screen, VEL_FORMAT_TEXT, &text, &length); }},
        {"a fill", [] {
             const char* names[] = {"User"};
             const velchar_t* texts[] = {kAb};
             return vel_fill(nullptr, names, texts, 1);
         }},
    };
    for (const auto& c : cases) {
        // Reading a trace that does not exist puts a message into vel_error(NULL). Without this
        // step an empty or left-over line could not be told from one the next call has set.
        ASSERT_EQ(VEL_FILE_ERROR, vel_trace_to_html(missing.c_str(), (missing + ".html").c_str()));
        ASSERT_NE(std::string(vel_error(nullptr)).find("could not read the trace"), std::string::npos);
        EXPECT_EQ(VEL_BAD_ARGUMENT, c.call()) << c.name;
        EXPECT_STREQ("no terminal: the handle is NULL", vel_error(nullptr)) << c.name;
    }
}

TEST(Connection, ByDottedAddressAndAfterDisconnect) {
    FakeServer server({{4, hex("01")}, {4, hex("00")}});
    ASSERT_TRUE(server.listening());
    const std::string address = peer(server.port());
    // The host is the part before the colon, in dotted form. Adding 65536 leaves the low 16 bits
    // of the port as they were, for example 12081 + 65536 = 77617 and 77617 % 65536 = 12081, so
    // the same server must be reached.
    Terminal t(vel_open(address.substr(0, address.find(':')).c_str(), server.port() + 65536));
    EXPECT_EQ(VEL_TRUE, vel_can_input(t.get()));
    EXPECT_EQ(VEL_TRUE, vel_disconnect(t.get()));
    EXPECT_EQ(VEL_TRUE, vel_disconnect(t.get()));  // also when not connected
    // After a disconnect the handle is still good: the next command opens a second connection,
    // which is why the server counts two accepts.
    EXPECT_EQ(VEL_FALSE, vel_can_input(t.get()));
    EXPECT_EQ(2, server.accepts());
}

// Whether this process can only reach loopback, so a name lookup that
// misses cannot leave the computer.
bool onlyLoopback() {
#ifdef _WIN32
    return true;  // the wine tests run only in a private network namespace
#else
    // One line per network interface, its name before a colon. The two heading lines contain no
    // colon and are passed over.
    std::ifstream in("/proc/net/dev");
    std::string line;
    int interfaces = 0;
    bool other = false;
    // The bound on n ends the loop after 1000 lines, however long the file is.
    for (int n = 0; std::getline(in, line) && n < 1000; ++n) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto name = line.find_first_not_of(' ');
        ++interfaces;
        // Names are padded with blanks on the left: in "    lo: 0" the name starts at 4 and the
        // colon is at 6, so the two characters "lo" are compared. One interface with another name
        // is enough to set the flag.
        other = other || line.substr(name, colon - name) != "lo";
    }
    // With no interface found, for instance because the file could not be read, the answer is no,
    // and the lookup is skipped and not risked.
    return interfaces > 0 && !other;
#endif
}

TEST(Connection, UnknownHostNameIsNoConnection) {
    if (!onlyLoopback()) GTEST_SKIP() << "a missed lookup could leave this computer";
    // Names under .invalid are reserved and never registered, so the lookup has to miss. The open
    // still succeeds, since the failure is expected from the first command.
    Terminal t(vel_open("no-such-host.invalid", 12081));
    EXPECT_EQ(VEL_NO_CONNECTION, vel_can_input(t.get()));
    EXPECT_STREQ("the host name no-such-host.invalid has no IPv4 address", vel_error(t.get()));
}

#ifdef __linux__
// A listener whose queue is full drops further connects unanswered.
TEST(Connection, ConnectTimeOutIsNoConnection) {
    std::uint32_t address = 0;
    ASSERT_TRUE(net::localAddress(&address));
    // A plain socket and not net::listenOn, because the length of the queue has to be chosen here.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // net::localAddress gives host byte order and the socket calls want network order. The port
    // stays 0 from the initialiser, so the system picks a free one, which getsockname reads back
    // below.
    sa.sin_addr.s_addr = htonl(address);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    // A backlog of 0 keeps the queue as short as it gets, though Linux still lets a connection in.
    // Nothing here ever accepts, so what enters the queue stays there.
    ASSERT_EQ(0, ::listen(listener, 0));
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    const int port = ntohs(sa.sin_port);
    std::vector<net::Socket> queued;  // fill the queue
    // Connects until one gets no answer within 100 ms, which shows the queue to be full. The
    // sockets that got through are kept open until the terminal has been tried.
    for (int i = 0; i < 4; ++i) {
        int error = 0;
        const net::Socket s = net::connectWithin(address, static_cast<std::uint16_t>(port), 100, &error);
        if (s == net::kNoSocket) break;
        queued.push_back(s);
    }
    Terminal t(vel_open(nullptr, port));
    ASSERT_EQ(VEL_TRUE, vel_set_timeouts(t.get(), 100, 0));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(VEL_NO_CONNECTION, vel_can_input(t.get()));
    // The upper bound shows that the terminal's own limit ended the connect and not the system's,
    // which is far longer. The extra second is for a slow machine.
    EXPECT_LT(millisSince(start), 100 + 1000);
    EXPECT_EQ("connect to " + peer(port) + ": no answer within 100 ms", std::string(vel_error(t.get())));
    for (net::Socket s : queued) net::closeSocket(s);
    ::close(listener);
}
#endif

TEST(Connection, TwoTerminalsOnTwoServersAtOnce) {
    std::vector<Step> a, b;
    for (int i = 0; i < 5; ++i) {
        // The two servers answer with texts of different letters and lengths, so a reply, a buffer
        // or a length that leaked from one terminal into the other would show at once.
        a.push_back({20, textReply(u"AAAA")});
        b.push_back({20, textReply(u"BB")});
    }
    FakeServer serverA(a), serverB(b);
    Terminal ta = open(serverA), tb = open(serverB);
    // The calls alternate between the terminals while both connections stay open; one accept on
    // each server shows that they were reused for all five rounds.
    for (int i = 0; i < 5; ++i) {
        velchar_t out[8];
        int length = 0;
        ASSERT_EQ(VEL_TRUE, vel_get_text(ta.get(), 1, 1, 1, 4, out, 8, &length));
        EXPECT_EQ(std::u16string(u"AAAA"), std::u16string(out, out + length));
        ASSERT_EQ(VEL_TRUE, vel_get_text(tb.get(), 1, 1, 1, 2, out, 8, &length));
        EXPECT_EQ(std::u16string(u"BB"), std::u16string(out, out + length));
    }
    EXPECT_EQ(1, serverA.accepts());
    EXPECT_EQ(1, serverB.accepts());
}

TEST(Connection, TwoTerminalsOnOneServerEachHaveTheirOwnConnection) {
    // Both steps close after their reply, so the server is done with the first terminal's
    // connection before it turns to the second. The answers differ, which ties each of them to its
    // terminal.
    FakeServer server({{4, hex("01"), true}, {4, hex("00"), true}});
    Terminal first = open(server), second = open(server);
    EXPECT_EQ(VEL_TRUE, vel_can_input(first.get()));
    EXPECT_EQ(VEL_FALSE, vel_can_input(second.get()));
    EXPECT_EQ(2, server.accepts());
}

// ---- getText: lengths beyond the caller's buffer --------------------------

TEST(GetText, LengthIsTheWholeReplyWhateverTheCapacity) {
    // vel_get_text has a rule of its own for the end of the text: the NUL is written only when a
    // unit is left over. At capacity 12 the twelve letters fill the buffer and no NUL follows,
    // unlike the calls in the Buffers test, where the NUL takes the last unit.
    const std::u16string twelve = u"ABCDEFGHIJKL";
    const struct {
        const char* name;
        int capacity;
        // One unit longer than what the call may write, so the final '#' shows where it stopped.
        // The third entry contains a NUL and needs its length of 14 spelled out, or the string
        // would end there.
        std::u16string written;  // the buffer's first units afterwards ('#' untouched)
    } cases[] = {
        {"smaller: no NUL after", 5, u"ABCDE#"},
        {"exact: no room for a NUL", 12, u"ABCDEFGHIJKL#"},
        {"larger: a NUL after", 13, std::u16string(u"ABCDEFGHIJKL\0#", 14)},
        {"zero: nothing written", 0, u"#"},
    };
    for (const auto& c : cases) {
        FakeServer server({{20, textReply(twelve)}, {4, hex("01")}});
        Terminal t = open(server);
        velchar_t out[16];
        std::fill(std::begin(out), std::end(out), u'#');
        int length = 0;
        // With capacity 0 a null buffer is allowed, and the call still reports the length 12,
        // which lets a caller ask for the size first.
        EXPECT_EQ(VEL_TRUE, vel_get_text(t.get(), 1, 1, 1, 12, c.capacity ? out : nullptr, c.capacity, &length))
            << c.name;
        EXPECT_EQ(12, length) << c.name;
        // Nothing to compare for capacity 0, as the buffer was not passed at all.
        if (c.capacity) {
            EXPECT_EQ(c.written, std::u16string(out, out + c.written.size())) << c.name;
        }
        EXPECT_EQ(VEL_TRUE, vel_can_input(t.get())) << c.name;  // the rest was consumed
    }
}

// Texts far beyond the read buffer, kept whole or partly, and the next
// reply read from its start.
TEST(GetText, LongTextsAreTakenWholeAndTheNextReplyReadsRight) {
    // One capacity above the 50000 units of the text, one that takes a good part of it, and one
    // that takes very little.
    for (int capacity : {100000, 30000, 100}) {
        Bytes reply(4);
        // 100001 bytes are announced, half a unit more than the text. The length must come out as
        // 50000, and the odd byte 7F must be read and dropped: left in the stream it would shift
        // the next reply by one byte.
        wire::putInt(reply.data(), 2 * 50000 + 1);  // and an odd byte
        reply = reply + textBytes(50000) + Bytes{0x7F};
        FakeServer server({{20, reply}, {20, textReply(u"ZY")}});
        Terminal t = open(server);
        // One unit more than the call is told about, to catch a write past the capacity.
        std::vector<velchar_t> out(static_cast<std::size_t>(capacity) + 1, u'#');
        int length = 0;
        ASSERT_EQ(VEL_TRUE, vel_get_text(t.get(), 1, 1, 1, 1, out.data(), capacity, &length)) << capacity;
        EXPECT_EQ(50000, length);
        const int kept = std::min(capacity, 50000);
        // The last unit kept must follow the pattern A to Z. For 30000 it is number 29999, and
        // 29999 % 26 is 21, a V; for 50000 it is 49999 % 26 = 1, a B.
        EXPECT_EQ(velchar_t(u'A' + (kept - 1) % 26), out[kept - 1]) << capacity;
        // At capacity 100000 there is room behind the text and a NUL stands at 50000. At 30000 and
        // 100 the buffer is full, and the unit after it must still be the '#' from the start.
        EXPECT_EQ(velchar_t(kept < capacity ? u'\0' : u'#'), out[kept]) << capacity;
        ASSERT_EQ(VEL_TRUE, vel_get_text(t.get(), 1, 1, 1, 1, out.data(), capacity, &length));
        EXPECT_EQ(2, length);
        EXPECT_EQ(u'Z', out[0]);
        // Both texts came over one connection, so the second was read correctly because the first
        // had been consumed to its end and not because the terminal connected afresh.
        EXPECT_EQ(1, server.accepts());
    }
}

// ---- Finds ----------------------------------------------------------------

// getText of the rectangle (1, 1, rows, cols).
Bytes screenRequest(int rows, int cols) {
    // Five numbers of four bytes: command 0, first row 1, first column 1, last row, last column.
    // As the rectangle starts at 1, 1 the last two are also the size of the screen.
    Bytes b(20);
    wire::putInt(b.data(), 0);
    wire::putInt(b.data() + 4, 1);
    wire::putInt(b.data() + 8, 1);
    wire::putInt(b.data() + 12, rows);
    wire::putInt(b.data() + 16, cols);
    return b;
}

// The places count from 1. In the unseparated 3 by 4 case "abxabxxaxxab" the rows are "abxa",
// "bxxa" and "xxab": the a that ends row 1 and the b that begins row 2 are no match, so only 1, 1
// and 3, 3 remain. Matches may overlap, as in "ababa", where "aba" is found at columns 1 and 3.
TEST(FindText, EveryPlaceWithinOneRowInReadingOrder) {
    const struct {
        const char* name;
        int rows, cols;
        std::u16string screen, wanted;
        std::vector<VelPosition> places;
    } cases[] = {
        {"separated", 3, 10, u"ab..ab....\n....ab....\n........ab", u"ab", {{1, 1}, {1, 5}, {2, 5}, {3, 9}}},
        {"separated with CR LF and short rows", 3, 10, u"ab\r\n\r\n..ab\r\n", u"ab", {{1, 1}, {3, 3}}},
        {"unseparated: no match across rows", 3, 4, u"abxabxxaxxab", u"ab", {{1, 1}, {3, 3}}},
        {"unseparated: a row end splits", 2, 3, u"xxabxx", u"ab", {}},
        {"overlapping", 1, 5, u"ababa", u"aba", {{1, 1}, {1, 3}}},
        {"longer than a row", 2, 3, u"abc\nabc", u"abca", {}},
        {"none", 2, 3, u"xxx\nyyy", u"ab", {}},
    };
    for (const auto& c : cases) {
        FakeServer server({{20, textReply(c.screen)}});
        Terminal t = open(server);
        // The size decides both the rectangle that is asked for and where an unseparated reply is
        // cut into rows, so it has to be set before the find.
        ASSERT_EQ(VEL_TRUE, vel_set_screen(t.get(), c.rows, c.cols));
        VelPosition out[8];
        int count = -1;
        EXPECT_EQ(c.places.empty() ? VEL_FALSE : VEL_TRUE,
                  vel_find_text(t.get(), reinterpret_cast<const velchar_t*>(c.wanted.c_str()), out, 8, &count))
            << c.name;
        // Stops here if the count is wrong, as the loop below uses it to index both lists.
        ASSERT_EQ(static_cast<int>(c.places.size()), count) << c.name;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(c.places[i].row, out[i].row) << c.name << " #" << i;
            EXPECT_EQ(c.places[i].col, out[i].col) << c.name << " #" << i;
        }
        t.reset();
        ASSERT_EQ(1u, server.requests().size()) << c.name;
        EXPECT_EQ(toHex(screenRequest(c.rows, c.cols)), toHex(server.requests()[0])) << c.name;
    }
}

TEST(FindText, CountsBeyondTheCapacity) {
    FakeServer server({{20, textReply(u"ab ab ab ab")}});
    Terminal t = open(server);
    // The third place lies beyond the capacity of 2 passed below. Its -5 must survive, while the
    // count still tells of all four matches, at columns 1, 4, 7 and 10.
    VelPosition out[3] = {{0, 0}, {0, 0}, {-5, -5}};
    int count = 0;
    EXPECT_EQ(VEL_TRUE, vel_find_text(t.get(), kAb, out, 2, &count));
    EXPECT_EQ(4, count);
    EXPECT_EQ(4, out[1].col);
    EXPECT_EQ(-5, out[2].row);  // untouched
}

// ---- Snapshots ------------------------------------------------------------

// ---- The copying calls: one rule for the caller's buffer -------------------

// `capacity` counts the NUL, a NUL always follows what fits, `*length` is
// the whole size, a short buffer is no failure; a failure leaves "".
TEST(Buffers, EveryCopyingCallFillsItsBufferByOneRule) {
    const std::string trace = std::string(::testing::TempDir()) + "buffers.trace.jsonl";
    // A trace left by an earlier run must not mix with the one written now.
    std::remove(trace.c_str());
    {
        FakeServer server({{4, hex("01")}});
        Terminal t = open(server);
        ASSERT_EQ(VEL_TRUE, vel_set_trace(t.get(), trace.c_str()));
        ASSERT_EQ(VEL_TRUE, vel_can_input(t.get()));
        // A null path ends the trace, so the file is no longer in use when vel_trace_tail reads it
        // below.
        ASSERT_EQ(VEL_TRUE, vel_set_trace(t.get(), nullptr));
    }
    const VelArea row{1, 1, 1, 12};
    // Each use starts its own server, because a step answers one request and the copying calls are
    // repeated with many buffers. The generic parameter lets the caller pass the actual read as a
    // lambda.
    const auto screenText = [](auto read) {
        FakeServer server({{20, textReply(u"ABCDEFGHIJKL")}});
        Terminal t = open(server);
        return read(t.get());
    };
    const int dead = deadPort();
    using Copy = std::function<VelStatus(void* out, int capacity, int* length)>;
    using Snapshot = VelStatus (*)(VelTerminal*, VelFormat, char*, int, int*);
    // Turns a snapshot function into a Copy with the common signature. The screen and the cursor
    // are served anew on each call, always the same, so results from different capacities can be
    // compared unit by unit.
    const auto snapshot = [](Snapshot render) -> Copy {
        return [render](void* out, int capacity, int* length) {
            FakeServer server({{20, textReply(u"ab\ncd")}, {4, hex("02000000 01000000")}});
            Terminal t = open(server);
            EXPECT_EQ(VEL_TRUE, vel_set_screen(t.get(), 2, 2));
            return render(t.get(), VEL_FORMAT_JSON, static_cast<char*>(out), capacity, length);
        };
    };
    // The function pointer and the port are captured by value, as the returned Copy is called
    // after this lambda has finished.
    const auto snapshotFailing = [dead](Snapshot render) -> Copy {
        return [render, dead](void* out, int capacity, int* length) {
            Terminal gone(vel_open(nullptr, dead));
            return render(gone.get(), VEL_FORMAT_TEXT, static_cast<char*>(out), capacity, length);
        };
    };
    const struct {
        const char* name;
        // Lets one loop check UTF-16 and byte results alike: capacities and lengths are counted in
        // units of this size, while the buffers are allocated in bytes.
        std::size_t unit;  // bytes
        Copy copy;
        Copy fail;  // the same call failing: no connection, no file
    } calls[] = {
        {"vel_get_area_text", 2,
         [&](void* out, int capacity, int* length) {
             return screenText([&](VelTerminal* t) {
                 return vel_get_area_text(t, &row, static_cast<velchar_t*>(out), capacity, length);
             });
         },
         [&](void* out, int capacity, int* length) {
             Terminal gone(vel_open(nullptr, dead));
             return vel_get_area_text(gone.get(), nullptr, static_cast<velchar_t*>(out), capacity, length);
         }},
        {"vel_get_snapshot", 1, snapshot(vel_get_snapshot), snapshotFailing(vel_get_snapshot)},
        {"vel_snapshot, the old name", 1, snapshot(vel_snapshot), snapshotFailing(vel_snapshot)},
        {"vel_trace_tail", 1,
         [&](void* out, int capacity, int* length) {
             return vel_trace_tail(trace.c_str(), 5, static_cast<char*>(out), capacity, length);
         },
         [&](void* out, int capacity, int* length) {
             return vel_trace_tail((trace + ".missing").c_str(), 5, static_cast<char*>(out), capacity, length);
         }},
    };
    constexpr unsigned char kUntouched = '#';
    // The buffer's units, as numbers.
    const auto unitsOf = [](const std::vector<unsigned char>& bytes, std::size_t unit) {
        std::vector<unsigned> out;
        // Two bytes are joined low byte first, the order in which the UTF-16 units lie in memory
        // here, so a unit can be compared with 0 and with the sentinel as one number.
        for (std::size_t i = 0; i + unit <= bytes.size(); i += unit)
            out.push_back(unit == 1 ? bytes[i] : bytes[i] | unsigned{bytes[i + 1]} << 8);
        return out;
    };
    const unsigned untouched = kUntouched;
    for (const auto& c : calls) {
        // The filler as a whole unit: '#' is 0x23, so a two-byte unit left alone reads as 0x2323.
        const unsigned sentinel = c.unit == 1 ? untouched : untouched | untouched << 8;
        std::vector<unsigned char> big(c.unit * 4096, kUntouched);
        int whole = -1;
        // The reference: a buffer with ample room gives the full text and its length, against
        // which the tighter buffers are measured.
        const VelStatus answer = c.copy(big.data(), 4096, &whole);
        ASSERT_TRUE(answer == VEL_TRUE) << c.name << ": " << vel_status_name(answer);
        // The sizes below come from this length. It has to exceed 2 so that half of it is at least
        // 1 and still smaller than the whole.
        ASSERT_GT(whole, 2) << c.name;
        const std::vector<unsigned> result = unitsOf(big, c.unit);
        EXPECT_EQ(0u, result[static_cast<std::size_t>(whole)]) << c.name;

        const struct {
            const char* name;
            int capacity;
        } buffers[] = {
            {"short", whole / 2},
            {"exact: the NUL takes the last unit", whole},
            {"room for the NUL", whole + 1},
            {"one unit: the NUL alone", 1},
            {"zero: nothing written", 0},
        };
        for (const auto& b : buffers) {
            // One more unit than the capacity that is passed on, kept as a sentinel. With capacity
            // 0 it is the only unit, which also gives data() something to point at.
            std::vector<unsigned char> bytes(c.unit * (static_cast<std::size_t>(b.capacity) + 1), kUntouched);
            int length = -1;
            EXPECT_EQ(answer, c.copy(bytes.data(), b.capacity, &length)) << c.name << ", " << b.name;
            EXPECT_EQ(whole, length) << c.name << ", " << b.name;
            const std::vector<unsigned> got = unitsOf(bytes, c.unit);
            // What fits besides the NUL. For a text of 12 units a capacity of 6 keeps 5, 12 keeps
            // 11, 13 keeps all 12, and 1 keeps none and holds the NUL alone.
            const std::size_t kept = b.capacity > 0 ? std::min(whole, b.capacity - 1) : 0;
            for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(result[i], got[i]) << c.name << ", " << b.name << " at " << i;
            if (b.capacity > 0) {
                EXPECT_EQ(0u, got[kept]) << c.name << ", " << b.name << ": the NUL";
            }
            EXPECT_EQ(sentinel, got.back()) << c.name << ", " << b.name << ": nothing past the capacity";
        }
        int length = -1;
        // A null buffer is accepted only together with capacity 0, the way to ask for the length.
        // The same null with capacity 8 is a bad argument below.
        EXPECT_EQ(answer, c.copy(nullptr, 0, &length)) << c.name << ": a null buffer without room";
        EXPECT_EQ(whole, length) << c.name;
        std::vector<unsigned char> bytes(c.unit * 8, kUntouched);
        EXPECT_EQ(VEL_BAD_ARGUMENT, c.copy(nullptr, 8, &length)) << c.name << ": a null buffer with room";
        EXPECT_EQ(VEL_BAD_ARGUMENT, c.copy(bytes.data(), 8, nullptr)) << c.name << ": a null length";
        EXPECT_EQ(VEL_BAD_ARGUMENT, c.copy(bytes.data(), -1, &length)) << c.name << ": a negative capacity";
        length = -1;
        const VelStatus failed = c.fail(bytes.data(), 8, &length);
        // Failures are the statuses below VEL_FALSE. The exact one differs between the calls, a
        // missing connection or a missing file, so only the side of the line is checked.
        EXPECT_TRUE(failed < VEL_FALSE) << c.name << ": " << vel_status_name(failed);
        EXPECT_EQ(0, length) << c.name << ": failed";
        // The buffer was filled with '#' before, so a 0 in front means that the failed call wrote
        // an empty text and left no old content to be taken for a result.
        EXPECT_EQ(0u, unitsOf(bytes, c.unit)[0]) << c.name << ": failed, the buffer holds \"\"";
    }
    std::remove(trace.c_str());
}

TEST(SnapshotOfATerminal, ReadsTextThenCursorAndTellsTheWholeLengthWhateverTheCapacity) {
    // The exact text of a 2 by 2 screen. Its size also sets the capacities: at exactly this size
    // the closing brace is lost to the NUL, and one more unit holds everything.
    const std::string whole = R"({"rows":["ab","cd"],"cursor":{"row":2,"col":1},"shape":{"rows":2,"cols":2}})";
    for (const int capacity : {0, 1, 10, static_cast<int>(whole.size()), static_cast<int>(whole.size()) + 1}) {
        FakeServer server({{20, textReply(u"ab\ncd")}, {4, hex("02000000 01000000")}});
        Terminal t = open(server);
        ASSERT_EQ(VEL_TRUE, vel_set_screen(t.get(), 2, 2));
        std::string out(static_cast<std::size_t>(capacity) + 1, '#');
        int length = -1;
        EXPECT_EQ(VEL_TRUE, vel_snapshot(t.get(), VEL_FORMAT_JSON, capacity ? out.data() : nullptr, capacity, &length))
            << capacity;
        EXPECT_EQ(static_cast<int>(whole.size()), length) << capacity;
        if (capacity > 0) {
            // Capacity 10, for example, keeps nine characters, {"rows":[ and a NUL after them.
            const std::size_t kept = std::min(whole.size(), static_cast<std::size_t>(capacity - 1));
            EXPECT_EQ(whole.substr(0, kept), std::string(out.c_str())) << capacity;  // NUL after what fits
        }
        EXPECT_EQ('#', out.back()) << "nothing written past the capacity " << capacity;
        t.reset();
        // A short buffer must not make the call read again: at each capacity the server sees the
        // screen once and then the cursor once.
        ASSERT_EQ(2u, server.requests().size()) << capacity;
        EXPECT_EQ(toHex(screenRequest(2, 2)), toHex(server.requests()[0]));
        EXPECT_EQ("01000000", toHex(server.requests()[1]));
    }
}

TEST(SnapshotOfATerminal, BadArgumentsSendNothingAndAFailedReadIsItsStatus) {
    FakeServer server({});
    Terminal t = open(server);
    char out[8];
    int length = 0;
    // 6 is a number that no format has. The cast gets it past the compiler, as a C caller could do
    // without one.
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_snapshot(t.get(), static_cast<VelFormat>(6), out, 8, &length));
    EXPECT_NE(std::string(vel_error(t.get())).find("format"), std::string::npos);
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_snapshot(t.get(), VEL_FORMAT_TEXT, nullptr, 8, &length));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_snapshot(t.get(), VEL_FORMAT_TEXT, out, 8, nullptr));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_snapshot(t.get(), VEL_FORMAT_TEXT, out, -1, &length));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_snapshot(nullptr, VEL_FORMAT_TEXT, out, 8, &length));
    EXPECT_EQ(0, server.accepts());

    Terminal gone(vel_open(nullptr, deadPort()));
    EXPECT_EQ(VEL_NO_CONNECTION, vel_snapshot(gone.get(), VEL_FORMAT_HTML, out, 8, &length));
    // A failed snapshot sets the length to 0, over whatever the refused calls before it had left
    // there.
    EXPECT_EQ(0, length);
}

// ---- Waits ----------------------------------------------------------------

// `count` getText steps whose reply is `before` until `afterMs` from now,
// then `after`.
// A screen that changes `afterMs` after the first look, so that the first
// look always sees `before`, however slowly the machine runs.
std::vector<Step> changingScreen(std::u16string before, std::u16string after, int afterMs, int count,
                                 std::size_t requestSize = 20) {
    // Shared by all the steps: each of them holds its own copy of the function, and a plain
    // variable would give each one a change time of its own. It stays empty until the first look
    // arrives.
    auto change = std::make_shared<std::optional<Clock::time_point>>();
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        // The fifth field makes the reply at the moment the request is served, in place of the
        // fixed bytes of the second. The closure owns copies of both texts, so it outlives this
        // call.
        steps.push_back({requestSize, {}, false, 0, [=] {
                             if (!*change) *change = Clock::now() + std::chrono::milliseconds(afterMs);
                             // With afterMs 0 the time of change is already reached at the first
                             // look, so that look gets `after`.
                             return textReply(Clock::now() < **change ? before : after);
                         }});
    }
    return steps;
}

TEST(WaitText, SucceedsOnceTheTextComesOrGoes) {
    const velchar_t ready[] = {u'R', u'E', u'A', u'D', u'Y', 0};
    for (int untilGone : {0, 1}) {
        const std::u16string with = u"...READY...", without = u"...........";
        // Taken before the server exists and so before the first look, which starts the 200 ms.
        // The time measured below can therefore only be longer than the change took.
        const Clock::time_point start = Clock::now();  // the change comes 200 ms after the first look
        FakeServer server(untilGone ? changingScreen(with, without, 200, 400)
                                    : changingScreen(without, with, 200, 400));
        Terminal t = open(server);
        EXPECT_EQ(VEL_TRUE, vel_wait_text(t.get(), ready, nullptr, 5000, untilGone)) << untilGone;
        EXPECT_GE(millisSince(start), 200) << untilGone;  // not before the change
        EXPECT_STREQ("", vel_error(t.get()));
        // One look that still saw the old screen and one that saw the new one are the least a
        // correct wait can make.
        EXPECT_GE(server.requests().size(), 2u);
    }
}

TEST(WaitText, TimesOutWithinItsBound) {
    const velchar_t never[] = {u'Q', 0};
    for (const int timeout : {0, 300}) {
        // Both texts are the same, so the screen never changes and the wait can only run out.
        FakeServer server(changingScreen(u"....", u"....", 0, 400));
        Terminal t = open(server);
        ASSERT_EQ(VEL_TRUE, vel_set_poll_interval(t.get(), 50));
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(VEL_TIMED_OUT, vel_wait_text(t.get(), never, nullptr, timeout, 0)) << timeout;
        const long long took = millisSince(start);
        // Running out early would be wrong as well: the full time must have passed before
        // VEL_TIMED_OUT is returned.
        EXPECT_GE(took, timeout);
        // One interval and one round trip at most; the slack is for a loaded machine.
        EXPECT_LT(took, timeout + 50 + 1000);
        EXPECT_NE(std::string(), vel_error(t.get()));
        const std::size_t looks = server.requests().size();
        // A time-out of 0 still looks once, which makes it a plain check of the present screen.
        if (timeout == 0) {
            EXPECT_EQ(1u, looks);
        } else {
            // At once, then close together (a quarter longer each time from
            // 0.25 ms: 24 looks before a pause reaches 50 ms, within 210 ms),
            // then every 50 ms and no faster; how many fit depends on how fast
            // the machine answers, so only the most is certain.
            EXPECT_GE(looks, 1u);
            // For 300 ms this allows 24 + 6 + 2 = 32 looks: the short pauses at the start, one
            // look per 50 ms, and two for the edges.
            EXPECT_LE(looks, 24u + 300u / 50u + 2u);
        }
    }
}

// The pauses between looks: from 0.25 ms, a quarter longer each time, then
// the poll interval for as long as a wait lasts (never shorter, never
// wrapping around however many looks came before).
TEST(WaitText, PausesGrowToThePollIntervalAndStayThere) {
    // The interval is given in milliseconds and the pauses come in microseconds, so 20 appears
    // below as 20000.
    client::PollSchedule schedule(20);
    EXPECT_EQ(250, schedule.next().count());
    std::chrono::microseconds last{250};
    // Growing by a quarter, 250 reaches 20000 after about twenty pauses. The many rounds after
    // that are there to show that the value stays put and does not overflow or start again.
    for (int look = 1; look < 100000; ++look) {
        const std::chrono::microseconds gap = schedule.next();
        ASSERT_GE(gap, last) << look;
        ASSERT_LE(gap.count(), 20000) << look;
        last = gap;
    }
    EXPECT_EQ(20000, last.count());
}

TEST(WaitText, LooksOnlyWithinTheArea) {
    const velchar_t ab[] = {u'a', u'b', 0};
    FakeServer server({{20, textReply(u"xx\nxx")}, {20, textReply(u"ab\nxx")}});
    Terminal t = open(server);
    ASSERT_EQ(VEL_TRUE, vel_set_screen(t.get(), 10, 40));
    // Rows 3 to 4 and columns 5 to 6, a 2 by 2 piece. The request must carry these numbers as they
    // are, and the replies hold only the text of that piece.
    const VelArea area{3, 5, 4, 6};
    EXPECT_EQ(VEL_TIMED_OUT, vel_wait_text(t.get(), ab, &area, 0, 0));
    // Each wait of 0 ms uses up one step, so the first sees the area without the text and the
    // second with it.
    EXPECT_EQ(VEL_TRUE, vel_wait_text(t.get(), ab, &area, 0, 0));
    ASSERT_EQ(2u, server.requests().size());
    EXPECT_EQ("00000000 03000000 05000000 04000000 06000000", toHex(server.requests()[0]));
}

TEST(WaitText, AFailedLookEndsTheWait) {
    const velchar_t q[] = {u'Q', 0};
    // The first look is answered, the second finds the connection closed. The third step must stay
    // unused: a wait that connected again and went on would send a third request.
    FakeServer server({{20, textReply(u"...")}, {20, Bytes{}, true}, {4, hex("01")}});
    Terminal t = open(server);
    EXPECT_EQ(VEL_BROKEN, vel_wait_text(t.get(), q, nullptr, 5000, 0));
    EXPECT_EQ(2u, server.requests().size());
}

// With host waits a text wait asks the host's checkTextEx, which waits by
// itself: no screen is read; a "no" that came at once is asked again after a
// pause; the last check is cut to the time left by a setTimeOut, and the
// host's time-out set back after it.
TEST(WaitText, OnTheHostAsksItsCheckAndCutsTheLastToTheTimeLeft) {
    const velchar_t ready[] = {u'R', u'E', u'A', u'D', u'Y', 0};
    const std::string check = "06000000 01000000 01000000 18000000 50000000 0A000000 5200450041004400 5900";
    {
        // The requests are 34 bytes: command, four numbers and length make 24, and READY adds 10.
        // The first "no" comes at once, well before a host that really waited would answer, so it
        // does not end the wait.
        FakeServer server({{34, hex("00")}, {34, hex("01"), false, 50}});
        Terminal t = open(server);
        ASSERT_EQ(VEL_TRUE, vel_set_host_waits(t.get(), 2000));
        // The 5000 ms allowed are more than the 2000 ms the host waits by itself, so the host's
        // time-out need not be touched, and the two checks are the only requests.
        EXPECT_EQ(VEL_TRUE, vel_wait_text(t.get(), ready, nullptr, 5000, 0));
        ASSERT_EQ(2u, server.requests().size());
        // Passing the expected text through hex() and toHex() gives it the same grouping in fours
        // as the recorded bytes, whatever blanks were used in writing it.
        EXPECT_EQ(toHex(hex(check)), toHex(server.requests()[0]));
        EXPECT_EQ(toHex(hex(check)), toHex(server.requests()[1]));
    }
    {
        // Here 300 ms are left and the host would wait 2000, so three requests are due: a
        // setTimeOut with the shorter time, the check, and a setTimeOut that puts 2000 back.
        FakeServer server({{8, hex("01")}, {34, hex("00"), false, 300}, {8, hex("01")}});
        Terminal t = open(server);
        ASSERT_EQ(VEL_TRUE, vel_set_host_waits(t.get(), 2000));
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(VEL_TIMED_OUT, vel_wait_text(t.get(), ready, nullptr, 300, 0));
        EXPECT_GE(millisSince(start), 300);
        EXPECT_NE(std::string::npos, std::string(vel_error(t.get())).find("did not appear"));
        const auto requests = server.requests();
        ASSERT_EQ(3u, requests.size());
        const std::string cut = toHex(requests[0]);
        // Only the command is compared, because the value depends on how much of the 300 ms had
        // gone when it was sent.
        EXPECT_EQ(0u, cut.find("08000000")) << cut;  // a setTimeOut of at most 300 ms
        EXPECT_EQ(toHex(hex(check)), toHex(requests[1]));
        // D0070000 is 2000, the value given to vel_set_host_waits. Without this last request the
        // host would keep the shortened time-out for later calls.
        EXPECT_EQ(toHex(hex("08000000 D0070000")), toHex(requests[2]));
    }
    FakeServer none({});
    Terminal t = open(none);
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_set_host_waits(t.get(), -1));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_set_host_waits(t.get(), 60001));
    EXPECT_EQ(0, none.accepts());
}

TEST(WaitInput, SucceedsOnceTheHostTakesInput) {
    // The host takes input 200 ms after the first question.
    auto change = std::make_shared<std::optional<Clock::time_point>>();
    std::vector<Step> steps;
    for (int i = 0; i < 400; ++i)
        steps.push_back({4, {}, false, 0, [=] {
                             // The clock starts with the first question, as in changingScreen, so
                             // that question is answered "no" however late it comes.
                             if (!*change) *change = Clock::now() + std::chrono::milliseconds(200);
                             return Clock::now() < **change ? hex("00") : hex("01");
                         }});
    FakeServer server(steps);
    Terminal t = open(server);
    EXPECT_EQ(VEL_TRUE, vel_wait_input(t.get(), 5000));
    EXPECT_GE(server.requests().size(), 2u);
    EXPECT_EQ("03000000", toHex(server.requests().back()));
}

// ---- Statuses: no reply, a wait that ran out, no memory --------------------

TEST(Statuses, NoReplyClosesTheConnectionAndAWaitThatRunsOutKeepsIt) {
    const velchar_t q[] = {u'Q', 0};
    const struct {
        const char* name;
        std::vector<Step> steps;  // the first answers the call; then a canInput
        std::function<VelStatus(VelTerminal*)> call;
        VelStatus status;
        // Looked for directly behind the address in the error line, as the words in front of it
        // differ from case to case.
        std::string error;  // after the address
        // Shows what happened to the connection: 2 when the late reply forced it to be closed, 1
        // when the wait merely ran out and the connection could be kept.
        int accepts;        // once the canInput after it was answered
    } cases[] = {
        {"a reply too late", {{4, hex("01"), false, 300}, {4, hex("01")}},
         [](VelTerminal* t) { return vel_can_input(t); }, VEL_NO_REPLY,
         " within 50 ms (is another client connected?)", 2},
        {"a look of a wait too late", {{20, textReply(u"."), false, 300}, {4, hex("01")}},
         [&](VelTerminal* t) { return vel_wait_text(t, q, nullptr, 1000, 0); }, VEL_NO_REPLY,
         " within 50 ms (is another client connected?)", 2},
        {"a wait that runs out", {{20, textReply(u".")}, {4, hex("01")}},
         [&](VelTerminal* t) { return vel_wait_text(t, q, nullptr, 0, 0); }, VEL_TIMED_OUT,
         " within 0 ms", 1},
    };
    for (const auto& c : cases) {
        FakeServer server(c.steps);
        Terminal t = open(server);
        ASSERT_EQ(VEL_TRUE, vel_set_timeouts(t.get(), 0, 50));
        EXPECT_EQ(c.status, c.call(t.get())) << c.name;
        const std::string error = vel_error(t.get());
        EXPECT_NE(std::string::npos, error.find(peer(server.port()) + c.error)) << c.name << ": " << error;
        // Without a bound from here on, so that the canInput may wait for a server still held up
        // by its 300 ms delay.
        ASSERT_EQ(VEL_TRUE, vel_set_timeouts(t.get(), 0, 0));
        EXPECT_EQ(VEL_TRUE, vel_can_input(t.get())) << c.name;
        EXPECT_EQ(c.accepts, server.accepts()) << c.name;
    }
    EXPECT_STREQ("VEL_NO_REPLY", vel_status_name(VEL_NO_REPLY));
    EXPECT_STREQ("VEL_NO_MEMORY", vel_status_name(VEL_NO_MEMORY));
}

TEST(Statuses, ANewTerminalBoundsEachReplyByTheDefault) {
    // What vel_set_timeouts(t, 0, 0) undoes: without it a host that never
    // answers is VEL_NO_REPLY after VEL_DEFAULT_REPLY_MS; here only the
    // setting is looked at, through a reply that comes in time.
    FakeServer server({{4, hex("01"), false, 100}});
    Terminal t = open(server);
    EXPECT_EQ(VEL_TRUE, vel_can_input(t.get()));
    EXPECT_GT(VEL_DEFAULT_REPLY_MS, 60000);
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// A text longer than memory allows: VEL_NO_MEMORY, and the reply's rest is
// never read (the connection is closed). Under an address-space bound, so
// that the allocation fails for sure.
TEST(Statuses, ATextBeyondMemoryIsNoMemory) {
    Bytes reply(4);
    // 0x7FFFFFFE bytes are 2147483646, which makes 1073741823 units, the number the error line has
    // to name. Only 32 bytes of them are really sent.
    wire::putInt(reply.data(), 0x7FFFFFFE);  // a text of 1 G units announced
    FakeServer server({{20, reply + textBytes(16)}, {4, hex("01")}});
    Terminal t = open(server);
    rlimit old{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_AS, &old));
    rlimit bound = old;
    // Only the soft limit is lowered, and it is kept within the hard one, so the process may raise
    // it again without special rights.
    bound.rlim_cur = std::min<rlim_t>(old.rlim_max, rlim_t{1} << 30);  // far less than the 2 GB announced
    ASSERT_EQ(0, ::setrlimit(RLIMIT_AS, &bound));
    const velchar_t* text = nullptr;
    int length = -1;
    // The single call made under the bound. The old limit is put back before anything is checked,
    // since the checks and their messages need memory themselves.
    const VelStatus status = vel_read_text(t.get(), 1, 1, 1, 1, &text, &length);
    ::setrlimit(RLIMIT_AS, &old);
    EXPECT_EQ(VEL_NO_MEMORY, status);
    EXPECT_TRUE(text && text[0] == 0 && length == 0);
    EXPECT_NE(std::string::npos, std::string(vel_error(t.get())).find("no memory for a text of 1073741823 units"));
    EXPECT_EQ(VEL_TRUE, vel_can_input(t.get()));  // on a new connection: the rest was never read
    // The second accept shows that the connection with the unread text was given up; otherwise its
    // letters would have been taken for the answer to canInput.
    EXPECT_EQ(2, server.accepts());
}
#endif

// ---- Where: vel_peer ------------------------------------------------------

TEST(Peer, TheAddressAndPortOfTheLastConnectTried) {
    FakeServer server({{4, hex("01")}});
    Terminal t = open(server);
    // Before the first command no connect has been tried, so there is no address to tell.
    EXPECT_STREQ("", vel_peer(t.get()));
    EXPECT_EQ(VEL_TRUE, vel_can_input(t.get()));
    EXPECT_EQ(peer(server.port()), vel_peer(t.get()));
    const int port = deadPort();
    Terminal gone(vel_open(nullptr, port));
    EXPECT_EQ(VEL_NO_CONNECTION, vel_can_input(gone.get()));
    // The address is set by the attempt and not by its success, so it is there for a refused
    // connect too.
    EXPECT_EQ(peer(port), vel_peer(gone.get()));
    EXPECT_STREQ("", vel_peer(nullptr));
}

// ---- Owned results: one request each, whole --------------------------------

TEST(OwnedResults, TheWholeTextFromOneRequestUntilTheNextCall) {
    // An empty text, a short one, a full screen of 24 times 80 = 1920 units, and one far larger
    // than a screen.
    for (const std::size_t units : {std::size_t{0}, std::size_t{3}, std::size_t{1920}, std::size_t{70000}}) {
        Bytes reply(4);
        wire::putInt(reply.data(), static_cast<std::int32_t>(units * 2));
        FakeServer server({{20, reply + textBytes(units)}, {20, textReply(u"ZY")}});
        Terminal t = open(server);
        const velchar_t* text = nullptr;
        int length = -1;
        ASSERT_EQ(VEL_TRUE, vel_read_text(t.get(), 1, 2, 3, 4, &text, &length)) << units;
        ASSERT_EQ(static_cast<int>(units), length);
        // Unlike vel_get_text, which leaves out the NUL when the buffer is full, the owned text
        // has one behind its last unit at any length, the empty text included.
        EXPECT_EQ(u'\0', text[units]) << units;
        if (units > 0) {
            EXPECT_EQ(velchar_t(u'A' + (units - 1) % 26), text[units - 1]) << units;
        }
        // The same variables are used again because the second call replaces the result: the
        // pointer from the first read must not be used after it.
        ASSERT_EQ(VEL_TRUE, vel_read_text(t.get(), 1, 2, 3, 4, &text, &length));
        EXPECT_EQ(std::u16string(u"ZY"), std::u16string(text, text + length));
        t.reset();
        ASSERT_EQ(2u, server.requests().size()) << units;  // one each, never asked again
        EXPECT_EQ("00000000 01000000 02000000 03000000 04000000", toHex(server.requests()[0]));
    }
}

TEST(OwnedResults, TheWholeSnapshotFromOneScreenRead) {
    std::u16string screen;
    // Row r is 200 times one letter, so a row can be found whole in the output. The letter x
    // looked for below is number 23 of the pattern, which rows 23 and 49, counted from 0, are made
    // of.
    for (int r = 0; r < 50; ++r) screen += std::u16string(200, static_cast<char16_t>(u'a' + r % 26)) + u"\n";
    FakeServer server({{20, textReply(screen)}, {4, hex("02000000 03000000")}});
    Terminal t = open(server);
    ASSERT_EQ(VEL_TRUE, vel_set_screen(t.get(), 50, 200));
    const char* text = nullptr;
    int length = -1;
    ASSERT_EQ(VEL_TRUE, vel_read_snapshot(t.get(), VEL_FORMAT_HTML, &text, &length));
    EXPECT_GT(length, 10000);  // far beyond any first guess of a buffer
    // The length and the NUL must agree, so the text has no NUL inside and is terminated exactly
    // at its end.
    EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(text));
    EXPECT_NE(std::string::npos, std::string(text).find(std::string(200, 'x')));
    t.reset();
    EXPECT_EQ(2u, server.requests().size());
}

TEST(OwnedResults, FailuresAndBadArgumentsGiveTheEmptyResult) {
    Terminal gone(vel_open(nullptr, deadPort()));
    const velchar_t* text = nullptr;
    const char* bytes = nullptr;
    int length = -1;
    EXPECT_EQ(VEL_NO_CONNECTION, vel_read_text(gone.get(), 1, 1, 1, 1, &text, &length));
    // Even after a failure the pointer leads to an empty text and is not null, so a caller who
    // ignores the status can still read it.
    EXPECT_TRUE(text && text[0] == 0 && length == 0);
    length = -1;
    EXPECT_EQ(VEL_NO_CONNECTION, vel_read_snapshot(gone.get(), VEL_FORMAT_TEXT, &bytes, &length));
    EXPECT_TRUE(bytes && bytes[0] == 0 && length == 0);
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_read_text(gone.get(), 1, 1, 1, 1, nullptr, &length));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_read_text(gone.get(), 1, 1, 1, 1, &text, nullptr));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_read_text(nullptr, 1, 1, 1, 1, &text, &length));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_read_snapshot(gone.get(), static_cast<VelFormat>(6), &bytes, &length));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_read_snapshot(gone.get(), VEL_FORMAT_TEXT, nullptr, &length));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_read_snapshot(nullptr, VEL_FORMAT_TEXT, &bytes, &length));
}

// ---- The other waits -------------------------------------------------------

// The cursor moves on with the screen unchanged (a tab between fields): the
// wait asks for the cursor itself, and a time-out says where it stood.
TEST(WaitCursor, SeesACursorThatMovesWithoutTheScreen) {
    // Builds a cursor reply with one byte per number and zeros above it, which is enough for
    // positions from 0 to 255.
    const auto cursorAt = [](int row, int col) {
        const std::uint8_t r = static_cast<std::uint8_t>(row), c = static_cast<std::uint8_t>(col);
        return Bytes{r, 0, 0, 0, c, 0, 0, 0};
    };
    // The cursor stands still for two looks and arrives with the third. No screen text is
    // scripted, so a wait that read the screen as well would not get through these steps.
    FakeServer server({{4, cursorAt(5, 28)}, {4, cursorAt(5, 28)}, {4, cursorAt(6, 53)}});
    Terminal t = open(server);
    EXPECT_EQ(VEL_TRUE, vel_wait_cursor(t.get(), 6, 53, 5000)) << vel_error(t.get());

    FakeServer still({{4, cursorAt(5, 28)}, {4, cursorAt(5, 28)}, {4, cursorAt(5, 28)}, {4, cursorAt(5, 28)}});
    Terminal u = open(still);
    ASSERT_EQ(VEL_TIMED_OUT, vel_wait_cursor(u.get(), 6, 53, 0));
    EXPECT_EQ("the cursor did not come to 6, 53 on " + peer(still.port()) + " within 0 ms (it stood at 5, 28)",
              std::string(vel_error(u.get())));
}

TEST(WaitAny, TellsWhichTextCameFirstInTheListsOrder) {
    const velchar_t menu[] = {u'M', u'e', u'n', u'u', 0}, bad[] = {u'B', u'a', u'd', 0}, x[] = {u'X', 0};
    // The index the wait reports is the place in this list: 0 for X, 1 for Bad, 2 for Menu.
    const velchar_t* const texts[] = {x, bad, menu};
    const Clock::time_point start = Clock::now();
    FakeServer server(changingScreen(u"....", u"Menu Bad", 200, 400));
    Terminal t = open(server);
    int which = -5;
    EXPECT_EQ(VEL_TRUE, vel_wait_any(t.get(), texts, 3, nullptr, 5000, &which));
    // "Menu Bad" brings two of the texts in one look. Menu stands further to the left, but Bad
    // comes earlier in the list, so the answer is 1.
    EXPECT_EQ(1, which);
    EXPECT_GE(millisSince(start), 200);

    FakeServer none(changingScreen(u"....", u"....", 0, 400));
    Terminal u = open(none);
    // Only the first two texts are passed, and so the error line names X and Bad and not Menu. The
    // index is set to -1, over the 1 of the wait before.
    EXPECT_EQ(VEL_TIMED_OUT, vel_wait_any(u.get(), texts, 2, nullptr, 100, &which));
    EXPECT_EQ(-1, which);
    EXPECT_EQ("none of \"X\", \"Bad\" appeared on " + peer(none.port()) + " within 100 ms",
              std::string(vel_error(u.get())));
}

// A screen that differs at every look until `afterMs` after the first,
// then stays `after`; each screen with the cursor.
std::vector<Step> screenSettlingAfter(std::u16string after, int afterMs, int count) {
    auto change = std::make_shared<std::optional<Clock::time_point>>();
    // Counts the looks of all steps together. Its value is the text of the unsettled screen, which
    // is therefore new each time: "1", "2", "3" and so on.
    auto looks = std::make_shared<int>(0);
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        steps.push_back({20, {}, false, 0, [=] {
                             if (!*change) *change = Clock::now() + std::chrono::milliseconds(afterMs);
                             const std::string n = std::to_string(++*looks);
                             return textReply(Clock::now() < **change ? std::u16string(n.begin(), n.end()) : after);
                         }});
        // The cursor is asked for after each screen, so the steps alternate. It stays at 1, 1 and
        // leaves the screen text as the only thing that moves.
        steps.push_back({4, hex("01000000 01000000")});
    }
    return steps;
}

TEST(WaitSettled, OnceScreenAndCursorStayTheSameForTheQuietTime) {
    const Clock::time_point start = Clock::now();
    FakeServer server(screenSettlingAfter(u"done", 150, 400));
    Terminal t = open(server);
    EXPECT_EQ(VEL_TRUE, vel_wait_settled(t.get(), 100, 5000));
    // The screen is last seen to change no earlier than 150 ms after the first look, and the 100
    // ms of quiet count from there, which makes 250.
    EXPECT_GE(millisSince(start), 250);  // the change, then 100 ms of quiet
    t.reset();
    const auto seen = server.requests();
    EXPECT_EQ("01000000", toHex(seen.at(1)));  // the cursor after each screen

    FakeServer moving(screenSettlingAfter(u"b", 0, 400));  // "b" at once: settles in 0 ms
    Terminal u = open(moving);
    // A quiet time of 0 asks for no second look to compare with, so it succeeds even with a
    // time-out of 0.
    EXPECT_EQ(VEL_TRUE, vel_wait_settled(u.get(), 0, 0));
    // 500 ms of quiet cannot fit into 100 ms, so the wait must run out although the screen stands
    // still.
    EXPECT_EQ(VEL_TIMED_OUT, vel_wait_settled(u.get(), 500, 100));
    EXPECT_EQ("the screen of " + peer(moving.port()) + " did not stay the same for 500 ms within 100 ms",
              std::string(vel_error(u.get())));
}

TEST(WaitChange, ComparesWithTheLastScreenReadSoTheOldScreenNeverCounts) {
    const velchar_t enter[] = {u'[', u'e', u'n', u't', u'e', u'r', u']', 0};
    // Read, act, then wait: the screen changes 100 ms after the keys.
    std::vector<Step> steps = {{20, textReply(u"old")}, {8 + 14, hex("01")}};
    // The changing steps go behind the read and the keys; their 100 ms begin with the first look
    // of the wait and not when the list is built.
    for (const Step& s : changingScreen(u"old", u"new", 100, 400)) steps.push_back(s);
    FakeServer server(steps);
    Terminal t = open(server);
    const velchar_t* text = nullptr;
    int length = 0;
    // Reads the full 24 by 80 screen, which makes "old" the screen that the wait compares with.
    // The first look of the wait sees "old" again and must not end it.
    ASSERT_EQ(VEL_TRUE, vel_read_text(t.get(), 1, 1, 24, 80, &text, &length));
    ASSERT_EQ(VEL_TRUE, vel_press_keys(t.get(), enter));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(VEL_TRUE, vel_wait_change(t.get(), 5000));
    EXPECT_GE(millisSince(start), 100);
    // A successful wait moves the comparison on to the screen it ended with, so a second wait
    // finds nothing new and runs out.
    EXPECT_EQ(VEL_TIMED_OUT, vel_wait_change(t.get(), 50));  // "new" is now the last screen read
    EXPECT_EQ("the screen of " + peer(server.port()) + " did not change within 50 ms",
              std::string(vel_error(t.get())));
}

// With a trace on, the screen read after the keys is for the trace alone:
// a host that answered at once is still a change for the wait after them.
TEST(WaitChange, TheTracesReadAfterAnActionIsNotTheScreenItComparesWith) {
    const velchar_t enter[] = {u'[', u'e', u'n', u't', u'e', u'r', u']', 0};
    // The order of the steps is the point: after the keys the trace takes a screen and a cursor,
    // and both it and the first look of the wait see "new". If the trace's read had replaced "old"
    // as the screen to compare with, the wait would see no change.
    FakeServer server({{20, textReply(u"old")},
                       {8 + 14, hex("01")},
                       {20, textReply(u"new")},  // the trace's read after the keys
                       {4, hex("01000000 01000000")},
                       {20, textReply(u"new")}});
    Terminal t = open(server);
    const std::string trace = std::string(::testing::TempDir()) + "wait_change_traced.jsonl";
    std::remove(trace.c_str());
    ASSERT_EQ(VEL_TRUE, vel_set_trace(t.get(), trace.c_str()));
    const velchar_t* text = nullptr;
    int length = 0;
    ASSERT_EQ(VEL_TRUE, vel_read_text(t.get(), 1, 1, 24, 80, &text, &length));
    ASSERT_EQ(VEL_TRUE, vel_press_keys(t.get(), enter));
    EXPECT_EQ(VEL_TRUE, vel_wait_change(t.get(), 2000));
    // Ends the trace before its file is removed.
    vel_set_trace(t.get(), nullptr);
    std::remove(trace.c_str());
}

// The screen as a VelScreenTest sees it, and a test that matches late.
struct Seen {
    std::u16string screen;
    int rows = 0, cols = 0, calls = 0;
};

// A test callback in the C style: the context has to point to a Seen. The screen comes as rows
// times cols units without separators, and it is copied, because the pointer is only used during
// the call. It says yes from the third call on.
int lateTest(const velchar_t* screen, int rows, int cols, void* context) {
    auto& seen = *static_cast<Seen*>(context);
    seen.screen.assign(screen, screen + static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    seen.rows = rows;
    seen.cols = cols;
    return ++seen.calls >= 3;
}

TEST(WaitUntil, GivesTheAreaPaddedRowByRowUntilTheTestSaysYes) {
    FakeServer server(changingScreen(u"ab\nc", u"ab\nc", 0, 400));
    Terminal t = open(server);
    ASSERT_EQ(VEL_TRUE, vel_set_screen(t.get(), 3, 4));
    Seen seen;
    EXPECT_EQ(VEL_TRUE, vel_wait_until(t.get(), lateTest, &seen, nullptr, 5000));
    EXPECT_EQ(3, seen.calls);
    // Three rows of four, each filled up with blanks: "ab  ", "c   " and an empty row of four, 12
    // units in all.
    EXPECT_EQ(std::u16string(u"ab  c       "), seen.screen);
    EXPECT_EQ(3, seen.rows);
    EXPECT_EQ(4, seen.cols);
    const VelArea area{2, 2, 3, 3};
    // The counter has to start again, or lateTest would say yes at the first look.
    seen = Seen{};
    EXPECT_EQ(VEL_TRUE, vel_wait_until(t.get(), lateTest, &seen, &area, 5000));
    // The area is 2 by 2, while the server sends the same "ab" and "c" whatever is asked. The text
    // is laid out from the area's own first row and column, as "ab" and "c ".
    EXPECT_EQ(std::u16string(u"abc "), seen.screen);  // the host's text for the area, cut to it
    EXPECT_EQ(2, seen.cols);
    seen = Seen{};
    // With a time-out of 0 the test is asked once, and its first answer is no.
    EXPECT_EQ(VEL_TIMED_OUT, vel_wait_until(t.get(), lateTest, &seen, &area, 0));
    EXPECT_EQ("the screen in (2, 2, 3, 3) on " + peer(server.port()) + " did not pass the test within 0 ms",
              std::string(vel_error(t.get())));
}

TEST(Waits, BadArgumentsSendNothing) {
    FakeServer server({});
    Terminal t = open(server);
    int which = 0;
    // The empty text is second, so a count of 1 makes a valid list and a count of 2 brings it in.
    // The list with the null pointer works the same way.
    const velchar_t* const texts[] = {kAb, kEmpty};
    const velchar_t* const nulls[] = {kAb, nullptr};
    const VelArea outside{1, 1, 25, 80};
    // As in BadArgumentsSendNothing, the calls run while the list is built. lateTest gets a null
    // context here, which it would dereference, so a bad argument must be found before the test is
    // called.
    const struct {
        const char* name;
        VelStatus status;
    } cases[] = {
        {"any: null terminal", vel_wait_any(nullptr, texts, 1, nullptr, 0, &which)},
        {"any: no texts", vel_wait_any(t.get(), texts, 0, nullptr, 0, &which)},
        {"any: null list", vel_wait_any(t.get(), nullptr, 1, nullptr, 0, &which)},
        {"any: null index", vel_wait_any(t.get(), texts, 1, nullptr, 0, nullptr)},
        {"any: an empty text", vel_wait_any(t.get(), texts, 2, nullptr, 0, &which)},
        {"any: a null text", vel_wait_any(t.get(), nulls, 2, nullptr, 0, &which)},
        {"any: area beyond", vel_wait_any(t.get(), texts, 1, &outside, 0, &which)},
        {"any: negative time-out", vel_wait_any(t.get(), texts, 1, nullptr, -1, &which)},
        {"settled: null terminal", vel_wait_settled(nullptr, 0, 0)},
        {"settled: negative quiet", vel_wait_settled(t.get(), -1, 0)},
        {"settled: quiet above a minute", vel_wait_settled(t.get(), 60001, 0)},
        {"settled: negative time-out", vel_wait_settled(t.get(), 0, -1)},
        {"change: null terminal", vel_wait_change(nullptr, 0)},
        {"change: negative time-out", vel_wait_change(t.get(), -1)},
        {"until: null terminal", vel_wait_until(nullptr, lateTest, nullptr, nullptr, 0)},
        {"until: null test", vel_wait_until(t.get(), nullptr, nullptr, nullptr, 0)},
        {"until: area beyond", vel_wait_until(t.get(), lateTest, nullptr, &outside, 0)},
        {"until: negative time-out", vel_wait_until(t.get(), lateTest, nullptr, nullptr, -1)},
        {"cursor: null terminal", vel_wait_cursor(nullptr, 1, 1, 0)},
        {"cursor: negative time-out", vel_wait_cursor(t.get(), 1, 1, -1)},
    };
    for (const auto& c : cases) EXPECT_EQ(VEL_BAD_ARGUMENT, c.status) << c.name;
    EXPECT_EQ(0, server.accepts());
}

// ---- A server out of step: bytes that no request asked for -----------------

TEST(OutOfStep, BytesThereBeforeARequestMakeAFreshConnection) {
    const auto canInput = [](VelTerminal* t) { return vel_can_input(t); };
    const struct {
        const char* name;
        std::vector<Step> steps;  // then a canInput that answers "no" on a fresh connection
        std::function<VelStatus(VelTerminal*)> first;
        VelStatus firstStatus;
        // The bytes left over once the first call has its answer: of 01 0101 one byte is the
        // result and two are too many. The error line must give this number.
        int surplus;
    } cases[] = {
        {"surplus after a result byte", {{4, hex("01 0101")}}, canInput, VEL_TRUE, 2},
        {"surplus after a cursor", {{4, hex("01000000 02000000 4100")}},
         [](VelTerminal* t) { int r, c; return vel_get_cursor(t, &r, &c); }, VEL_TRUE, 2},
        {"surplus after a text", {{20, textReply(u"A") + hex("0101")}},
         [](VelTerminal* t) { const velchar_t* x; int n; return vel_read_text(t, 1, 1, 1, 1, &x, &n); },
         VEL_TRUE, 2},
        {"stray bytes between requests", {{4, hex("01")}, {0, hex("010101"), false, 20}}, canInput, VEL_TRUE, 3},
    };
    for (const auto& c : cases) {
        std::vector<Step> steps = c.steps;
        // The last step has to be reached on a new connection. Its answer is "no" while the strays
        // are mostly 01, so a stray byte read as the answer would turn up as VEL_TRUE.
        steps.push_back({4, hex("00")});
        FakeServer server(steps);
        Terminal t = open(server);
        EXPECT_EQ(c.firstStatus, c.first(t.get())) << c.name;
        // The strays have to be in the terminal's receive buffer before the next request, since
        // that is the moment at which they are noticed. The slowest of them is sent after 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the strays are there by now
        EXPECT_EQ(VEL_FALSE, vel_can_input(t.get())) << c.name;  // the right answer, not a stray "yes"
        // The call succeeded and still leaves an error line: the caller gets a valid answer and
        // can also learn that the connection had to be replaced.
        EXPECT_EQ("the connection to " + peer(server.port()) + " was out of step (" + std::to_string(c.surplus) +
                      " bytes came that no request asked for): closed and connected afresh",
                  std::string(vel_error(t.get())))
            << c.name;
        EXPECT_EQ(2, server.accepts()) << c.name;
    }
}

// A byte the server sends as it accepts, before the first request, may be
// taken for the first answer (it cannot be told from one that comes fast);
// the reply behind it is then out of step, and the next call starts afresh.
TEST(OutOfStep, AByteBeforeTheFirstRequestIsCaughtByTheNextCallAtTheLatest) {
    // The first step waits for no request and sends at once. The second answers the real request
    // after 50 ms, by which time the early byte may already have been taken for the answer.
    FakeServer server({{0, hex("01")}, {4, hex("00"), false, 50}, {4, hex("00")}});
    Terminal t = open(server);
    const VelStatus first = vel_can_input(t.get());
    // Both answers are allowed, as it depends on timing whether the early byte is there before the
    // request goes out.
    EXPECT_TRUE(first == VEL_TRUE || first == VEL_FALSE);
    // Longer than the 50 ms of the delayed reply, so that what is left over has arrived when the
    // next call looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(VEL_FALSE, vel_can_input(t.get()));
    EXPECT_NE(std::string::npos, std::string(vel_error(t.get())).find("out of step"));
    EXPECT_EQ(2, server.accepts());
}

// ---- Threads --------------------------------------------------------------

// Each thread its own terminal and its own server: nothing shared, so
// nothing mixes (the sanitizer build runs this too).
TEST(Threads, EachWithItsOwnTerminalAndServer) {
    constexpr int kThreads = 6, kCalls = 200;
    std::vector<std::unique_ptr<FakeServer>> servers;
    for (int i = 0; i < kThreads; ++i) {
        std::vector<Step> steps;
        // Server i sends i + 1 times its own letter, "ccc" for number 2, so a text from another
        // server differs in both letter and length.
        const std::u16string mine(static_cast<std::size_t>(i) + 1, static_cast<char16_t>(u'a' + i));
        for (int k = 0; k < kCalls; ++k) {
            // Texts and yes-or-no answers alternate, and the answers depend on whether the
            // thread's number is odd, so a mix-up would show in either kind of call.
            steps.push_back(k % 2 ? Step{4, hex(i % 2 ? "01" : "00")} : Step{20, textReply(mine)});
        }
        servers.push_back(std::make_unique<FakeServer>(steps));
    }
    // One counter per thread: each writes only its own element, and the main thread reads them
    // after the joins, so no lock is needed.
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing i while the thread
        // runs. The rest is captured by reference and lives until after the joins.
        threads.emplace_back([&, i] {
            Terminal t(vel_open(nullptr, servers[static_cast<std::size_t>(i)]->port()));
            const std::u16string mine(static_cast<std::size_t>(i) + 1, static_cast<char16_t>(u'a' + i));
            for (int k = 0; k < kCalls; ++k) {
                if (k % 2) {
                    // The comparison counts as 1 when right and 0 when wrong, so a thread with no
                    // mistake ends at kCalls.
                    good[static_cast<std::size_t>(i)] += vel_can_input(t.get()) == (i % 2 ? VEL_TRUE : VEL_FALSE);
                } else {
                    velchar_t out[16];
                    int length = 0;
                    good[static_cast<std::size_t>(i)] +=
                        vel_get_text(t.get(), 1, 1, 1, 16, out, 16, &length) == VEL_TRUE &&
                        std::u16string(out, out + length) == mine;
                }
            }
        });
    }
    // Joined before the counters are read and before the servers they talk to go away.
    for (auto& th : threads) th.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(kCalls, good[static_cast<std::size_t>(i)]) << "thread " << i;
        EXPECT_EQ(1, servers[static_cast<std::size_t>(i)]->accepts()) << "thread " << i;
    }
}

// ---- The screen as structure: read, rendered, and the host's answer --------

std::u16string rowOf(const VelScreen& screen, int r) {
    // Takes the number of units from cols and not from a NUL, so blanks at the end and units
    // beyond the shape are treated as the screen defines them.
    return std::u16string(screen.row[r], screen.row[r] + screen.cols);
}

TEST(ReadScreen, RowsCursorShapeAndIdFromOneTextAndOneCursor) {
    // Four reads of two steps each: the first two are equal, the third moves the cursor from
    // column 3 to 4, and the fourth changes the last letter from e to f.
    FakeServer server({{20, textReply(u"ab\ncde")},
                       {4, hex("02000000 03000000")},
                       {20, textReply(u"ab\ncde")},
                       {4, hex("02000000 03000000")},
                       {20, textReply(u"ab\ncde")},
                       {4, hex("02000000 04000000")},
                       {20, textReply(u"ab\ncdf")},
                       {4, hex("02000000 04000000")}});
    Terminal t = open(server);
    ASSERT_EQ(VEL_TRUE, vel_set_screen(t.get(), 3, 4));
    const VelScreen* screen = nullptr;
    ASSERT_EQ(VEL_TRUE, vel_read_screen(t.get(), &screen)) << vel_error(t.get());
    ASSERT_EQ(3, screen->rows);
    ASSERT_EQ(4, screen->cols);
    EXPECT_EQ(u"ab  ", rowOf(*screen, 0));
    EXPECT_EQ(u"cde ", rowOf(*screen, 1));
    EXPECT_EQ(u"    ", rowOf(*screen, 2));  // a row that did not come is blank
    // Column 4 counted from 0 is the unit behind the four of the row: each row is ended by a NUL,
    // the blank one included.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(0, screen->row[r][4]) << r;
    EXPECT_EQ(2, screen->cursor.row);
    EXPECT_EQ(3, screen->cursor.col);
    // Copied out, because the next read replaces the screen that the pointer leads to.
    const std::uint64_t first = screen->id;

    // The result stays through calls that do not read the screen.
    int length = 0;
    const char* text = nullptr;
    EXPECT_EQ(VEL_TRUE, vel_render_screen(t.get(), screen, VEL_FORMAT_PLAIN, &text, &length));
    EXPECT_STREQ("ab  \ncde \n    \n", text);
    EXPECT_EQ(u"cde ", rowOf(*screen, 1));

    // The same screen, the same id; a moved cursor or another unit, another.
    ASSERT_EQ(VEL_TRUE, vel_read_screen(t.get(), &screen));
    EXPECT_EQ(first, screen->id);
    ASSERT_EQ(VEL_TRUE, vel_read_screen(t.get(), &screen));
    const std::uint64_t moved = screen->id;
    EXPECT_NE(first, moved);
    ASSERT_EQ(VEL_TRUE, vel_read_screen(t.get(), &screen));
    EXPECT_NE(moved, screen->id);
    EXPECT_NE(first, screen->id);
    t.reset();
    const auto seen = server.requests();
    // Two requests for each of the four reads. The rendering in between works from the screen it
    // is given and adds none.
    ASSERT_EQ(8u, seen.size());  // a text and a cursor per read, nothing for the rendering
    EXPECT_EQ("00000000 01000000 01000000 03000000 04000000", toHex(seen[0]));
    EXPECT_EQ("01000000", toHex(seen[1]));
}

TEST(ReadScreen, IsTheLastScreenReadForWaitChange) {
    // The first pair of steps serves vel_read_screen, and the looks of the wait follow. Its first
    // look sees "old" again, which must count as unchanged.
    std::vector<Step> steps = {{20, textReply(u"old")}, {4, hex("01000000 01000000")}};
    for (const Step& s : changingScreen(u"old", u"new", 100, 400)) steps.push_back(s);
    FakeServer server(steps);
    Terminal t = open(server);
    const VelScreen* screen = nullptr;
    ASSERT_EQ(VEL_TRUE, vel_read_screen(t.get(), &screen));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(VEL_TRUE, vel_wait_change(t.get(), 5000));
    EXPECT_GE(millisSince(start), 100);  // "old", as read, was never taken for a change
}

TEST(ReadScreen, FailuresAndBadArgumentsGiveTheEmptyScreen) {
    Terminal gone(vel_open(nullptr, deadPort()));
    const VelScreen* screen = nullptr;
    EXPECT_EQ(VEL_NO_CONNECTION, vel_read_screen(gone.get(), &screen));
    ASSERT_NE(nullptr, screen);
    // A failed read gives a valid screen without rows, so a caller's loop over the rows simply
    // does nothing.
    EXPECT_EQ(0, screen->rows);
    EXPECT_EQ(0, screen->cols);
    EXPECT_EQ(0u, screen->id);
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_read_screen(gone.get(), nullptr));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_read_screen(nullptr, &screen));

    FakeServer server({{20, textReply(u"ab")}, {4, Bytes{}, true}, {20, textReply(u"ab")}});
    Terminal t = open(server);
    EXPECT_EQ(VEL_BROKEN, vel_read_screen(t.get(), &screen));  // the cursor did not come
    // The text had arrived, but a screen needs its cursor as well, so the half that came is not
    // shown.
    EXPECT_EQ(0, screen->rows);
}

TEST(RenderScreen, RendersTheCallersScreenAsTheSnapshotDoesWithoutTheHost) {
    // The port is dead, so a rendering that needed the host would fail with VEL_NO_CONNECTION.
    Terminal t(vel_open(nullptr, deadPort()));
    const velchar_t row1[] = {u'a', u'b', u'c', u'd', 0}, row2[] = {u'e', u'f', u' ', u' ', 0};
    const velchar_t* const rows[] = {row1, row2};
    const char* text = nullptr;
    int length = -1;
    // Two columns of four-unit rows: a view cut narrower, as a small window shows it.
    const VelScreen narrow{2, 2, rows, {2, 2}, 0};
    ASSERT_EQ(VEL_TRUE, vel_render_screen(t.get(), &narrow, VEL_FORMAT_ANSI, &text, &length));
    // The sequence hides the cursor (?25l), resets the attributes, goes to the start of each row
    // and writes it, then puts the cursor at 2, 2 and shows it again (?25h).
    EXPECT_EQ(std::string("\x1b[?25l\x1b[0m\x1b[1;1Hab\x1b[2;1Hef\x1b[2;2H\x1b[?25h"), std::string(text, length));
    const VelScreen whole{2, 4, rows, {1, 1}, 0};
    ASSERT_EQ(VEL_TRUE, vel_render_screen(t.get(), &whole, VEL_FORMAT_JSON, &text, &length));
    EXPECT_STREQ(R"({"rows":["abcd","ef  "],"cursor":{"row":1,"col":1},"shape":{"rows":2,"cols":4}})", text);

    const velchar_t* const withNull[] = {row1, nullptr};
    // Each breaks one rule: a null pointer among the rows, a shape without rows, and no list of
    // rows at all.
    const VelScreen holed{2, 4, withNull, {1, 1}, 0}, empty{0, 4, rows, {1, 1}, 0}, rowless{2, 4, nullptr, {1, 1}, 0};
    const struct {
        const char* name;
        VelStatus status;
    } cases[] = {
        {"null terminal", vel_render_screen(nullptr, &whole, VEL_FORMAT_TEXT, &text, &length)},
        {"null screen", vel_render_screen(t.get(), nullptr, VEL_FORMAT_TEXT, &text, &length)},
        {"a null row", vel_render_screen(t.get(), &holed, VEL_FORMAT_TEXT, &text, &length)},
        {"no rows", vel_render_screen(t.get(), &empty, VEL_FORMAT_TEXT, &text, &length)},
        {"null row list", vel_render_screen(t.get(), &rowless, VEL_FORMAT_TEXT, &text, &length)},
        {"unknown format", vel_render_screen(t.get(), &whole, static_cast<VelFormat>(6), &text, &length)},
        {"null text", vel_render_screen(t.get(), &whole, VEL_FORMAT_TEXT, nullptr, &length)},
        {"null length", vel_render_screen(t.get(), &whole, VEL_FORMAT_TEXT, &text, nullptr)},
    };
    for (const auto& c : cases) EXPECT_EQ(VEL_BAD_ARGUMENT, c.status) << c.name;
    // The refused calls replaced the JSON text from before with the empty one.
    EXPECT_STREQ("", text);
}

// A host that answers `refusals` canInput questions with "no" and the next
// with "yes", then shows screens that differ at each of the first `changes`
// looks and stay the same after; each screen with its cursor.
std::vector<Step> answeringHost(int refusals, int changes) {
    std::vector<Step> steps;
    for (int i = 0; i < refusals; ++i) steps.push_back({4, hex("00")});
    steps.push_back({4, hex("01")});
    for (int i = 0; i < 400; ++i) {
        const std::string n = std::to_string(i);
        // While changes last, each screen shows its own number and so differs from the one before;
        // after that it is "done" for good. With 400 changes the screen never settles.
        steps.push_back({20, textReply(i < changes ? std::u16string(n.begin(), n.end()) : u"done")});
        steps.push_back({4, hex("01000000 01000000")});
    }
    return steps;
}

TEST(WaitAnswer, FirstInputThenASettledScreen) {
    FakeServer server(answeringHost(3, 4));
    Terminal t = open(server);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(VEL_TRUE, vel_wait_answer(t.get(), 50, 5000)) << vel_error(t.get());
    EXPECT_GE(millisSince(start), 50);
    t.reset();
    const auto seen = server.requests();
    // Four canInput questions, three refused and one granted, and then at least five looks of two
    // requests each: the four that differ and the first of those that stay the same.
    ASSERT_GE(seen.size(), 4u + 2 * 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ("03000000", toHex(seen[static_cast<std::size_t>(i)])) << i;  // canInput first
    EXPECT_EQ("00000000 01000000 01000000 18000000 50000000", toHex(seen[4]));  // then the screen
    EXPECT_EQ("01000000", toHex(seen[5]));                                      // and its cursor
}

TEST(WaitAnswer, ATimeOutNamesThePartThatDidNotComeWithinTheWholeBound) {
    const struct {
        const char* name;
        // The first host refuses input 400 times. The second takes it at once but shows a new
        // screen at each of its 400 looks, so each fails in a different part of the wait.
        std::vector<Step> steps;
        std::string error;  // after the peer
    } cases[] = {
        {"no input", answeringHost(400, 0), " did not answer within 150 ms: it took no input"},
        {"never settled", answeringHost(0, 400),
         " took input, but its screen did not stay the same for 100 ms within 150 ms"},
    };
    for (const auto& c : cases) {
        FakeServer server(c.steps);
        Terminal t = open(server);
        const Clock::time_point start = Clock::now();
        // 100 ms of quiet would fit into the 150 ms, so it is the host's behaviour that makes
        // these waits run out and not the arguments.
        EXPECT_EQ(VEL_TIMED_OUT, vel_wait_answer(t.get(), 100, 150)) << c.name;
        EXPECT_LT(millisSince(start), 3000) << c.name;  // one bound for both parts, generous under load
        EXPECT_EQ(peer(server.port()) + c.error, std::string(vel_error(t.get()))) << c.name;
    }
    FakeServer server({});
    Terminal t = open(server);
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_wait_answer(nullptr, 0, 0));
    // The quiet time must lie between 0 and 60000 ms, the same range that vel_wait_settled keeps,
    // and the time-out must not be negative.
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_wait_answer(t.get(), -1, 0));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_wait_answer(t.get(), 60001, 0));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_wait_answer(t.get(), 0, -1));
    EXPECT_EQ(0, server.accepts());
}

TEST(Names, EveryStatusHasItsName) {
    EXPECT_STREQ("VEL_TRUE", vel_status_name(VEL_TRUE));
    EXPECT_STREQ("VEL_NO_CONNECTION", vel_status_name(VEL_NO_CONNECTION));
    EXPECT_STREQ("VEL_BAD_ARGUMENT", vel_status_name(VEL_BAD_ARGUMENT));
    // A number that is no status still gets a name and not a null pointer, so the result can be
    // printed without a check.
    EXPECT_STREQ("VEL_UNKNOWN", vel_status_name(static_cast<VelStatus>(7)));
}

}  // namespace
}  // namespace vel::test
