// The parts of velterm that need no host: the words of a script line. What
// needs a host is tested against the demo host (examples/tests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "words.h"

using namespace velterm;

namespace {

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

}  // namespace
