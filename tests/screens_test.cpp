// Screen models against a host showing a fixed screen: the layouts a label
// comes in (dot leaders, "Label:", "===>", above its field, two on a row,
// twice, moved), which screen shows, fill in the model's order with
// secrets masked in the trace (a wait for one too), and the faults of a model file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "running_processor.h"
#include "utf.h"
#include "velnory.h"

namespace vel::test {
namespace {

// A unique_ptr calls its deleter only for a pointer that is not null, so vel_close is not reached
// with null from here when an open gave no terminal.
struct Close {
    void operator()(VelTerminal* t) const { vel_close(t); }
};
using Terminal = std::unique_ptr<VelTerminal, Close>;

// A 24 x 80 screen with `lines` (row, col, text) put on it, as the demo
// host sends it: rows joined with "\n".
std::u16string screen(const std::vector<std::tuple<int, int, std::string>>& lines) {
    // Rows and columns in `lines` count from 1 and the vector from 0, hence the two subtractions:
    // (6, 27) writes at rows[5] from index 26. A text must fit before column 80, or replace()
    // makes its row longer than the others, and must be ASCII, because the columns are counted in
    // bytes here.
    std::vector<std::string> rows(24, std::string(80, ' '));
    for (const auto& [row, col, text] : lines) rows[row - 1].replace(col - 1, text.size(), text);
    std::string joined;
    // The line break goes between rows and not after the last, so the result is 24 * 80 + 23 =
    // 1943 units.
    for (std::size_t r = 0; r < rows.size(); ++r) joined += (r ? "\n" : "") + rows[r];
    std::u16string units;
    utf::fromUtf8(joined, units);
    return units;
}

// A host showing `shown`, its terminal, and the models loaded.
struct Showing {
    // The script is filled before the processor is made from it, and start() returns once the
    // processor listens, so the port given to vel_open is one that already answers. The checks are
    // EXPECT because gtest's ASSERT macros return from the function, which a constructor cannot
    // do.
    explicit Showing(std::u16string shown, const std::vector<std::string>& models = {}) {
        FakeHost::Script script = RunningProcessor::defaultScript();
        script.text = std::move(shown);
        processor = std::make_unique<RunningProcessor>(0, script);
        EXPECT_TRUE(processor->start());
        t.reset(vel_open(nullptr, processor->port()));
        for (const std::string& m : models) EXPECT_EQ(VEL_TRUE, vel_add_screen(t.get(), m.c_str())) << vel_error(t.get());
    }
    // Finds a field on the screen and checks the status. On any status but VEL_TRUE the result is
    // useful for nothing more than that check. Its text belongs to the terminal, so a test must
    // compare it before it asks for the next field.
    VelField field(const char* name, VelStatus expected = VEL_TRUE) {
        VelField f{};
        EXPECT_EQ(expected, vel_find_field(t.get(), name, &f)) << vel_error(t.get());
        return f;
    }
    // Members are destroyed in reverse order, so with the processor declared first the terminal is
    // closed while its host is still running.
    std::unique_ptr<RunningProcessor> processor;
    Terminal t;
};

// Reads up to the terminating zero, so `s` must not be null. The cast relies on velchar_t being a
// 16-bit unit like char16_t.
std::string utf8(const velchar_t* s) {
    const auto* u = reinterpret_cast<const char16_t*>(s);
    return utf::toUtf8(std::u16string_view(u));
}

// Both labels are padded with dots to the same width, so one offset serves both: "User", two
// blanks and ten ". " make 4 + 2 + 20 = 26, and "Password", two blanks and eight ". " make 8 + 2 +
// 16 = 26. With a label at column 27 the field starts at column 53.
const std::string kSignOn = R"({"name": "Sign On", "identify": {"text": "Sign On", "row": 1},
  "fields": [
    {"name": "User", "label": "User", "offset": [0, 26], "length": 10},
    {"name": "Password", "label": "Password", "offset": [0, 26], "length": 10, "secret": true}]})";

// One way a form can present a field. `lines` is the screen, `field` is pasted into a model that
// identifies itself by "Sign On", and the rest is what the lookup must give.
struct Layout {
    const char* name;
    std::vector<std::tuple<int, int, std::string>> lines;
    std::string field;  // the model's field, JSON
    int row, col;       // where it must be found
    std::string text;   // what it holds
};

TEST(Fields, EachLayoutFindsTheFieldByItsLabel) {
    // With an offset the field is at the label's start plus the offset: (4, 10) plus [1, 0] is (5,
    // 10). Without one it starts after the label and one blank: "Name:" fills columns 4 to 8, so
    // its field is at 10. In the "SurName" case the letters before "Name" must rule out row 3;
    // otherwise the label would be found twice.
    const Layout layouts[] = {
        {"dot leaders", {{1, 35, "Sign On"}, {6, 27, "User  . . . . . . . . . . demo"}},
         R"({"name": "F", "label": "User", "offset": [0, 26], "length": 10})", 6, 53, "demo"},
        {"Label:", {{1, 35, "Sign On"}, {9, 4, "Name: Chen Mei"}}, R"({"name": "F", "label": "Name:", "length": 20})", 9,
         10, "Chen Mei"},
        {"===>", {{1, 35, "Sign On"}, {21, 2, "===> 1"}}, R"({"name": "F", "label": "===>", "length": 2})", 21, 7, "1"},
        {"above its field", {{1, 35, "Sign On"}, {4, 10, "Customer number"}, {5, 10, "100003"}},
         R"({"name": "F", "label": "Customer number", "offset": [1, 0], "length": 6})", 5, 10, "100003"},
        {"a word inside another is no label", {{1, 35, "Sign On"}, {3, 2, "SurName"}, {8, 2, "Name  Ada"}},
         R"({"name": "F", "label": "Name", "offset": [0, 6], "length": 10})", 8, 8, "Ada"},
        {"a fixed place", {{1, 35, "Sign On"}, {12, 40, "fixed"}}, R"({"name": "F", "row": 12, "col": 40, "length": 8})",
         12, 40, "fixed"},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        // The model is known by "Sign On", which is why each layout carries that text in row 1;
        // without it no model would match and the lookup would fail before the label is searched.
        Showing s(screen(l.lines), {R"({"name": "S", "identify": "Sign On", "fields": [)" + l.field + "]}"});
        const VelField f = s.field("F");
        EXPECT_EQ(l.row, f.row);
        EXPECT_EQ(l.col, f.col);
        // The fields are longer than what they hold, such as 10 columns for "demo", so this also
        // checks that trailing blanks are dropped.
        EXPECT_EQ(l.text, utf8(f.text));
    }
}

// The places come from the labels alone, so nothing in the model changes when the form moves. In
// "From: 2026  To: 2027" the first value is 6 columns after the start and the second 16: at (5, 3)
// they are found in columns 9 and 19.
TEST(Fields, TwoOnOneRowAndAMovedFormAreFoundByTheSameModel) {
    const std::string model = R"({"name": "Range", "identify": "Range",
      "fields": [{"name": "From", "label": "From:", "length": 4}, {"name": "To", "label": "To:", "length": 4}]})";
    struct Case {
        int row, col;
    } places[] = {{5, 3}, {17, 41}};
    for (const Case& at : places) {
        SCOPED_TRACE(at.row);
        Showing s(screen({{1, 2, "Range"}, {at.row, at.col, "From: 2026  To: 2027"}}), {model});
        const VelField from = s.field("From");
        EXPECT_EQ(at.row, from.row);
        EXPECT_EQ(at.col + 6, from.col);
        EXPECT_EQ("2026", utf8(from.text));  // the text is the terminal's until the next call
        const VelField to = s.field("To");
        EXPECT_EQ(at.row, to.row);
        EXPECT_EQ(at.col + 16, to.col);
        EXPECT_EQ("2027", utf8(to.text));
        // The names are given against the model's order on purpose. "From" must still be typed
        // first, and with its own text "2029", so the fill has to reorder names and texts
        // together.
        const char* names[] = {"To", "From"};
        const velchar_t* texts[] = {VELTEXT("2030"), VELTEXT("2029")};
        s.processor->host().clear();
        ASSERT_EQ(VEL_TRUE, vel_fill(s.t.get(), names, texts, 2)) << vel_error(s.t.get());
        std::vector<std::string> typed;
        // rfind with position 0 tests for a prefix, so other calls the host recorded during the
        // fill are left out of the comparison.
        for (const std::string& call : s.processor->host().calls())
            if (call.rfind("inputText", 0) == 0) typed.push_back(call);
        const std::string r = std::to_string(at.row);
        // In the model's order, each cleared first.
        EXPECT_EQ((std::vector<std::string>{"inputText(" + r + "," + std::to_string(at.col + 6) + ",0,0,\"2029\",true)",
                                            "inputText(" + r + "," + std::to_string(at.col + 16) + ",0,0,\"2030\",true)"}),
                  typed);
    }
}

// "Buyer" searches the whole screen and meets "Name" in rows 7 and 15, so it must be refused
// rather than take the first. The area of "Seller" covers rows 10 to 24, which leaves the label at
// (15, 2) and puts the field at (15, 8).
TEST(Fields, ALabelTwiceNamesThePlacesAndAnAreaTellsThemApart) {
    const auto shown = screen({{1, 2, "Orders"}, {7, 2, "Name  Ada"}, {15, 2, "Name  Bruno"}});
    Showing s(shown, {R"({"name": "Orders", "identify": "Orders", "fields": [
        {"name": "Buyer", "label": "Name", "offset": [0, 6], "length": 10},
        {"name": "Seller", "label": "Name", "offset": [0, 6], "length": 10, "area": [10, 1, 24, 80]}]})"});
    s.field("Buyer", VEL_LABEL_AMBIGUOUS);
    const std::string error = vel_error(s.t.get());
    EXPECT_NE(std::string::npos, error.find("\"Name\"")) << error;
    EXPECT_NE(std::string::npos, error.find("\"Buyer\"")) << error;
    EXPECT_NE(std::string::npos, error.find("\"Orders\"")) << error;
    // The places named are those of the labels, not of the fields six columns further right.
    EXPECT_NE(std::string::npos, error.find("(7, 2) and (15, 2)")) << error;
    EXPECT_EQ("Bruno", utf8(s.field("Seller").text));
}

TEST(Fields, WhatIsNotThereIsToldWithTheScreenAndTheLabel) {
    Showing s(screen({{1, 35, "Sign On"}, {6, 27, "User  . . . . . . . . . ."}}),
              {kSignOn, R"({"name": "Menu", "identify": "Main Menu", "fields": []})"});
    s.field("Password", VEL_LABEL_NOT_FOUND);
    EXPECT_EQ(std::string("the label \"Password\" of the field \"Password\" is not on the screen \"Sign On\""),
              vel_error(s.t.get()));
    // A name the model lacks is a different status from a label the screen lacks, and the message
    // lists the names that would have worked.
    s.field("Selection", VEL_NO_SUCH_FIELD);
    EXPECT_NE(std::string::npos, std::string(vel_error(s.t.get())).find("its fields: \"User\", \"Password\""));

    Showing other(screen({{1, 2, "Something else"}}), {kSignOn});
    // An unknown screen gives the same status as an unknown field name, so the message is what
    // tells the two apart.
    other.field("User", VEL_NO_SUCH_FIELD);
    EXPECT_NE(std::string::npos, std::string(vel_error(other.t.get())).find("a screen no model knows"));
    // The name starts as "x" to prove that the call writes an empty string even when it answers
    // VEL_FALSE.
    const char* name = "x";
    EXPECT_EQ(VEL_FALSE, vel_screen_name(other.t.get(), &name));
    EXPECT_STREQ("", name);
    EXPECT_EQ(VEL_TIMED_OUT, vel_wait_screen(other.t.get(), "Sign On", 30));
    EXPECT_NE(std::string::npos, std::string(vel_error(other.t.get())).find("no model knew the screen"));
    // A name that no loaded model has is an error in the call, so it is refused instead of ending
    // as a timeout like the wait for "Sign On" above.
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_wait_screen(other.t.get(), "Nowhere", 0));
}

// "Menu" is loaded before "Any", and both match when a case holds, so getting "Menu" shows that
// load order decides. "Any" asks for no more than "MAIN", which is on the screen in all cases, so
// a "Menu" that fails one mark falls through to it. "Main Menu" starts at column 35, hence 35
// holds and 36 does not.
TEST(Screens, TheFirstModelWhoseEveryMarkHoldsNamesTheScreen) {
    const auto shown = screen({{1, 2, "MAIN"}, {1, 35, "Main Menu"}, {21, 2, "===>"}});
    struct Case {
        std::string identify;
        bool shows;
    } cases[] = {
        {R"("Main Menu")", true},
        {R"({"text": "Main Menu", "row": 1})", true},
        {R"({"text": "Main Menu", "row": 2})", false},
        {R"({"text": "Main Menu", "row": 1, "col": 35})", true},
        {R"({"text": "Main Menu", "row": 1, "col": 36})", false},
        {R"({"text": "===>", "area": [20, 1, 24, 10]})", true},
        {R"({"text": "===>", "area": [1, 1, 10, 80]})", false},
        {R"([{"text": "MAIN", "row": 1}, "===>"])", true},
        {R"([{"text": "MAIN", "row": 1}, "Sign On"])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identify);
        Showing s(shown, {R"({"name": "Menu", "identify": )" + c.identify + "}", R"({"name": "Any", "identify": "MAIN"})"});
        const char* name = nullptr;
        EXPECT_EQ(VEL_TRUE, vel_screen_name(s.t.get(), &name));
        EXPECT_STREQ(c.shows ? "Menu" : "Any", name);
        // The mismatching cases wait 0 ms, since the host's screen is fixed and more time would
        // not change the answer.
        EXPECT_EQ(c.shows ? VEL_TRUE : VEL_TIMED_OUT, vel_wait_screen(s.t.get(), "Menu", c.shows ? 1000 : 0));
    }
}

TEST(Fill, FindsEveryFieldFirstAndTypesNothingWhenOneFails) {
    Showing s(screen({{1, 35, "Sign On"}, {6, 27, "User  . . . . . . . . . ."}, {7, 27, "Password  . . . . . . . ."},
                      {9, 2, "Level: 3"}}),
              {R"({"name": "Sign On", "identify": "Sign On", "fields": [
                  {"name": "User", "label": "User", "offset": [0, 26], "length": 10},
                  {"name": "Password", "label": "Password", "offset": [0, 26], "length": 10, "secret": true},
                  {"name": "Level", "label": "Level:", "length": 2, "read_only": true}]})"});
    // The port in the name keeps tests that run at the same time from sharing a trace file, and
    // removing a leftover keeps old lines out of the searches below.
    const std::string trace = (std::filesystem::temp_directory_path() / ("fields-" + std::to_string(s.processor->port()) + ".jsonl")).string();
    std::remove(trace.c_str());
    ASSERT_EQ(VEL_TRUE, vel_set_trace(s.t.get(), trace.c_str()));
    // Counts the texts typed since the host started; the comparison adds 1 for a call that begins
    // with "inputText" and 0 for others.
    const auto inputs = [&] {
        int n = 0;
        for (const std::string& call : s.processor->host().calls()) n += call.rfind("inputText", 0) == 0;
        return n;
    };
    // The good field comes first in both lists. A fill that typed as it went would have typed
    // "User" before reaching the bad name, and the count of 0 below would fail.
    const char* withUnknown[] = {"User", "Nickname"};
    const char* withReadOnly[] = {"User", "Level"};
    const velchar_t* two[] = {VELTEXT("demo"), VELTEXT("x")};
    EXPECT_EQ(VEL_NO_SUCH_FIELD, vel_fill(s.t.get(), withUnknown, two, 2));
    EXPECT_EQ(VEL_READ_ONLY, vel_fill(s.t.get(), withReadOnly, two, 2));
    EXPECT_NE(std::string::npos, std::string(vel_error(s.t.get())).find("\"Level\""));
    // A name given twice would leave it open which text counts, so the call is refused as a whole.
    const char* twice[] = {"User", "User"};
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_fill(s.t.get(), twice, two, 2));
    EXPECT_EQ(0, inputs());

    const char* signOn[] = {"Password", "User"};
    const velchar_t* credentials[] = {VELTEXT("hunter2"), VELTEXT("demo")};
    ASSERT_EQ(VEL_TRUE, vel_fill(s.t.get(), signOn, credentials, 2)) << vel_error(s.t.get());
    EXPECT_EQ(2, inputs());
    // A wait for a secret field's text keeps the text out of the trace and the error.
    EXPECT_EQ(VEL_TIMED_OUT, vel_wait_field(s.t.get(), "Password", VELTEXT("hunter2"), 20));
    // The error must still be of use without the text, so it names the field instead.
    EXPECT_EQ(std::string::npos, std::string(vel_error(s.t.get())).find("hunter2")) << vel_error(s.t.get());
    EXPECT_NE(std::string::npos, std::string(vel_error(s.t.get())).find("secret field \"Password\""));
    // Tracing is turned off before the file is read and removed, so that the terminal is done with
    // it by then.
    vel_set_trace(s.t.get(), nullptr);
    std::ifstream in(trace);
    std::stringstream lines;
    lines << in.rdbuf();
    std::remove(trace.c_str());
    const std::string written = lines.str();
    EXPECT_EQ(std::string::npos, written.find("hunter2"));
    EXPECT_NE(std::string::npos, written.find("\"text\":\"demo\""));
    // The mask keeps the length of the text, 7 for "hunter2", and nothing else of it.
    EXPECT_NE(std::string::npos, written.find("{\"masked\":true,\"length\":7}"));
    EXPECT_NE(std::string::npos, written.find("\"call\":\"fill\""));
}

TEST(Trace, AReadOfTheScreenOrAPartKeepsASecretFieldsEchoOut) {
    Showing s(screen({{1, 35, "Sign On"}, {6, 27, "User  . . . . . . . . . . demo"},
                      {7, 27, "Password  . . . . . . . . hunter2"}}),
              {kSignOn});
    const std::string trace =
        (std::filesystem::temp_directory_path() / ("part-" + std::to_string(s.processor->port()) + ".jsonl")).string();
    std::remove(trace.c_str());
    ASSERT_EQ(VEL_TRUE, vel_set_trace(s.t.get(), trace.c_str()));
    // `owned` picks the call: vel_read_text hands out the terminal's own text, vel_get_text copies
    // into a buffer of the caller. The last read is exactly the secret field: 10 columns from 53
    // end at 62.
    struct Read {
        const char* name;
        int r1, c1, r2, c2;
        bool owned;
    } reads[] = {
        {"read_text of the whole screen", 1, 1, 24, 80, true},  // the trace's screen, the field starred
        {"get_text of the secret's row", 7, 1, 7, 80, false},
        {"read_text of the secret's row", 7, 1, 7, 80, true},
        {"read_text of three rows", 6, 1, 8, 80, true},
        {"read_text of the field alone", 7, 53, 7, 62, true},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        int length = 0;
        if (r.owned) {
            const velchar_t* text = nullptr;
            ASSERT_EQ(VEL_TRUE, vel_read_text(s.t.get(), r.r1, r.c1, r.r2, r.c2, &text, &length)) << vel_error(s.t.get());
            EXPECT_NE(std::string::npos, utf8(text).find("hunter2"));  // the caller gets the screen as it is
        } else {
            // 100 units are enough because the one case that comes here reads a single row of 80.
            velchar_t out[100];
            ASSERT_EQ(VEL_TRUE, vel_get_text(s.t.get(), r.r1, r.c1, r.r2, r.c2, out, 100, &length)) << vel_error(s.t.get());
        }
    }
    vel_set_trace(s.t.get(), nullptr);
    std::ifstream in(trace);
    std::stringstream lines;
    lines << in.rdbuf();
    std::remove(trace.c_str());
    EXPECT_NE(std::string::npos, lines.str().find("\"call\":\"read_text\""));
    EXPECT_EQ(std::string::npos, lines.str().find("hunter2")) << lines.str();
    // The stars replace the 7 characters of the echo and the field's 3 remaining columns stay
    // blank, so the row keeps its width and later columns their place. The next check makes sure
    // that an ordinary field is not masked along with it.
    EXPECT_NE(std::string::npos, lines.str().find("Password  . . . . . . . . *******   ")) << lines.str();
    EXPECT_NE(std::string::npos, lines.str().find("User  . . . . . . . . . . demo ")) << lines.str();
}

// The host's refusal comes back as VEL_FALSE, not as one of the statuses for a wrong call. The
// host itself cannot know the field's name, so the fill has to add it, with the place: column 27
// plus 26 is 53.
TEST(Fill, AHostsNoNamesTheField) {
    // Showing always uses the default script, so a host that refuses is set up by hand here. The
    // processor is again declared before the terminal in order to outlive it.
    FakeHost::Script script = RunningProcessor::defaultScript();
    script.text = screen({{1, 35, "Sign On"}, {6, 27, "User  . . . . . . . . . ."}});
    script.result = false;
    RunningProcessor processor(0, script);
    ASSERT_TRUE(processor.start());
    Terminal t(vel_open(nullptr, processor.port()));
    ASSERT_EQ(VEL_TRUE, vel_add_screen(t.get(), kSignOn.c_str()));
    const char* names[] = {"User"};
    const velchar_t* texts[] = {VELTEXT("demo")};
    EXPECT_EQ(VEL_FALSE, vel_fill(t.get(), names, texts, 1));
    EXPECT_NE(std::string::npos, std::string(vel_error(t.get())).find("field \"User\" at (6, 53)"));
}

TEST(Fill, WithAMoveKeyTypesAtTheCursorOnceItIsInTheField) {
    // The fake host's cursor stands at 3, 7 whatever is pressed.
    Showing s(screen({{1, 2, "Form"}, {3, 1, "Name:"}, {4, 1, "City:"}}),
              {R"({"name": "Form", "identify": "Form", "move_key": "[down]", "fields": [
                  {"name": "Name", "label": "Name:", "length": 10}, {"name": "City", "label": "City:", "length": 10}]})"});
    // "Name:" takes columns 1 to 5 of row 3, so its field starts at (3, 7), right where the cursor
    // stands. The text then goes out with row and column 0, which stands for the cursor's place,
    // instead of 3 and 7.
    const char* name[] = {"Name"};
    const velchar_t* text[] = {VELTEXT("Ada")};
    ASSERT_EQ(VEL_TRUE, vel_fill(s.t.get(), name, text, 1)) << vel_error(s.t.get());
    const auto calls = s.processor->host().calls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "inputText(0,0,0,0,\"Ada\",true)"));
    // The field of "City" is at (4, 7), and a cursor that never leaves row 3 cannot get there. The
    // fill must give up with an error instead of typing into the wrong field or pressing the key
    // forever.
    const char* city[] = {"City"};
    EXPECT_EQ(VEL_FALSE, vel_fill(s.t.get(), city, text, 1));
    const std::string error = vel_error(s.t.get());
    EXPECT_NE(std::string::npos, error.find("the cursor did not come to the field \"City\" at (4, 7)")) << error;
    EXPECT_NE(std::string::npos, error.find("by [down]")) << error;
}

// "Password" is missing from the screen, yet the call as a whole succeeds and the failure stays in
// that field's own status. The entries come in the model's order, and the array is the terminal's,
// so it is read before the next call.
TEST(Fields, ReadFieldsGivesEachWithItsOwnStatus) {
    Showing s(screen({{1, 35, "Sign On"}, {6, 27, "User  . . . . . . . . . . demo"}}), {kSignOn});
    const char* name = nullptr;
    const VelField* fields = nullptr;
    int count = 0;
    ASSERT_EQ(VEL_TRUE, vel_read_fields(s.t.get(), &name, &fields, &count));
    EXPECT_STREQ("Sign On", name);
    ASSERT_EQ(2, count);
    EXPECT_STREQ("User", fields[0].name);
    EXPECT_EQ(VEL_TRUE, fields[0].status);
    EXPECT_EQ("demo", utf8(fields[0].text));
    EXPECT_STREQ("Password", fields[1].name);
    EXPECT_EQ(VEL_LABEL_NOT_FOUND, fields[1].status);
    EXPECT_EQ(1, fields[1].secret);
    // Trailing blanks in the wanted text do not count: "demo  " matches a field that reads as
    // "demo".
    EXPECT_EQ(VEL_TRUE, vel_wait_field(s.t.get(), "User", VELTEXT("demo  "), 1000));
    EXPECT_EQ(VEL_TIMED_OUT, vel_wait_field(s.t.get(), "User", VELTEXT("other"), 20));
    EXPECT_NE(std::string::npos, std::string(vel_error(s.t.get())).find("it held \"demo\""));
}

TEST(Models, AFaultyFileIsNamedWithItsFault) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("screens-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Each text has a single fault, so the message can be tied to it. `fault` is a part of the
    // message, not the whole.
    struct Case {
        std::string json, fault;
    } cases[] = {
        {"{", "not well-formed JSON"},
        {R"({"identify": "X"})", "no \"name\""},
        {R"({"name": "X"})", "no \"identify\""},
        {R"({"name": "X", "identify": "X", "colour": 1})", "\"colour\""},
        {R"({"name": "X", "identify": "X", "fields": [{"name": "F", "label": "L"}]})", "no \"length\""},
        {R"({"name": "X", "identify": "X", "fields": [{"name": "F", "length": 3}]})", "needs a \"label\""},
        {R"({"name": "X", "identify": "X", "fields": [{"name": "F", "label": "L", "row": 1, "col": 1, "length": 3}]})",
         "both"},
        {R"({"name": "X", "identify": "X", "fields": [{"name": "F", "label": "L", "length": 0}]})", "from 1 to 1000"},
        {R"({"name": "X", "identify": "X", "fields": [{"name": "F", "label": "L", "length": 2}, {"name": "F", "label": "M", "length": 2}]})",
         "two fields are named \"F\""},
    };
    // No host is started for this test, because loading models reads files and needs no
    // connection.
    Terminal t(vel_open(nullptr, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto file = dir / "bad.json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is loaded. Opening it again for the next case replaces the old text, and the
        // folder never holds more than one faulty model.
        std::ofstream(file) << c.json;
        EXPECT_EQ(VEL_BAD_ARGUMENT, vel_load_screens(t.get(), dir.string().c_str()));
        const std::string error = vel_error(t.get());
        // The call is given the folder, so the message has to say which file in it is at fault.
        EXPECT_NE(std::string::npos, error.find("bad.json: ")) << error;
        EXPECT_NE(std::string::npos, error.find(c.fault)) << error;
    }
    std::ofstream(dir / "bad.json") << kSignOn;
    // The folder now holds a good model and a file that is none. The load succeeds, which shows
    // that files without the .json ending are passed over.
    std::ofstream(dir / "notes.txt") << "not a model";
    EXPECT_EQ(VEL_TRUE, vel_load_screens(t.get(), dir.string().c_str())) << vel_error(t.get());
    // The same call also takes the path of a single file. One that cannot be read has a status of
    // its own, apart from a file with bad content.
    EXPECT_EQ(VEL_FILE_ERROR, vel_load_screens(t.get(), (dir / "missing.json").string().c_str()));
    EXPECT_NE(std::string::npos, std::string(vel_error(t.get())).find("missing.json: cannot be read"));
    EXPECT_EQ(VEL_BAD_ARGUMENT, vel_load_screens(t.get(), nullptr));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vel::test
