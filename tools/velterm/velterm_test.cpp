// The parts of velterm that need no host: text conversion, the words of a
// script line, the drawing of a screen. What needs a host is tested against
// the demo host (examples/tests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen.h"
#include "utf.h"
#include "words.h"

using namespace velterm;

namespace {

VelString units(std::u16string_view s) { return VelString(s.begin(), s.end()); }

TEST(Utf, RoundTripsEveryLengthOfEncoding) {
    struct Case {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"Sign On", u"Sign On"},
        {"Troms\xc3\xb8", u"Troms\u00f8"},         // two bytes
        {"\xe2\x82\xac 5", u"\u20ac 5"},             // three bytes
        {"\xf0\x9f\x98\x80!", u"\U0001F600!"},       // four bytes: a surrogate pair
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", u"\uffff\U0010FFFF"},  // the ends of the ranges
    };
    for (const Case& c : cases) {
        VelString got;
        ASSERT_TRUE(fromUtf8(c.utf8, got)) << c.utf8;
        EXPECT_EQ(got, units(c.utf16)) << c.utf8;
        EXPECT_EQ(toUtf8(got), c.utf8);
    }
}

TEST(Utf, RefusesMalformedInput) {
    const char* bad[] = {
        "\x80",              // a continuation byte first
        "\xc3",              // cut off
        "ab\xe2\x82",        // cut off at the end
        "\xc0\xaf",          // overlong
        "\xe0\x80\xaf",      // overlong
        "\xed\xa0\x80",      // an encoded surrogate
        "\xf4\x90\x80\x80",  // above U+10FFFF
        "\xff",
        "\xc3(",             // a continuation byte missing
    };
    for (const char* s : bad) {
        VelString got;
        EXPECT_FALSE(fromUtf8(s, got)) << testing::PrintToString(std::string(s));
    }
}

TEST(Utf, BrokenSurrogatesBecomeReplacementCharacters) {
    const VelString lone = units(u"a\xd800" u"b\xdc00");
    EXPECT_EQ(toUtf8(lone), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
    const VelString cut = units(u"x\xd83d");
    EXPECT_EQ(toUtf8(cut), "x\xef\xbf\xbd");
}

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
        ASSERT_TRUE(splitWords(c.line, words, error)) << c.line << ": " << error;
        EXPECT_EQ(words, c.words) << c.line;
    }
}

TEST(Words, ReportsAnUnclosedQuote) {
    for (const char* line : {"check-text \"Main", "check-text 'Main", "x \"a\\\""}) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_FALSE(splitWords(line, words, error)) << line;
        EXPECT_NE(error.find("quote"), std::string::npos) << error;
    }
}

std::vector<std::string> linesOf(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = s.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(s.substr(start, end - start));
    return lines;
}

TEST(Screen, FramesRowsAndMarksTheCursor) {
    const auto lines = linesOf(drawScreen(units(u"ab\ncd\u00f8"), 3, 4, 2, 3));
    const std::vector<std::string> want = {
        "        ",
        "   +--v-+",
        "  1|ab  |",
        "  2>cd\xc3\xb8 <",
        "  3|    |",
        "   +----+",
        "cursor 2 3",
    };
    EXPECT_EQ(lines, want);
}

TEST(Screen, CutsATextWithoutLineBreaksIntoRows) {
    const auto lines = linesOf(drawScreen(units(u"abcdefghijk"), 3, 4, 0, 0));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], "   +----+");
    EXPECT_EQ(lines[2], "  1|abcd|");
    EXPECT_EQ(lines[4], "  3|ijk |");
    EXPECT_EQ(lines[6], "cursor not on the screen");
}

TEST(Screen, RulerCountsTens) {
    const auto lines = linesOf(drawScreen(VelString(), 1, 25, 1, 25));
    EXPECT_EQ(lines[0], "             1         2     ");
    EXPECT_EQ(lines[1], "   +------------------------v+");
}

}  // namespace
