// Traces: a scripted session written to a trace and read back line by line
// against the format of docs/trace.md; the mask; files that will not open;
// and the viewer page's steps and screens, without a browser.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fake_server.h"
#include "json.h"
#include "trace_file.h"
#include "trace_view.h"
#include "velnory.h"
#include "wire.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace vel::test {
namespace {

using client::json::Value;
using Step = FakeServer::Step;

// Builds the eight-byte answer to a cursor request: the row goes through wire::putInt into bytes 0
// to 3, the column into bytes 4 to 7. cursorReply(2, 3) therefore surfaces in the trace as
// "cursor":[2,3].
Bytes cursorReply(int row, int col) {
    Bytes reply(8);
    wire::putInt(reply.data(), row);
    wire::putInt(reply.data() + 4, col);
    return reply;
}

// Reads in binary mode so that line ends arrive as written. A file that cannot be opened gives an
// empty string, which the callers notice as a wrong number of lines.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// getline drops the newline and a closing newline adds no empty entry, so "a\nb\n" gives two
// lines. A last line without its newline is still returned.
std::vector<std::string> linesOf(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string tempPath(const char* name) {
    return std::string(::testing::TempDir()) + name;
}

// Narrows each 16-bit unit to one char, which is right for ASCII alone. The pointer is used
// unchecked, so the member must exist.
std::string utf8(const Value* v) {
    std::string s;
    for (char16_t u : v->string) s += static_cast<char>(u);  // the names and words here are ASCII
    return s;
}

// The member `key` of an event (at its top level) as written, for exact comparison.
std::string raw(const std::string& line, const std::string& key) {
    // The colon belongs to the pattern, so a string value that equals the key is not taken for it.
    // This relies on the trace putting no space before the colon.
    const std::string wanted = "\"" + key + "\":";
    int depth = 0;
    std::size_t from = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // Depth 1 is the inside of the event object itself. A "rows" within "shape" sits at
            // depth 2 and is passed over, so asking for "rows" gives the screen's own rows. The
            // first match wins.
            if (depth == 1 && from == std::string::npos && line.compare(i, wanted.size(), wanted) == 0) {
                from = i + wanted.size();
                // The loop's ++i must land on the value's first character, since that may be a
                // quote or bracket which has to be scanned like the others.
                i = from - 1;
                continue;
            }
            // Skips to the closing quote, so braces and commas inside strings count for nothing. A
            // backslash takes the next character with it, so \" does not end the string.
            for (++i; i < line.size() && line[i] != '"'; ++i)
                if (line[i] == '\\') ++i;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']' || c == ',') {
            // Tested before the depth is lowered. In {"a":{"b":1},"c":2} the inner brace closes at
            // depth 2 and does not end the value of "a"; the comma after it, at depth 1, does. The
            // last member is ended by the event's own closing brace.
            if (from != std::string::npos && depth == 1) return line.substr(from, i - from);
            if (c != ',') --depth;
        }
    }
    // The expectations use this same text for a member that must be absent, as with the cursor of
    // an area read.
    return "(missing)";
}

std::vector<std::string> attribute(const std::string& html, const std::string& name);

const velchar_t kKeys[] = {u'a', u'b', 0};
// Six units before the terminator: the length that the masked argument must report in place of the
// text.
const velchar_t kSecret[] = {u's', u'e', u'c', u'r', u'e', u't', 0};
const velchar_t kWor[] = {u'w', u'o', u'r', 0};
const velchar_t kZzz[] = {u'z', u'z', u'z', 0};
const velchar_t kX[] = {u'x', 0};

TEST(TraceFile, AScriptedSessionLineByLine) {
    // A 2 x 5 screen; the script answers each request in order, the
    // screen reads after each action included.
    const std::u16string first = u"helloworld", typed = u"hello*****", second = u"hellothere";
    FakeServer server({
        {12, Bytes{1}},                     // press_keys "ab"
        {20, textReply(first)}, {4, cursorReply(1, 1)},   // its screen
        {36, Bytes{1}},                     // input_text "secret", masked
        {20, textReply(typed)}, {4, cursorReply(1, 6)},   // its screen: not in the trace
        {20, textReply(first)},             // find_text: the screen as last written, so no screen line
        {20, textReply(second)}, {4, cursorReply(2, 3)},  // snapshot
        {20, textReply(u"there")},          // wait_text in row 2: looks once, in vain
        {4, cursorReply(2, 3)},             // get_cursor
        {12, Bytes{0}},                     // check_text: the host's no
    });
    ASSERT_TRUE(server.listening());
    VelTerminal* t = vel_open(nullptr, server.port());
    // Set before the trace begins, so the start line already carries the 2 x 5 shape and this call
    // gets no line of its own.
    ASSERT_EQ(VEL_TRUE, vel_set_screen(t, 2, 5));
    const std::string path = tempPath("session.trace.jsonl");
    // Traces are appended, so a file left by an earlier run would add its lines to the count.
    std::remove(path.c_str());
    ASSERT_EQ(VEL_TRUE, vel_set_trace(t, path.c_str())) << vel_error(t);

    EXPECT_EQ(VEL_TRUE, vel_press_keys(t, kKeys));
    // The mask surrounds one call. Its line is still written, with the text replaced by its
    // length, while the screen read after it is left out. Switching the mask adds no line and
    // takes no sequence number.
    vel_set_trace_mask(t, 1);
    EXPECT_EQ(VEL_TRUE, vel_input_text(t, 0, 0, 0, 0, kSecret, 0));
    vel_set_trace_mask(t, 0);
    VelPosition found[2];
    int count = 0;
    EXPECT_EQ(VEL_TRUE, vel_find_text(t, kWor, found, 2, &count));
    // The array sizes, 2 for the matches and 64 here, come back as "capacity" in the expected
    // arguments, so they must change together.
    char plain[64];
    int length = 0;
    EXPECT_EQ(VEL_TRUE, vel_snapshot(t, VEL_FORMAT_PLAIN, plain, sizeof plain, &length));
    const VelArea row2{2, 1, 2, 5};
    // With a timeout of 0 it looks once. The area limits the read to row 2, so the trace shows a
    // screen of one row, "there", with its area and no cursor.
    EXPECT_EQ(VEL_TIMED_OUT, vel_wait_text(t, kZzz, &row2, 0, 0));
    // Copied now because later calls, the refused wait_text among them, can replace the terminal's
    // last error.
    const std::string waitError = vel_error(t);
    int row = 0, col = 0;
    EXPECT_EQ(VEL_TRUE, vel_get_cursor(t, &row, &col));
    EXPECT_EQ(VEL_FALSE, vel_check_text(t, kX));
    // Refused for its null text, and the script has no step left for it. It still gets a line,
    // with null arguments, and counts as the eighth call.
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_wait_text(t, nullptr, nullptr, 0, 0));
    // Ending the trace writes the end line, which the checks below expect as the last one.
    ASSERT_EQ(VEL_TRUE, vel_set_trace(t, nullptr));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_press_keys(t, nullptr));  // after the end: not in the file
    vel_close(t);

    const std::string file = readAll(path);
    EXPECT_EQ(file.find("secret"), std::string::npos) << "a masked text reached the trace";
    EXPECT_EQ(file.find("*****"), std::string::npos) << "a screen read while masked reached the trace";
    const std::vector<std::string> lines = linesOf(file);

    // Each line one JSON object with its event; calls numbered, times rising.
    struct Want {
        const char* event;
        const char* call = nullptr;    // call lines
        const char* args = nullptr;    // the args object as written
        const char* status = nullptr;
        const char* rows = nullptr;    // screen lines
        const char* cursor = nullptr;  // screen lines: "(missing)" when not read
        // Position depends on the kind of read. A screen read during a call comes before that
        // call's line, as 4 does before snapshot; the read after an action follows it, as 1 does
        // after press_keys.
        int seq = 0;                   // screen lines: the call that read it
    } want[] = {
        {"start", nullptr},
        {"call", "press_keys", R"({"keys":"ab"})", R"("VEL_TRUE")"},
        {"screen", nullptr, nullptr, nullptr, R"(["hello","world"])", "[1,1]", 1},
        {"call", "input_text", R"({"row":0,"col":0,"a3":0,"a4":0,"text":{"masked":true,"length":6},"clear_first":0})",
         R"("VEL_TRUE")"},
        {"call", "find_text", R"({"text":"wor","capacity":2})", R"("VEL_TRUE")"},
        {"screen", nullptr, nullptr, nullptr, R"(["hello","there"])", "[2,3]", 4},
        {"call", "snapshot", R"({"format":1,"capacity":64})", R"("VEL_TRUE")"},
        {"screen", nullptr, nullptr, nullptr, R"(["there"])", "(missing)", 5},
        {"call", "wait_text", R"({"text":"zzz","area":[2,1,2,5],"timeout_ms":0,"until_gone":0})",
         R"("VEL_TIMED_OUT")"},
        {"call", "get_cursor", "{}", R"("VEL_TRUE")"},
        {"call", "check_text", R"({"text":"x"})", R"("VEL_FALSE")"},
        {"call", "wait_text", R"({"text":null,"area":null,"timeout_ms":0,"until_gone":0})", R"("VEL_BAD_ARGUMENT")"},
        {"end", nullptr},
    };
    // Must stop the test on a mismatch, because the loop indexes want by the number of lines in
    // the file.
    ASSERT_EQ(lines.size(), std::size(want)) << file;
    double lastCall = 0;
    int seq = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const Want& w = want[i];
        SCOPED_TRACE(line);
        Value event;
        ASSERT_TRUE(client::json::parse(line, event));
        ASSERT_TRUE(event.isObject());
        EXPECT_EQ(utf8(event.find("event")), w.event);
        const std::string kind = w.event;
        if (i > 0) {  // seconds since the start; a call's when it began
            const Value* time = event.find("t");
            ASSERT_TRUE(time && time->isNumber());
            // Call times are compared with the previous call only. A call line carries the time it
            // began, so a screen read during that call stands above it and may bear a later time;
            // other lines need only be non-negative.
            EXPECT_GE(time->number, kind == "call" ? lastCall : 0);
            if (kind == "call") lastCall = time->number;
        }
        if (kind == "start") {
            EXPECT_EQ(raw(line, "version"), "1");
            EXPECT_TRUE(std::regex_match(raw(line, "time"),
                                         std::regex(R"("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")")));
            EXPECT_EQ(raw(line, "address"), "null");
            EXPECT_EQ(raw(line, "port"), std::to_string(server.port()));
            EXPECT_EQ(raw(line, "shape"), R"({"rows":2,"cols":5})");
        } else if (kind == "call") {
            // Counts call lines alone; screen lines repeat the number of the call that read them.
            EXPECT_EQ(raw(line, "seq"), std::to_string(++seq));
            EXPECT_EQ(raw(line, "call"), std::string("\"") + w.call + "\"");
            // Compared as written rather than parsed, so the order of the arguments and the form
            // of the numbers are part of the format being held.
            EXPECT_EQ(raw(line, "args"), w.args);
            EXPECT_EQ(raw(line, "status"), w.status);
            const Value* duration = event.find("duration");
            ASSERT_TRUE(duration && duration->isNumber());
            EXPECT_GE(duration->number, 0);
            // VEL_FALSE is the host's answer and not a failure, so its line must carry no error.
            // Every other status except VEL_TRUE must come with one.
            const bool failed = std::string(w.status) != R"("VEL_TRUE")" && std::string(w.status) != R"("VEL_FALSE")";
            EXPECT_EQ(event.find("error") != nullptr, failed);
        } else if (kind == "screen") {
            EXPECT_EQ(raw(line, "seq"), std::to_string(w.seq));
            EXPECT_EQ(raw(line, "rows"), w.rows);
            EXPECT_EQ(raw(line, "cursor"), w.cursor);
            EXPECT_EQ(raw(line, "shape"), R"({"rows":2,"cols":5})");
        } else if (kind == "end") {
            EXPECT_EQ(raw(line, "calls"), "8");
        }
    }
    // What each call answered besides its status, and the failure's reason.
    EXPECT_EQ(raw(lines[4], "result"), R"({"count":1})");
    EXPECT_EQ(raw(lines[9], "result"), R"({"row":2,"col":3})");
    std::string quoted = "\"";  // the reason as a JSON string: it names the text in quotes
    // Escapes quotes and nothing else, so the comparison holds as long as the reason has no
    // backslash or control character.
    for (const char c : waitError) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    EXPECT_EQ(raw(lines[8], "error"), quoted + "\"");
    EXPECT_EQ(raw(lines[7], "area"), "[2,1,2,5]");
}

// A traced action reads the screen and the cursor after it (where the
// system allows, sent right behind the action's request). Whatever becomes
// of the action, the caller gets the action's own status and error line, no
// late reply is ever taken for a later request's, and the trace holds a
// screen only when both reads came.
TEST(TraceFile, AnActionsScreenReadsWhateverBecomesOfTheAction) {
    const Bytes yes{1}, no{0};
    struct Case {
        const char* name;
        std::vector<Step> action;  // the steps of the action's connection
        VelStatus status;
        bool screenTraced;          // the screen read after it is in the trace
        const char* error;          // a part of vel_error after the action ("" for none)
    } cases[] = {
        {"answered yes", {{12, yes}, {20, textReply(u"after")}, {4, cursorReply(1, 2)}}, VEL_TRUE, true, ""},
        {"answered no", {{12, no}, {20, textReply(u"after")}, {4, cursorReply(1, 2)}}, VEL_FALSE, true, ""},
        {"closed before its reply", {{12, {}, true}}, VEL_BROKEN, false, "broken"},
        {"no reply in time", {{12, yes, true, 600}}, VEL_NO_REPLY, false, "no reply"},
        {"closed after its reply", {{12, yes, true}}, VEL_TRUE, false, ""},
        {"closed after the screen", {{12, yes}, {20, textReply(u"after")}, {4, {}, true}}, VEL_TRUE, false, ""},
        {"a short screen reply", {{12, yes}, {20, Bytes{0, 0, 0, 10, 'a', 0}, true}}, VEL_TRUE, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Then, on a connection of its own: a question and a read, each
        // answered as asked.
        std::vector<Step> steps = c.action;
        steps.push_back({4, no});
        steps.push_back({20, textReply(u"fresh")});
        FakeServer server(steps);
        ASSERT_TRUE(server.listening());
        VelTerminal* t = vel_open(nullptr, server.port());
        ASSERT_EQ(VEL_TRUE, vel_set_screen(t, 1, 5));
        ASSERT_EQ(VEL_TRUE, vel_set_timeouts(t, 2000, 250));
        const std::string path = tempPath("action_reads.trace.jsonl");
        std::remove(path.c_str());
        ASSERT_EQ(VEL_TRUE, vel_set_trace(t, path.c_str())) << vel_error(t);

        EXPECT_EQ(c.status, vel_press_keys(t, kKeys));
        EXPECT_NE(std::string(vel_error(t)).find(c.error), std::string::npos) << vel_error(t);
        if (!*c.error) {
            EXPECT_STREQ("", vel_error(t));
        }
        ASSERT_EQ(VEL_TRUE, vel_set_timeouts(t, 2000, 5000));  // past the late reply's delay
        EXPECT_EQ(VEL_FALSE, vel_can_input(t)) << vel_error(t);
        velchar_t out[8];
        int length = 0;
        EXPECT_EQ(VEL_TRUE, vel_get_text(t, 1, 1, 1, 5, out, 8, &length)) << vel_error(t);
        EXPECT_EQ(std::u16string(u"fresh"), std::u16string(reinterpret_cast<const char16_t*>(out), 5));
        ASSERT_EQ(VEL_TRUE, vel_set_trace(t, nullptr));
        vel_close(t);

        const std::vector<std::string> lines = linesOf(readAll(path));
        std::vector<std::string> shown;  // each screen line's rows and cursor
        for (const std::string& line : lines)
            if (raw(line, "event") == R"("screen")") shown.push_back(raw(line, "rows") + raw(line, "cursor"));
        std::vector<std::string> want;
        if (c.screenTraced) want.push_back(R"(["after"][1,2])");
        want.push_back(R"(["fresh"](missing))");
        EXPECT_EQ(shown, want) << readAll(path);
        // The viewer: the action's step shows the screen read after it, or none.
        std::string page, why;
        ASSERT_TRUE(client::renderTraceView(readAll(path), page, why)) << why;
        const std::string before = c.screenTraced ? "0" : "-1";  // the steps up to the read
        EXPECT_EQ(attribute(page, "data-screen"),
                  (std::vector<std::string>{before, before, before, c.screenTraced ? "1" : "0"}));
    }
}

// Plain reads show in the trace's screen: a text the screen holds whole is
// not written again in the call's line, and the viewer shows it at each
// step; a text cut by the caller's capacity stays in the line.
TEST(TraceFile, PlainReadsAreTheTracesScreen) {
    FakeServer server({{20, textReply(u"hello\nworld")}, {20, textReply(u"hello\nworld")},
                       {20, textReply(u"there")}, {20, textReply(u"hello\nthere")}});
    ASSERT_TRUE(server.listening());
    VelTerminal* t = vel_open(nullptr, server.port());
    ASSERT_EQ(VEL_TRUE, vel_set_screen(t, 2, 5));
    const std::string path = tempPath("plain_reads.trace.jsonl"), html = path + ".html";
    std::remove(path.c_str());
    ASSERT_EQ(VEL_TRUE, vel_set_trace(t, path.c_str())) << vel_error(t);
    velchar_t out[16];
    int length = 0;
    const velchar_t* text = nullptr;
    EXPECT_EQ(VEL_TRUE, vel_get_text(t, 1, 1, 2, 5, out, 16, &length));
    EXPECT_EQ(VEL_TRUE, vel_get_text(t, 1, 1, 2, 5, out, 16, &length));  // the same screen: no line of its own
    EXPECT_EQ(VEL_TRUE, vel_read_text(t, 2, 1, 2, 5, &text, &length));
    EXPECT_EQ(VEL_TRUE, vel_get_text(t, 1, 1, 2, 5, out, 3, &length));
    vel_close(t);
    const std::vector<std::string> lines = linesOf(readAll(path));
    ASSERT_EQ(8u, lines.size()) << readAll(path);
    EXPECT_EQ(raw(lines[1], "rows"), R"(["hello","world"])");
    EXPECT_EQ(raw(lines[2], "result"), R"({"length":11,"in_screen":true})");
    EXPECT_EQ(raw(lines[3], "result"), R"({"length":11,"in_screen":true})");
    EXPECT_EQ(raw(lines[4], "area"), "[2,1,2,5]");
    EXPECT_EQ(raw(lines[4], "rows"), R"(["there"])");
    EXPECT_EQ(raw(lines[5], "result"), R"({"length":5,"in_screen":true})");
    EXPECT_EQ(raw(lines[6], "result"), R"({"length":11,"text":"hel"})");
    ASSERT_EQ(VEL_TRUE, vel_trace_to_html(path.c_str(), html.c_str())) << vel_error(nullptr);
    EXPECT_EQ(attribute(readAll(html), "data-screen"), (std::vector<std::string>{"0", "0", "1", "1"}));
}

TEST(TraceFile, AFileThatWillNotOpenIsAFileErrorWithItsReason) {
    VelTerminal* t = vel_open(nullptr, 1);
    const std::string path = tempPath("no/such/dir/x.jsonl");
    EXPECT_EQ(VEL_FILE_ERROR, vel_set_trace(t, path.c_str()));
    EXPECT_NE(std::string(vel_error(t)).find(path), std::string::npos) << vel_error(t);
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_set_trace(nullptr, path.c_str()));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_set_trace_mask(nullptr, 1));
    vel_close(t);
}

#ifndef _WIN32
// A trace holds what was typed: its file is its owner's alone, and a link
// planted at its name (a shared folder, a guessable name) is not followed.
TEST(TraceFile, TheFileIsTheOwnersAloneAndNeverReachedThroughALink) {
    VelTerminal* t = vel_open(nullptr, 1);
    const std::string path = tempPath("private_trace.jsonl"), target = tempPath("link_target"),
                      link = tempPath("planted_link.jsonl");
    std::remove(path.c_str());
    std::remove(link.c_str());
    std::ofstream(target) << "someone else's file\n";
    ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));

    ASSERT_EQ(VEL_TRUE, vel_set_trace(t, path.c_str()));
    struct stat info {};
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);

    EXPECT_EQ(VEL_FILE_ERROR, vel_set_trace(t, link.c_str()));
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("someone else's file\n", content);
    vel_close(t);
    for (const std::string& p : {path, target, link}) std::remove(p.c_str());
}
#endif

#ifndef _WIN32
// A full disk, as a file size limit gives it: the trace stops at the first
// write that fails and says so, where it was whole it is still read, and
// the calls answer as they would untraced.
TEST(TraceFile, AFailedWriteStopsTheTraceAndIsTold) {
    const std::string path = tempPath("full_disk.jsonl"), html = tempPath("full_disk.html");
    std::remove(path.c_str());
    VelTerminal* t = vel_open(nullptr, 1);
    ASSERT_EQ(VEL_TRUE, vel_set_trace(t, path.c_str()));
    EXPECT_EQ(VEL_TRUE, vel_trace_status(t));
    vel_set_poll_interval(t, 50);
    const std::size_t written = readAll(path).size();

    struct rlimit before {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &before));
    void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = before;
    full.rlim_cur = written + 40;  // room for a part of the next line only
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &full));
    EXPECT_EQ(VEL_TRUE, vel_set_poll_interval(t, 60));
    EXPECT_EQ(VEL_TRUE, vel_set_poll_interval(t, 70));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);

    EXPECT_EQ(VEL_FILE_ERROR, vel_trace_status(t));
    const std::string why = vel_error(t);
    EXPECT_NE(why.find("the trace " + path + " stopped: File too large"), std::string::npos) << why;
    EXPECT_EQ(VEL_TRUE, vel_set_poll_interval(t, 80));  // untraced from now on
    EXPECT_EQ(VEL_FILE_ERROR, vel_trace_note(t, "lost"));  // a note has nothing else to do
    EXPECT_EQ(why, vel_error(t));
    const std::string torn = readAll(path);
    EXPECT_EQ(written + 40, torn.size());
    EXPECT_EQ(VEL_FILE_ERROR, vel_set_trace(t, nullptr));  // the end of the trace tells it too
    EXPECT_EQ(why, vel_error(t));
    EXPECT_EQ(VEL_FALSE, vel_trace_status(t));
    EXPECT_EQ(torn, readAll(path));  // no line after the torn one

    ASSERT_EQ(VEL_TRUE, vel_trace_to_html(path.c_str(), html.c_str())) << vel_error(nullptr);
    const std::string page = readAll(html);
    EXPECT_NE(page.find("<span class=\"call\">set_poll_interval"), std::string::npos);
    EXPECT_NE(page.find("line 3 is cut short (40 bytes): not shown"), std::string::npos);
    vel_close(t);
}

// VELNORY_TRACE names a folder others can write (as /tmp): no trace there,
// one line on standard error, and the status says why.
TEST(TraceFile, AVelnoryTraceFolderOthersCanWriteIsRefused) {
    const std::string dir = tempPath("shared_traces");
    ::mkdir(dir.c_str(), 0700);
    ::chmod(dir.c_str(), 01777);
    ::setenv("VELNORY_TRACE", dir.c_str(), 1);
    ::testing::internal::CaptureStderr();
    VelTerminal* t = vel_open(nullptr, 1);
    ::unsetenv("VELNORY_TRACE");
    EXPECT_EQ(VEL_TRUE, vel_set_poll_interval(t, 50));  // the trace begins at the first call
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("velnory: VELNORY_TRACE: no trace: " + dir + ": a folder others can write"),
              std::string::npos)
        << said;
    EXPECT_EQ(VEL_FILE_ERROR, vel_trace_status(t));
    EXPECT_NE(std::string(vel_error(t)).find("a folder others can write"), std::string::npos) << vel_error(t);
    vel_close(t);
    EXPECT_EQ(0, ::rmdir(dir.c_str()));  // nothing was made in it
}

// VELNORY_TRACE's file is made at a terminal's first call: a terminal (a
// process) that makes none leaves no file, not even an empty one.
TEST(TraceFile, VelnoryTraceMakesNoFileForATerminalWithoutACall) {
    const std::string dir = tempPath("env_traces");
    std::filesystem::remove_all(dir);
    ::setenv("VELNORY_TRACE", dir.c_str(), 1);
    VelTerminal* idle = vel_open(nullptr, 1);
    VelTerminal* used = vel_open(nullptr, 1);
    ::unsetenv("VELNORY_TRACE");
    vel_close(idle);
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_EQ(VEL_TRUE, vel_set_poll_interval(used, 50));
    EXPECT_EQ(VEL_TRUE, vel_trace_status(used));
    vel_close(used);
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::istringstream in(readAll(entry.path().string()));
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(',')));
    }
    EXPECT_EQ((std::vector<std::string>{R"({"event":"start")", R"({"event":"call")", R"({"event":"end")"}), lines);
    std::filesystem::remove_all(dir);
}

// The viewer's page, made from a trace, is written as the trace itself: a
// link planted at its name is refused and its target left whole.
TEST(TraceFile, APageIsNeverWrittenThroughALink) {
    const std::string trace = tempPath("linked_page.jsonl"), link = tempPath("linked_page.html"),
                      victim = tempPath("victim.txt");
    std::ofstream(trace) << R"({"event":"start","version":1,"time":"2026-12-18T00:00:00.000Z","peer":null})" << "\n";
    std::ofstream(victim) << "the victim's\n";
    std::remove(link.c_str());
    ASSERT_EQ(0, ::symlink(victim.c_str(), link.c_str()));
    EXPECT_EQ(VEL_FILE_ERROR, vel_trace_to_html(trace.c_str(), link.c_str()));
    EXPECT_NE(std::string(vel_error(nullptr)).find("could not write the page " + link), std::string::npos);
    EXPECT_EQ("the victim's\n", readAll(victim));
    std::remove(link.c_str());
}

#endif

TEST(TraceFile, TracesAreAppendedAndCloseWithTheTerminal) {
    const std::string path = tempPath("appended.trace.jsonl");
    std::remove(path.c_str());
    for (int i = 0; i < 2; ++i) {
        VelTerminal* t = vel_open(nullptr, 1);
        ASSERT_EQ(VEL_TRUE, vel_set_trace(t, path.c_str()));
        // A call that needs no host, so each round gives three lines: start, this call, end. Two
        // rounds make the six expected below.
        vel_set_poll_interval(t, 50);
        vel_close(t);  // writes the closing line
    }
    const std::vector<std::string> lines = linesOf(readAll(path));
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t i = 0; i < 6; i += 3) {
        EXPECT_EQ(raw(lines[i], "event"), "\"start\"");
        EXPECT_EQ(raw(lines[i + 1], "call"), "\"set_poll_interval\"");
        EXPECT_EQ(raw(lines[i + 2], "event"), "\"end\"");
    }
}

// ---- The viewer, without a browser ------------------------------------------

std::string page(const std::string& trace) {
    std::string html, error;
    // A failed render is reported with its reason, and whatever html there is still goes back to
    // the caller.
    EXPECT_TRUE(client::renderTraceView(trace, html, error)) << error;
    return html;
}

std::vector<std::string> attribute(const std::string& html, const std::string& name) {
    std::vector<std::string> values;
    const std::regex pattern("<div class=\"step[^\"]*\"[^>]*" + name + "=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), pattern); it != std::sregex_iterator(); ++it)
        values.push_back((*it)[1]);
    return values;
}

// One row of three cells, matching the three-letter rows used below. It ends in a newline, as call
// and screen do, so a trace is made by joining the pieces.
const char* const kStart = R"({"event":"start","version":1,"time":"2026-12-18T00:00:00.000Z","peer":null,"shape":{"rows":1,"cols":3}})"
                           "\n";

std::string call(int seq, const char* name, const char* status) {
    return R"({"event":"call","t":0.1,"seq":)" + std::to_string(seq) + R"(,"call":")" + name +
           R"(","args":{},"status":")" + status + "\",\"duration\":0.001}\n";
}

// The extra text goes in just before the closing brace, so it must bring its own leading comma, as
// in ,"cursor":[1,3].
std::string screen(int seq, const char* row, const char* extra = "") {
    return R"({"event":"screen","t":0.1,"seq":)" + std::to_string(seq) +
           R"(,"shape":{"rows":1,"cols":3},"rows":[")" + row + "\"]" + extra + "}\n";
}

TEST(TraceView, EachStepShowsTheScreenAsItStoodWhenItsCallEnded) {
    // A read during call 2 is written before its line; the read after an
    // action (call 3) after it; call 4 reads nothing new.
    const std::string html = page(std::string(kStart) + call(1, "get_cursor", "VEL_TRUE") + screen(2, "abc") +
                                  call(2, "find_text", "VEL_TRUE") + call(3, "press_keys", "VEL_TRUE") +
                                  screen(3, "abd", R"(,"cursor":[1,3])") + call(4, "can_input", "VEL_TRUE") +
                                  screen(5, "xbd", R"(,"area":[1,1,1,1])") + call(5, "wait_text", "VEL_TIMED_OUT") +
                                  call(6, "check_text", "VEL_BROKEN"));
    EXPECT_EQ(attribute(html, "data-screen"), (std::vector<std::string>{"-1", "0", "1", "1", "2", "2"}));
    // The changed cells of each screen against the one before it.
    EXPECT_NE(html.find("<pre class=\"screen\"><span class=\"row\">ab<span class=\"cursor changed\">d</span></span>"),
              std::string::npos)
        << html;
    // A part read without the cursor: the cursor read before is not drawn
    // on it (it may have moved), and the caption says so.
    EXPECT_NE(html.find("<span class=\"row\"><span class=\"changed\">x</span>bd</span>"), std::string::npos) << html;
    EXPECT_NE(html.find("cursor not read with this screen"), std::string::npos) << html;
    std::string tail, error;
    bool ended = false;
    ASSERT_TRUE(client::renderTraceTail(std::string(kStart) + screen(1, "abc", R"(,"cursor":[1,3])") +
                                            call(1, "snapshot", "VEL_TRUE") + screen(2, "xyz") +
                                            call(2, "wait_text", "VEL_TRUE"),
                                        5, tail, ended, error));
    // No cursor marked on the later screen: no "v" over its column, no ">" before its row.
    EXPECT_NE(tail.find("   +---+\n  1|xyz|"), std::string::npos) << tail;
    // Failed steps marked; the first failure is selected when the page opens.
    EXPECT_EQ(std::regex_search(html, std::regex("class=\"step failed\"[^>]*data-step=\"4\"")), true);
    EXPECT_EQ(std::regex_search(html, std::regex("class=\"step failed\"[^>]*data-step=\"5\"")), true);
    EXPECT_NE(html.find("const selectedOnOpen = 4;"), std::string::npos);
    for (const char* outside : {"src=", "href=", "@import", "url(", "http:", "https:"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
}

TEST(TraceView, ArgumentsMasksAndMarkupShowAsText) {
    const std::string html =
        page(std::string(kStart) +
             R"({"event":"call","t":0,"seq":1,"call":"input_text","args":{"text":{"masked":true,"length":6},"row":2},"status":"VEL_TRUE","duration":0})"
             "\n"
             R"({"event":"call","t":0,"seq":2,"call":"check_text","args":{"text":"<b>&\ud800"},"status":"VEL_NO_CONNECTION","duration":0,"error":"connect to <x>"})"
             "\n");
    EXPECT_NE(html.find("text=(6 units, masked), row=2"), std::string::npos) << html;
    // Markup characters become entities. The lone surrogate has no valid UTF-8 form, so it is
    // shown as its escape.
    EXPECT_NE(html.find("text=&quot;&lt;b&gt;&amp;\\ud800&quot;"), std::string::npos) << html;
    EXPECT_NE(html.find("connect to &lt;x&gt;"), std::string::npos);
    EXPECT_NE(html.find("const selectedOnOpen = 1;"), std::string::npos);
}

// An edited trace of huge screens: the page stays a size a browser opens.
TEST(TraceView, APageDrawsABoundedSizeOfScreens) {
    std::string trace = kStart;
    // Every cell changes from one screen to the next: each is marked.
    std::string rows[2];
    for (int c = 0; c < 1000; ++c) {
        rows[0] += c % 2 ? 'x' : 'y';
        rows[1] += c % 2 ? 'y' : 'x';
    }
    for (int seq = 1; seq <= 40; ++seq) {
        trace += R"({"event":"screen","t":0.1,"seq":)" + std::to_string(seq) + R"(,"shape":{"rows":1000,"cols":1000},"rows":[)";
        for (int r = 0; r < 1000; ++r) trace += (r ? ",\"" : "\"") + rows[seq % 2] + "\"";
        trace += "]}\n" + call(seq, "snapshot", "VEL_TRUE");
    }
    const std::string html = page(trace);
    EXPECT_LT(html.size(), 40u << 20) << html.size();
    EXPECT_NE(html.find("screen not drawn: the page draws at most 32 MiB of screens"), std::string::npos);
    EXPECT_EQ(attribute(html, "data-screen").size(), 40u);  // every step still listed
}

// Traces appended to one file: each session's steps see only its own
// screens, and only the last session tells whether the trace has ended.
TEST(TraceFile, EachSessionReadsOnItsOwnScreens) {
    const std::string trace = std::string(kStart) + screen(1, "abc") + call(1, "snapshot", "VEL_TRUE") +
                              R"({"event":"end","calls":1})" "\n" + kStart + call(1, "can_input", "VEL_TRUE") +
                              screen(2, "abd");  // read by a call still running
    client::TraceFile read;
    std::string error;
    ASSERT_TRUE(client::parseTrace(trace, read, error)) << error;
    ASSERT_EQ(read.steps.size(), 2u);
    EXPECT_EQ(read.steps[0].screen, 0);
    EXPECT_EQ(read.steps[1].screen, -1);  // the screen of the session before is not its own
    ASSERT_EQ(read.screens.size(), 2u);
    EXPECT_EQ(read.screens[1].lines, std::vector<std::u16string>{u"abd"});
    EXPECT_EQ(read.screens[1].previous, -1);  // nor are its changes marked against it
    EXPECT_EQ(read.latest, 1);
    EXPECT_FALSE(read.ended);
    std::vector<client::TraceEntry::Kind> kinds;
    for (const client::TraceEntry& e : read.entries) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<client::TraceEntry::Kind>{client::TraceEntry::Start, client::TraceEntry::Call,
                                                             client::TraceEntry::End, client::TraceEntry::Start,
                                                             client::TraceEntry::Call}));
    std::string text;
    EXPECT_FALSE(client::readTraceFile(tempPath("missing.jsonl").c_str(), text, error));
    EXPECT_EQ(error.rfind("could not read the trace ", 0), 0u) << error;
}

TEST(TraceView, BrokenTracesSayWhichLineAndTornLinesArePassedOverWithANote) {
    struct Case {
        std::string trace;
        bool ok;
        std::string error, note;
    } cases[] = {
        // A line torn by a failed write (a full disk), whole lines after it:
        // what was written is shown, the torn line named.
        {std::string(kStart) + "{\"event\":\"call\"\n" + call(1, "can_input", "VEL_TRUE"), true, "",
         "line 2 is cut short (15 bytes): not shown"},
        {std::string(kStart) + "[1]\n", true, "", "line 2 is cut short (3 bytes): not shown"},
        // The last line torn, as a failed write leaves it.
        {std::string(kStart) + call(1, "can_input", "VEL_TRUE") + "{\"event\":\"ca", true, "",
         "line 3 is cut short (12 bytes): not shown"},
        {"{\"event\":\"sta\n" + std::string(kStart), false, "line 1 of the trace is not a JSON object", ""},
        {call(1, "can_input", "VEL_TRUE"), false, "line 1 comes before the trace's start line", ""},
        // Unknown events are passed over.
        {std::string(kStart) + "{\"event\":\"future\"}\n", true, "", ""},
        // Numbers no int holds, where shapes, areas and cursors stand: passed over, drawn as none.
        {std::string(kStart) +
             "{\"event\":\"screen\",\"seq\":1,\"shape\":{\"rows\":1e300,\"cols\":-1e300},\"rows\":[]}\n"
             "{\"event\":\"screen\",\"seq\":1,\"area\":[1e20,1,-1e20,1],\"rows\":[\"x\"],"
             "\"cursor\":[1e300,-1e300]}\n",
         true, "", ""},
        {"", true, "", ""},
    };
    for (const Case& c : cases) {
        std::string html, tail, error;
        bool ended = false;
        EXPECT_EQ(client::renderTraceView(c.trace, html, error), c.ok) << c.trace;
        EXPECT_EQ(error, c.error);
        if (!c.ok) continue;
        ASSERT_TRUE(client::renderTraceTail(c.trace, 5, tail, ended, error)) << error;
        if (c.note.empty()) {
            EXPECT_EQ(html.find("cut short"), std::string::npos) << html;
            continue;
        }
        EXPECT_NE(html.find("<div class=\"note\"><span>" + c.note), std::string::npos) << html;
        EXPECT_NE(tail.find(c.note), std::string::npos) << tail;
        if (c.trace.find("can_input") != std::string::npos) {
            EXPECT_NE(html.find("<span class=\"call\">can_input"), std::string::npos) << html;
        }
    }
    EXPECT_EQ(VEL_FILE_ERROR, vel_trace_to_html(tempPath("missing.jsonl").c_str(), tempPath("x.html").c_str()));
    EXPECT_NE(std::string(vel_error(nullptr)).find("could not read the trace"), std::string::npos);
    // A tail's bad arguments leave no stale reason of an earlier call.
    int length = 0;
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_trace_tail(tempPath("missing.jsonl").c_str(), 1, nullptr, 8, &length));
    EXPECT_EQ(std::string(vel_error(nullptr)).find("could not read the trace"), std::string::npos) << vel_error(nullptr);
    EXPECT_EQ(VEL_FILE_ERROR, vel_trace_tail(tempPath("missing.jsonl").c_str(), 1, nullptr, 0, &length));
}

}  // namespace
}  // namespace vel::test
