// The renderer behind vel_snapshot, without a host. That html and svg parse
// as XML and show each row is checked end to end as well (velterm's tests,
// with a real XML parser); here the exact shapes and the escaping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snapshot.h"

using vel::client::renderSnapshot;

namespace {

std::string render(const std::vector<std::u16string>& rows, int height, int width, VelPosition cursor, int format) {
    const std::vector<std::u16string_view> views(rows.begin(), rows.end());
    std::string out;
    EXPECT_TRUE(renderSnapshot(views, height, width, cursor, format, out));
    return out;
}

std::vector<std::string> linesOf(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = s.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(s.substr(start, end - start));
    return lines;
}

std::size_t occurrences(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(Snapshot, TextFramesRowsAndMarksTheCursor) {
    const auto lines = linesOf(render({u"ab", u"cd\u00f8"}, 3, 4, {2, 3}, VEL_FORMAT_TEXT));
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

TEST(Snapshot, TextCutsLongRowsAndSaysWhenTheCursorIsOff) {
    const auto lines = linesOf(render({u"abcdefg", u"hijk"}, 2, 4, {3, 1}, VEL_FORMAT_TEXT));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "   +----+");
    EXPECT_EQ(lines[2], "  1|abcd|");
    EXPECT_EQ(lines[3], "  2|hijk|");
    EXPECT_EQ(lines[5], "cursor not on the screen");
}

TEST(Snapshot, TextRulerCountsTensAndTheGutterGrowsPast999Rows) {
    auto lines = linesOf(render({}, 1, 25, {1, 25}, VEL_FORMAT_TEXT));
    EXPECT_EQ(lines[0], "             1         2     ");
    EXPECT_EQ(lines[1], "   +------------------------v+");
    lines = linesOf(render({}, 1000, 2, {1000, 1}, VEL_FORMAT_TEXT));
    EXPECT_EQ(lines[1], "    +v-+");
    EXPECT_EQ(lines[2], "   1|  |");
    EXPECT_EQ(lines[1001], "1000>  <");
}

TEST(Snapshot, PlainIsTheBareRowsOnePerLine) {
    struct Case {
        std::vector<std::u16string> rows;
        int height, width;
        std::string want;
    } cases[] = {
        {{u"Sign On ", u" user"}, 2, 8, "Sign On \n user\n"},
        {{u"abcdef"}, 1, 3, "abc\n"},                    // cut to the columns
        {{u"x"}, 3, 2, "x\n\n\n"},                       // missing rows are blank
        {{u"\U0001F600\u00f8"}, 1, 3, "\xf0\x9f\x98\x80\xc3\xb8\n"},  // UTF-8 out
    };
    for (const Case& c : cases) EXPECT_EQ(render(c.rows, c.height, c.width, {1, 1}, VEL_FORMAT_PLAIN), c.want);
}

TEST(Snapshot, JsonHasRowsCursorAndShape) {
    EXPECT_EQ(render({u"ab", u"c"}, 2, 2, {2, 1}, VEL_FORMAT_JSON),
              R"({"rows":["ab","c"],"cursor":{"row":2,"col":1},"shape":{"rows":2,"cols":2}})");
    // The host's cursor as it came, even off the screen or none.
    EXPECT_EQ(render({u"a"}, 1, 1, {-1, -1}, VEL_FORMAT_JSON),
              R"({"rows":["a"],"cursor":{"row":-1,"col":-1},"shape":{"rows":1,"cols":1}})");
}

TEST(Snapshot, JsonEscapesWhatAStringCannotHold) {
    struct Case {
        std::u16string row;
        std::string want;
    } cases[] = {
        {u"say \"hi\"", R"("say \"hi\"")"},
        {u"C:\\dir", R"("C:\\dir")"},
        {u"a\tb\x01", R"("a\u0009b\u0001")"},
        {u"\u00f8</", "\"\xc3\xb8</\""},
        {u"\xd800x\xdc00", R"("\ud800x\udc00")"},  // a broken surrogate stays its unit, never invalid UTF-8
        {u"ok \xd800 \u00f8!", "\"ok \\ud800 \xc3\xb8!\""},  // plain text, then the rest
        {u"\U0001F600", "\"\xf0\x9f\x98\x80\""},
    };
    for (const Case& c : cases) {
        const std::string json = render({c.row}, 1, 20, {1, 1}, VEL_FORMAT_JSON);
        EXPECT_EQ(json, "{\"rows\":[" + c.want + R"(],"cursor":{"row":1,"col":1},"shape":{"rows":1,"cols":20}})");
    }
}

TEST(Snapshot, HtmlIsOnePageWithARowElementPerRowAndTheCursorMarked) {
    const std::string html = render({u"ab", u"cd"}, 2, 3, {2, 2}, VEL_FORMAT_HTML);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(html.find("<meta charset=\"utf-8\"/>"), std::string::npos);
    EXPECT_NE(html.find("<pre class=\"screen\"><span class=\"row\">ab </span>\n"
                        "<span class=\"row\">c<span class=\"cursor\">d</span> </span></pre>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("cursor 2 2"), std::string::npos);
    EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
    // Self-contained: nothing fetched from elsewhere.
    for (const char* outside : {"src=", "href=", "@import", "url("}) EXPECT_EQ(html.find(outside), std::string::npos);
}

TEST(Snapshot, SvgIsOnePictureWithEachCharacterAtItsCellAndTheCursorMarked) {
    const std::string svg = render({u"a b", u"", u"  cd"}, 3, 5, {1, 3}, VEL_FORMAT_SVG);
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    // Blanks are not written, so nothing can collapse; each character has its cell's x.
    EXPECT_EQ(occurrences(svg, "<text class=\"row\""), 2u);
    EXPECT_NE(svg.find("<text class=\"row\" x=\"12 32\" y=\"27\">ab</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<text class=\"row\" x=\"32 42\" y=\"67\">cd</text>"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("textLength"), std::string::npos);
    // The cursor's cell: column 3 of row 1, in cells of 10 x 20 after a margin of 12.
    EXPECT_NE(svg.find("<rect class=\"cursor\" x=\"32\" y=\"12\" width=\"10\" height=\"20\""), std::string::npos)
        << svg;
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    for (const char* outside : {"href=", "@import", "url("}) EXPECT_EQ(svg.find(outside), std::string::npos);
}

TEST(Snapshot, HtmlAndSvgEscapeMarkupAndReplaceWhatXmlCannotHold) {
    struct Case {
        std::u16string row;
        std::string html;                // the row's cells as they appear in the markup
        std::vector<std::string> svg;    // the svg's texts: no blanks, a character beyond the BMP apart
    } cases[] = {
        {u"<b>&\"", "&lt;b&gt;&amp;&quot;", {"&lt;b&gt;&amp;&quot;"}},
        {u"a\x1b[0m", "a\xef\xbf\xbd[0m", {"a\xef\xbf\xbd[0m"}},  // an escape sequence cannot reach a viewer
        {u"\t\uffff", "\xef\xbf\xbd\xef\xbf\xbd", {"\xef\xbf\xbd\xef\xbf\xbd"}},
        {u"\xdc00\U0001F600", "\xef\xbf\xbd\xf0\x9f\x98\x80 ", {"\xef\xbf\xbd", "\xf0\x9f\x98\x80"}},  // a pair is one cell
    };
    for (const Case& c : cases) {
        const auto width = static_cast<int>(c.row.size());
        const std::string html = render({c.row}, 1, width, {0, 0}, VEL_FORMAT_HTML);
        EXPECT_NE(html.find(">" + c.html + "</"), std::string::npos) << html;
        const std::string svg = render({c.row}, 1, width, {0, 0}, VEL_FORMAT_SVG);
        for (const std::string& text : c.svg) EXPECT_NE(svg.find(">" + text + "</text>"), std::string::npos) << svg;
        for (const std::string& out : {html, svg})
            EXPECT_EQ(out.find("class=\"cursor\""), std::string::npos) << "a cursor off the screen is not marked";
    }
}

TEST(Snapshot, HtmlCutsRowsToTheColumnsAndPadsThem) {
    // Cut at four units; a surrogate pair is then one character, and the row is padded back to four.
    const std::string html = render({u"\U0001F600xyz"}, 1, 4, {1, 3}, VEL_FORMAT_HTML);
    EXPECT_NE(html.find("<span class=\"row\">\xf0\x9f\x98\x80x<span class=\"cursor\">y</span> </span>"),
              std::string::npos)
        << html;
}

// Each row at its place with trailing blanks left to the erase, a row that
// reaches the last column without one (it would take that cell), the
// cursor placed and shown only when on the screen, and nothing in the
// host's text a terminal would obey.
TEST(Snapshot, AnsiDrawsEachRowAtItsPlaceAndNothingATerminalWouldObey) {
    const struct {
        const char* name;
        std::vector<std::u16string> rows;
        int height, width;
        VelPosition cursor;
        std::string want;
    } cases[] = {
        {"rows and cursor", {u"ab  ", u"cdef"}, 2, 4, {2, 3},
         "\x1b[?25l\x1b[0m\x1b[1;1Hab\x1b[K\x1b[2;1Hcdef\x1b[2;3H\x1b[?25h"},
        {"missing and long rows", {u"abcdef"}, 2, 3, {0, 0}, "\x1b[?25l\x1b[0m\x1b[1;1Habc\x1b[2;1H\x1b[K"},
        {"controls and escapes", {u"a\x1b]0;x\x07\x9b\x7f\U0001F600"}, 1, 12, {-1, -1},
         "\x1b[?25l\x1b[0m\x1b[1;1Ha\xef\xbf\xbd]0;x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xf0\x9f\x98\x80\x1b[K"},
        {"a lone surrogate", {std::u16string(1, u'\xd800') + u"b"}, 1, 2, {1, 3},
         "\x1b[?25l\x1b[0m\x1b[1;1H\xef\xbf\xbd" "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.rows, c.height, c.width, c.cursor, VEL_FORMAT_ANSI), c.want) << c.name;
}

TEST(Snapshot, AnUnknownFormatRendersNothing) {
    for (const int format : {-1, 6, 1000}) {
        std::string out = "kept";
        EXPECT_FALSE(renderSnapshot({}, 24, 80, {1, 1}, format, out));
        EXPECT_EQ(out, "kept");
    }
}

}  // namespace
