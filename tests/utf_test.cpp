// The one conversion between UTF-8 and UTF-16 (common/utf.h).
#include <gtest/gtest.h>

#include <string>

#include "utf.h"

using namespace vel::utf;

namespace {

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
        std::u16string got;
        ASSERT_TRUE(fromUtf8(c.utf8, got)) << c.utf8;
        EXPECT_EQ(got, c.utf16) << c.utf8;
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
        std::u16string got;
        EXPECT_FALSE(fromUtf8(s, got)) << testing::PrintToString(std::string(s));
    }
}

TEST(Utf, BrokenSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(toUtf8(u"a\xd800" u"b\xdc00"), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
    EXPECT_EQ(toUtf8(u"x\xd83d"), "x\xef\xbf\xbd");
}

TEST(Utf, CountsCodePoints) {
    EXPECT_EQ(codePoints(""), 0u);
    EXPECT_EQ(codePoints("Troms\xc3\xb8"), 6u);
    EXPECT_EQ(codePoints("\xf0\x9f\x98\x80!"), 2u);
}

}  // namespace
