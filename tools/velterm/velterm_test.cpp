// The parts of velterm that need no host: the words of a script line, the
// keys of a recording and what a recording writes. What needs a host is
// tested against the demo host (examples/tests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_keys.h"
#include "keymap.h"
#include "recording.h"
#include "screen_model.h"
#include "texts.h"
#include "words.h"

using namespace velterm;

namespace {

// The cases fix the quoting rules: a `#` starts a comment only at the start of a word, so "a#b"
// stays whole. In double quotes a backslash is dropped only before a quote or another backslash,
// so \n stays as two characters. An empty pair of quotes is still a word, and quoted and bare
// pieces that touch make one word.
TEST(Words, SplitsLikeAShell) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"# a comment", {}},
        {"  keys [enter]  ", {"keys", "[enter]"}},
        {"check-text \"Main Menu\"", {"check-text", "Main Menu"}},
        {"check-text 'say \"hi\"'", {"check-text", "say \"hi\""}},
        {R"(input 1 2 "a \"q\" \\ \n")", {"input", "1", "2", R"(a "q" \ \n)"}},
        {"keys demo[tab]x # then enter", {"keys", "demo[tab]x"}},
        {"keys a#b", {"keys", "a#b"}},
        {"text 1 1 24 80\r", {"text", "1", "1", "24", "80"}},
        {"reset-term \"\"", {"reset-term", ""}},
        {"input 6 53 ab\"c d\"'e'", {"input", "6", "53", "abc de"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        std::string error;
        // A line that does not split ends the test here, since its words would mean nothing in the
        // comparison below.
        ASSERT_TRUE(splitWords(c.line, words, error)) << c.line << ": " << error;
        EXPECT_EQ(words, c.words) << c.line;
    }
}

// In the third line the last quote is escaped and belongs to the text, so the quote opened before
// `a` is still open at the end.
TEST(Words, ReportsAnUnclosedQuote) {
    for (const char* line : {"check-text \"Main", "check-text 'Main", "x \"a\\\""}) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_FALSE(splitWords(line, words, error)) << line;
        EXPECT_NE(error.find("quote"), std::string::npos) << error;
    }
}

// What a person's terminal sends, as "text" and <Key> items.
std::string shown(const std::vector<Typed>& typed) {
    // Quotes around each text show how the reader grouped it: "demo" has to come as one item, not
    // as four letters.
    std::string s;
    for (const Typed& t : typed) s += t.key == Key::None ? "\"" + t.text + "\"" : "<" + keyName(t.key) + ">";
    return s;
}

TEST(KeyReader, TurnsTerminalBytesIntoTextAndKeys) {
    struct Case {
        std::vector<std::string> feeds;  // what arrived, read by read
        const char* typed;
    } cases[] = {
        {{"demo\tpw\r"}, "\"demo\"<Tab>\"pw\"<Enter>"},
        {{"\x1b[Z\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA"}, "<Backtab><Up><Down><Right><Left><Up>"},
        {{"\x1b[H\x1b[1~\x1bOH\x1b[3~\x7f\x08"}, "<Home><Home><Home><Delete><Backspace><Backspace>"},
        {{"\x1b[2~\x1b[F\x1b[4~\x1bOF\x1b[5~\x1b[6~"}, "<Insert><End><End><End><PgUp><PgDn>"},
        {{"\x01\x05\x15\x17\x1a"}, "<Ctrl-A><Ctrl-E><Ctrl-U><Ctrl-W><Ctrl-Z>"},
        {{"\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[24~"}, "<F1><F4><F5><F10><F12>"},
        // Shift makes F1-F12 F13-F24: xterm's modifier 2, and rxvt's own numbers
        {{"\x1b[1;2P\x1b[1;2S\x1b[15;2~\x1b[24;2~\x1b[25~\x1b[34~"}, "<F13><F16><F17><F24><F13><F20>"},
        {{"\x1b[[A\x1b[[E"}, "<F1><F5>"},  // the Linux console
        {{"\x0c\x1d\x03"}, "<Clear><?><?>"},
        {{"a\x1b[1;5Cb"}, "\"a\"<Right>\"b\""},           // Ctrl-Right is Right
        {{"\xc3\xa9[x\xc2\x85y"}, "\"\xc3\xa9[xy\""},  // a C1 control is no text
        {{"\x1bx\x1b[99~z"}, "\"z\""},                     // Alt-x, an unknown key
        // Sequences and characters cut between two reads
        {{"\x1b[", "15~"}, "<F5>"},
        {{"\x1b", "OP"}, "<F1>"},
        {{"\xc3", "\xa9"}, "\"\xc3\xa9\""},
    };
    for (const Case& c : cases) {
        KeyReader reader;
        std::vector<Typed> typed;
        for (const std::string& f : c.feeds)
            for (Typed& t : reader.feed(f)) typed.push_back(std::move(t));
        EXPECT_EQ(shown(typed), c.typed) << c.feeds[0];  // Ctrl-] and Ctrl-C have no key name: <?>
        EXPECT_FALSE(reader.pending()) << c.feeds[0];
    }
    KeyReader reader;
    EXPECT_TRUE(reader.feed("\x1b").empty());  // a lone ESC waits, then is the Escape key
    EXPECT_TRUE(reader.pending());
    EXPECT_EQ(shown(reader.flush()), "<Esc>");
    EXPECT_TRUE(reader.feed("\x1b[1").empty());  // a sequence cut short is dropped
    EXPECT_TRUE(reader.flush().empty());
    EXPECT_EQ(shown(reader.feed("a")), "\"a\"");
    EXPECT_EQ(shown(reader.feed("\x1d")), "<?>");
    EXPECT_EQ(reader.feed("\x1d")[0].key, Key::End);
}

// A Windows console's key events come out as the keys the reader names.
TEST(ConsoleKeys, NameTheKeysAsATerminalsBytesDo) {
    constexpr unsigned shift = ConsoleKeys::kShift, ctrl = ConsoleKeys::kLeftCtrl;
    struct Event {
        unsigned key;
        char16_t unit;
        unsigned modifiers;
    };
    struct Case {
        std::vector<Event> events;
        const char* typed;
    } cases[] = {
        {{{0x44, u'd', 0}, {0x09, u'\t', 0}, {0x09, u'\t', shift}, {0x0d, u'\r', 0}}, "\"d\"<Tab><Backtab><Enter>"},
        {{{0x26, 0, 0}, {0x28, 0, 0}, {0x27, 0, 0}, {0x25, 0, 0}, {0x24, 0, 0}, {0x2e, 0, 0}, {0x08, 8, 0}},
         "<Up><Down><Right><Left><Home><Delete><Backspace>"},
        {{{0x70, 0, 0}, {0x73, 0, 0}, {0x74, 0, 0}, {0x7b, 0, 0}}, "<F1><F4><F5><F12>"},
        // the keys of terminal programs
        {{{0x2d, 0, 0}, {0x23, 0, 0}, {0x21, 0, 0}, {0x22, 0, 0}, {0x41, 0x01, ctrl}, {0x5a, 0x1a, ctrl}},
         "<Insert><End><PgUp><PgDn><Ctrl-A><Ctrl-Z>"},
        {{{0x70, 0, shift}, {0x7b, 0, shift}, {0x7c, 0, 0}, {0x87, 0, 0}}, "<F13><F24><F13><F24>"},
        // Ctrl-] as the console gives it, with or without its character; Ctrl-L, Ctrl-C
        {{{0xdd, 0x1d, ctrl}, {0xdd, 0, ctrl | shift}, {0x4c, 0x0c, ctrl}, {0x43, 0x03, ctrl}}, "<?><?><Clear><?>"},
        // Shift and Ctrl alone; text beyond ASCII, a pair of surrogates among it
        {{{0x10, 0, shift}, {0x11, 0, ctrl}, {0, u'\u00fc', 0}, {0, 0xd834, 0}, {0, 0xdd1e, 0}, {0, u'x', 0}},
         "\"\xc3\xbc\xf0\x9d\x84\x9ex\""},
    };
    for (const Case& c : cases) {
        ConsoleKeys keys;
        std::string bytes;
        for (const Event& e : c.events) keys.add(e.key, e.unit, e.modifiers, bytes);
        KeyReader reader;
        std::string typed = shown(reader.feed(bytes));
        EXPECT_EQ(typed, c.typed);
    }
    // Esc alone, as the recorder takes it once no more bytes come.
    ConsoleKeys keys;
    std::string bytes;
    keys.add(0x1b, 0x1b, 0, bytes);
    KeyReader reader;
    EXPECT_TRUE(reader.feed(bytes).empty());
    EXPECT_EQ(shown(reader.flush()), "<Esc>");
}

// The vt host's names for every key (its own test presses each of them).
TEST(KeyMap, VtNamesEveryKey) {
    const KeyMap map = KeyMap::vt();
    EXPECT_EQ(map[Key::Enter], "[enter]");
    EXPECT_EQ(map[Key::Backspace], "[backspace]");
    EXPECT_EQ(map[Key::F1], "[f1]");
    EXPECT_EQ(map[keyNamed("f13")], "[f13]");
    EXPECT_EQ(map[Key::Escape], "[esc]");
    EXPECT_EQ(map[keyNamed("end")], "[end]");
    EXPECT_EQ(map[keyNamed("pgdn")], "[pgdn]");
    EXPECT_EQ(map[keyNamed("ctrl-w")], "[ctrl-w]");
    EXPECT_EQ(keyName(keyNamed("ctrl-w")), "Ctrl-W");
    EXPECT_EQ(KeyMap()[Key::Escape], "");  // the demo host has none
}

// A new map holds the demo host's keys, and parse replaces only those the file names.
TEST(KeyMap, DemoNamesAndAKeysFile) {
    KeyMap map;
    EXPECT_EQ(map[Key::Enter], "[enter]");
    EXPECT_EQ(map[keyNamed("f13")], "[pf13]");
    EXPECT_EQ(map[Key::Backtab], "[backtab]");
    EXPECT_EQ(map[Key::Backspace], "");  // the demo host has none
    std::string error;
    // One text tries the whole file syntax: comment and blank lines, a CR before the line end, a
    // comment after the keys, `-` for a key the host lacks, and quotes that keep a trailing blank.
    ASSERT_TRUE(map.parse("# another host\n\nf13 [pa1]\r\nbackspace [backspace]  # it has one\nclear -\n"
                          "enter \"[enter] \"\n",
                          "keys.txt", error))
        << error;
    EXPECT_EQ(map[keyNamed("f13")], "[pa1]");
    EXPECT_EQ(map[Key::Backspace], "[backspace]");
    EXPECT_EQ(map[Key::Clear], "");
    EXPECT_EQ(map[Key::Enter], "[enter] ");
    EXPECT_EQ(map[Key::F1], "[pf1]");  // not named: the demo host's

    struct Case {
        const char* text;
        const char* error;
    } bad[] = {
        {"f25 [pf25]", "keys.txt:1: unknown key 'f25'"},
        {"enter\n", "keys.txt:1: expected KEY HOST-KEYS"},
        {"\nenter [enter] x", "keys.txt:2: expected KEY HOST-KEYS"},
        {"enter ''", "keys.txt:1: HOST-KEYS must not be empty"},
        {"enter \"[enter]", "keys.txt:1: no closing \" quote"},
    };
    for (const Case& c : bad) {
        KeyMap m;
        EXPECT_FALSE(m.parse(c.text, "keys.txt", error)) << c.text;
        // rfind from position 0 tests only the beginning, so the message may go on after the
        // expected part.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// A small screen from its rows, each padded to 30 columns.
Rows screen(std::initializer_list<const char16_t*> rows) {
    Rows r;
    for (const char16_t* row : rows) {
        r.emplace_back(row);
        // Pads with blanks, as Rows asks for rows of the screen's full width; a longer row would
        // be cut to 30.
        r.back().resize(30, u' ');
    }
    return r;
}

// Two or more blanks part the texts of a row, while single ones stay inside: "1. Lookup  Done"
// holds two texts, and only "Done" is new after the menu.
TEST(Recording, WaitsForWhatTheAnswerBrought) {
    const Rows signOn = screen({u" SIGNON    Sign On      DEMO1", u"", u"  User . . demo"});
    const Rows menu = screen({u" MENU     Main Menu     DEMO1", u"  1. Lookup", u" Selection 1"});
    const Rows menuAgain = screen({u" MENU     Main Menu     DEMO1", u"  1. Lookup", u" Selection 9 not valid."});
    struct Case {
        // References let the cases share the screens above. The screen built inside the last case
        // lives as long as `cases`, because brace initialization of an aggregate extends its life.
        const Rows &before, &after;
        const char16_t* sought;
    } cases[] = {
        {signOn, menu, u"Main Menu"},                      // the new title
        {menu, menuAgain, u"Selection 9 not valid."},      // the same title: the longest new text
        {menuAgain, menuAgain, u""},                       // nothing new
        {menu, screen({u"", u"  1. Lookup  Done"}), u"Done"},  // no title
    };
    for (const Case& c : cases) EXPECT_EQ(newText(c.before, c.after).text, c.sought);
    // "Sign On" fills columns 12 to 18 of 30, between two other texts, and is the nearest to the
    // middle.
    EXPECT_EQ(titleOf(signOn).text, u"Sign On");
    // Only row 1 can hold a title, so the text on row 2 does not count.
    EXPECT_EQ(titleOf(screen({u"", u"x"})).text, u"");
}

TEST(Recording, WritesEachFormatWithoutTheSecret) {
    const Rows signOn = screen({u"          Sign On", u"", u""});
    const Rows menu = screen({u"         Main Menu", u"", u""});
    Recording r;
    r.start(signOn);
    r.pressed(Key::Down, "[down]");
    r.typed("demo", 2, 5, true);                   // the move to a known place is not needed
    r.pressed(Key::Tab, "[tab]");
    r.typed("hunter2[", 3, 5, false);              // not shown: a secret
    r.pressed(Key::Tab, "[tab]");
    r.typed("a[b \"q\" \xc3\xa9", 0, 0, true);  // place unknown: typed as keys
    r.pressed(Key::Enter, "[enter]");
    r.answered(signOn, menu);
    r.pressed(Key::Clear, "[clear]");
    r.answered(menu, menu);
    r.finish(menu);
    EXPECT_EQ(r.secrets(), 1);

    const std::string vt = r.write(ScriptFormat::Vt, "x", "port 1");
    EXPECT_NE(vt.find("wait \"Sign On\"\ninput 2 5 \"demo\"\ninput --env 3 5 VELNORY_SECRET_1\n"
                      "keys \"[tab]a[[b \\\"q\\\" \xc3\xa9[enter]\"\nwait \"Main Menu\"\nkeys \"[clear]\"\n"
                      "wait-input\ncheck-text-in 1 1 1 30 \"Main Menu\"\n"),
              std::string::npos)
        << vt;
    const std::string py = r.write(ScriptFormat::Pytest, "recording", "port 1");
    EXPECT_NE(py.find("def test_recording(terminal):\n"
                      "    for name in (\"VELNORY_SECRET_1\",):\n"
                      "        if name not in os.environ:\n"
                      "            pytest.fail(f\"{name} is not set: the recording typed it as a secret; set it to "
                      "replay\", pytrace=False)\n"
                      "    expect(terminal).to_have_text(\"Sign On\")\n"
                      "    terminal.type(\"demo\", 2, 5)\n"
                      "    terminal.type(os.environ[\"VELNORY_SECRET_1\"], 3, 5, secret=True)\n"),
              std::string::npos)
        << py;
    const std::string java = r.write(ScriptFormat::Junit, "LoginTest", "port 1");
    EXPECT_NE(java.find("class LoginTest {"), std::string::npos) << java;
    EXPECT_NE(java.find("terminal.press(\"[tab]a[[b \\\"q\\\" \\u00e9[enter]\")"), std::string::npos) << java;
    EXPECT_NE(java.find("terminal.typeSecret(secret(\"VELNORY_SECRET_1\"), 3, 5, false);"), std::string::npos) << java;
    for (const std::string* file : {&vt, &py, &java}) {
        EXPECT_EQ(file->find("hunter2"), std::string::npos) << *file;
        EXPECT_NE(file->find("VELNORY_SECRET_1: typed at 3 5"), std::string::npos) << *file;
    }
}

TEST(ScreenModel, AFieldIsNamedByTheTextLeftOfItOnItsRow) {
    struct Case {
        const char16_t* row;
        int col, end;
        const char16_t* label;
        int labelCol, length;
    } cases[] = {
        {u"  User  . . . . . . . . . .            Next", 30, 0, u"User", 3, 10},  // dot leaders: a blank field up to the next text
        {u"  User  . . . . . . . . . .  demo      Next", 30, 0, u"User", 3, 4},  // one that holds a text: that text
        {u"   Name: Chen Mei", 10, 0, u"Name", 4, 8},                             // "Label:", a field that holds text
        {u" ===> 1", 7, 0, u"===>", 2, 1},                                     // nothing but a leader: it is the label
        {u" From: 2026  To: 2027", 8, 18, u"From", 2, 10},                      // two on one row: the next bounds it
        {u" From: 2026  To: 2027", 18, 0, u"To", 14, 4},
        {u" Customer number . . . .  100003", 27, 0, u"Customer number", 2, 6},
        {u"            ", 5, 0, u"", 0, 56},                                   // no text to its left: to the row's end
    };
    for (const Case& c : cases) {
        Rows rows{u"Title", c.row};
        for (std::u16string& row : rows) row.resize(60, u' ');
        const FieldGuess g = guessField(rows, 2, c.col, c.end);
        EXPECT_EQ(g.label, c.label) << c.col;
        EXPECT_EQ(g.labelCol, c.labelCol) << c.col;
        EXPECT_EQ(g.length, c.length) << c.col;
    }
    // A label that stands twice would not be found again: none.
    EXPECT_EQ(guessField(screen({u"Title", u" Name  Ada", u" Name  Bob"}), 2, 8).label, u"");
    EXPECT_EQ(modelFileName("Customer Lookup"), "customer-lookup.json");
    EXPECT_EQ(modelFileName("==="), "screen.json");
    const std::string json = modelJson("Sign On", u"Sign On", {guessField(screen({u"Title", u" User . . demo"}), 2, 11)});
    EXPECT_EQ(json, "{\n  \"name\": \"Sign On\",\n  \"identify\": {\"text\": \"Sign On\", \"row\": 1},\n  \"fields\": [\n"
                    "    {\"name\": \"User\", \"label\": \"User\", \"offset\": [0, 9], \"length\": 4}\n  ]\n}\n");
}

TEST(Recording, NamesFieldsAndScreensByTheirLabelsAndTitlesAndWritesTheirModels) {
    const Rows signOn = screen({u"          Sign On", u"", u" User  . . .", u" Password  .", u" Note"});
    const Rows menu = screen({u"         Main Menu", u"", u" ===>"});
    Recording r;
    r.start(signOn);
    r.typed("demo", 3, 14, true);
    r.pressed(Key::Tab, "[tab]");
    r.typed("hunter2", 4, 14, false);
    r.typed("@x", 5, 0, true);        // no place known: keys
    r.pressed(Key::Enter, "[enter]");
    r.answered(signOn, menu);
    r.typed("1", 3, 7, true);
    r.typed("2", 3, 7, true);          // the same field again: a fill of its own
    r.pressed(Key::Enter, "[enter]");
    r.answered(menu, signOn);
    r.finish(signOn);

    const std::string vt = r.write(ScriptFormat::Vt, "x", "port 1");
    EXPECT_NE(vt.find("on --timeout 10000 \"Sign On\"\nfill \"User=demo\" \"Password=@env:VELNORY_SECRET_1\"\n"), std::string::npos) << vt;
    EXPECT_NE(vt.find("on --timeout 10000 \"Main Menu\"\nfill \"Field at 3 7=1\"\nfill \"Field at 3 7=2\"\n"), std::string::npos) << vt;
    EXPECT_NE(vt.find("--screens screens"), std::string::npos) << vt;
    EXPECT_NE(vt.find("\non \"Sign On\"\n"), std::string::npos) << vt;  // the closing check by the model
    EXPECT_EQ(vt.find("check-text-in"), std::string::npos) << vt;
    const std::string py = r.write(ScriptFormat::Pytest, "recording", "port 1");
    EXPECT_NE(py.find("    expect(terminal).to_be_on(\"Sign On\")\n"
                      "    terminal.fill(User=\"demo\", Password=os.environ[\"VELNORY_SECRET_1\"])\n"),
              std::string::npos) << py;
    EXPECT_NE(py.find("    terminal.fill({\"Field at 3 7\": \"1\"})\n"), std::string::npos) << py;
    const std::string java = r.write(ScriptFormat::Junit, "LoginTest", "port 1");
    EXPECT_NE(java.find("terminal.fill(Map.of(\"User\", \"demo\", \"Password\", secret(\"VELNORY_SECRET_1\")));"),
              std::string::npos) << java;
    EXPECT_NE(java.find("Expect.that(terminal).isOn(\"Main Menu\");"), std::string::npos) << java;
    EXPECT_NE(java.find("import java.util.Map;"), std::string::npos) << java;

    const auto models = r.models();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].file, "sign-on.json");
    EXPECT_NE(models[0].json.find("{\"name\": \"Password\", \"label\": \"Password\", \"offset\": [0, 12], \"length\": "),
              std::string::npos) << models[0].json;
    EXPECT_NE(models[0].json.find("\"secret\": true"), std::string::npos) << models[0].json;
    EXPECT_EQ(models[1].file, "main-menu.json");
    for (const std::string* file : {&vt, &py, &java, &models[0].json}) EXPECT_EQ(file->find("hunter2"), std::string::npos);
}

// Only the control bytes are replaced: the title sequence loses its ESC and BEL, and the harmless
// "]0;title" between them stays readable. CR and tab are replaced too, while the line break stays.
TEST(Texts, ControlsShowAsReplacementsWhereATerminalWouldObeyThem) {
    struct Case {
        std::string text, visible;
    } cases[] = {
        {"plain \xc3\xa9 text\nrow 2", "plain \xc3\xa9 text\nrow 2"},
        {"\x1b]0;title\x07", "\xef\xbf\xbd]0;title\xef\xbf\xbd"},
        {std::string("a\0b\r\t\x7f", 6), "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc2\x9b" "2J \xc2\xa0", "\xef\xbf\xbd" "2J \xc2\xa0"},  // C1 CSI goes, NBSP stays
    };
    // The third text is built with its length of 6, as it would otherwise end at the zero byte. In
    // the last, the two bytes of the C1 control give one replacement, and the literal is split
    // after \x9b because the escape would take in the 2 as well.
    for (const Case& c : cases) EXPECT_EQ(visibleControls(c.text), c.visible);
}

}  // namespace
