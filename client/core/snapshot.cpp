#include "snapshot.h"

#include <algorithm>
#include <vector>

#include "json.h"
#include "utf.h"

namespace vel::client {
namespace {

// The colours of the green screen (html and svg).
constexpr const char* kScreenBackground = "#001400";
constexpr const char* kScreenText = "#33ff66";
constexpr const char* kPageBackground = "#202020";
constexpr const char* kCaptionText = "#b0b0b0";

// The svg's grid, in pixels: a monospace font of 16 px in cells of 10 x 20.
constexpr int kCellWidth = 10, kCellHeight = 20, kFontSize = 16, kMargin = 12, kCaptionHeight = 24;

struct Screen {
    std::vector<std::u16string_view> rows;  // exactly the shape's rows, each cut to its columns
    int cols;
    VelPosition cursor;
    bool cursorShown;
};

Screen screenOf(std::span<const std::u16string_view> lines, int rows, int cols, VelPosition cursor) {
    Screen s{{}, cols, cursor,
             cursor.row >= 1 && cursor.row <= rows && cursor.col >= 1 && cursor.col <= cols};
    for (int r = 0; r < rows; ++r) {
        std::u16string_view row;
        if (static_cast<std::size_t>(r) < lines.size()) row = lines[static_cast<std::size_t>(r)];
        s.rows.push_back(row.substr(0, static_cast<std::size_t>(cols)));
    }
    return s;
}

bool cursorOnRow(const Screen& s, std::size_t index) {
    return s.cursorShown && static_cast<std::size_t>(s.cursor.row) == index + 1;
}

std::string cursorLine(const Screen& s) {
    if (!s.cursorShown) return "cursor not on the screen";
    return "cursor " + std::to_string(s.cursor.row) + " " + std::to_string(s.cursor.col);
}

std::string shapeWords(const Screen& s) {
    return std::to_string(s.rows.size()) + " \xc3\x97 " + std::to_string(s.cols);  // "24 x 80" with a times sign
}

// ---- text: the rows in a frame, a ruler of tens above ----------------------

void renderText(const Screen& s, std::string& out) {
    const std::size_t cols = static_cast<std::size_t>(s.cols);
    const std::size_t gutter = std::max<std::size_t>(3, std::to_string(s.rows.size()).size());
    out.append(gutter + 1, ' ');
    for (std::size_t c = 1; c <= cols; ++c) out.push_back(c % 10 == 0 ? static_cast<char>('0' + c / 10 % 10) : ' ');
    out += "\n";
    out.append(gutter, ' ');
    out += "+";
    for (std::size_t c = 1; c <= cols; ++c)
        out.push_back(s.cursorShown && c == static_cast<std::size_t>(s.cursor.col) ? 'v' : '-');
    out += "+\n";
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        const bool here = cursorOnRow(s, r);
        const std::string number = std::to_string(r + 1);
        std::string shown = utf::toUtf8(s.rows[r]);
        for (std::size_t w = utf::codePoints(shown); w < cols; ++w) shown.push_back(' ');
        out.append(gutter - number.size(), ' ');
        out += number;
        out += here ? ">" : "|";
        out += shown;
        out += here ? "<\n" : "|\n";
    }
    out.append(gutter, ' ');
    out += '+';
    out.append(cols, '-');
    out += "+\n";
    out += cursorLine(s) + "\n";
}

// ---- plain and json --------------------------------------------------------

void renderPlain(const Screen& s, std::string& out) {
    for (const std::u16string_view row : s.rows) out += utf::toUtf8(row) + "\n";
}

void renderJson(const Screen& s, std::string& out) {
    out += "{\"rows\":[";
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        if (r) out += ',';
        json::appendString(s.rows[r], out);
    }
    out += "],\"cursor\":{\"row\":" + std::to_string(s.cursor.row) + ",\"col\":" + std::to_string(s.cursor.col) +
           "},\"shape\":{\"rows\":" + std::to_string(s.rows.size()) + ",\"cols\":" + std::to_string(s.cols) + "}}";
}

// ---- html and svg: XML, one cell per column --------------------------------

// The row's characters, one escaped UTF-8 string per column, padded with
// blanks to the screen's width. Controls (which XML cannot hold, or which
// like a tab would break the grid), U+FFFE and U+FFFF show as U+FFFD.
std::vector<std::string> xmlCells(std::u16string_view row, int cols) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < row.size(); ++i) {
        std::size_t n = 1;
        const char16_t u = row[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < row.size() && row[i + 1] >= 0xDC00 && row[i + 1] < 0xE000) n = 2;
        const bool refused = u < 0x20 || u == 0xFFFE || u == 0xFFFF;
        std::string cell;
        appendXmlEscaped(refused ? "\xef\xbf\xbd" : utf::toUtf8(row.substr(i, n)), cell);
        cells.push_back(std::move(cell));
        i += n - 1;
    }
    if (cells.size() < static_cast<std::size_t>(cols)) cells.resize(static_cast<std::size_t>(cols), " ");
    return cells;
}

// A cell's look: plain, changed since the previous screen, under the cursor.
enum CellMark { kPlain = 0, kChanged = 1, kCursor = 2 };

const char* markClass(int mark) {
    switch (mark) {
        case kChanged: return "changed";
        case kCursor: return "cursor";
        case kChanged | kCursor: return "cursor changed";
        default: return nullptr;
    }
}

// The <pre class="screen"> element: one span per row, runs of equally
// marked cells in a span of their class.
void renderScreenPre(const Screen& s, const Screen* previous, std::string& out) {
    out += "<pre class=\"screen\">";
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        const std::vector<std::string> cells = xmlCells(s.rows[r], s.cols);
        std::vector<std::string> before;
        if (previous && r < previous->rows.size()) before = xmlCells(previous->rows[r], previous->cols);
        if (r) out += "\n";
        out += "<span class=\"row\">";
        int open = kPlain;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            int mark = kPlain;
            if (previous && (c >= before.size() || before[c] != cells[c])) mark |= kChanged;
            if (cursorOnRow(s, r) && c == static_cast<std::size_t>(s.cursor.col - 1)) mark |= kCursor;
            if (mark != open) {
                if (open != kPlain) out += "</span>";
                if (mark != kPlain) out += std::string("<span class=\"") + markClass(mark) + "\">";
                open = mark;
            }
            out += cells[c];
        }
        if (open != kPlain) out += "</span>";
        out += "</span>";
    }
    out += "</pre>";
}

void renderHtml(const Screen& s, std::string& out) {
    const std::string title = "velnory screen, " + shapeWords(s) + ", " + cursorLine(s);
    out += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
           "<meta charset=\"utf-8\"/>\n<title>" + title + "</title>\n<style>\n"
           "body { margin: 0; padding: 16px; background: " + kPageBackground + "; }\n" +
           screenStyle() +
           "p.caption { margin: 8px 0 0; color: " + kCaptionText + "; font: 13px sans-serif; }\n"
           "</style>\n</head>\n<body>\n";
    renderScreenPre(s, nullptr, out);
    out += "\n<p class=\"caption\">" + shapeWords(s) + ", " + cursorLine(s) + "</p>\n</body>\n</html>\n";
}

void renderSvg(const Screen& s, std::string& out) {
    const int rows = static_cast<int>(s.rows.size());
    const std::string width = std::to_string(2 * kMargin + s.cols * kCellWidth);
    const int screenHeight = 2 * kMargin + rows * kCellHeight;
    const std::string height = std::to_string(screenHeight + kCaptionHeight);
    const auto num = [](int n) { return std::to_string(n); };
    const auto cellX = [&](std::size_t c) { return num(kMargin + static_cast<int>(c) * kCellWidth); };
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
           "\" viewBox=\"0 0 " + width + " " + height + "\">\n"
           "<title>velnory screen, " + shapeWords(s) + ", " + cursorLine(s) + "</title>\n"
           "<rect width=\"100%\" height=\"100%\" fill=\"" + kPageBackground + "\"/>\n"
           "<rect width=\"" + width + "\" height=\"" + num(screenHeight) + "\" rx=\"6\" fill=\"" +
           kScreenBackground + "\"/>\n";
    if (s.cursorShown)
        out += "<rect class=\"cursor\" x=\"" + num(kMargin + (s.cursor.col - 1) * kCellWidth) + "\" y=\"" +
               num(kMargin + (s.cursor.row - 1) * kCellHeight) + "\" width=\"" + num(kCellWidth) + "\" height=\"" +
               num(kCellHeight) + "\" fill=\"" + kScreenText + "\"/>\n";
    // Every character is placed at its cell's own x, and blanks are not
    // written at all: a viewer then has no spaces to collapse and no font
    // whose advance could shift a column. A character outside the BMP stands
    // in a text of its own, as viewers count positions differently for it.
    out += "<g font-family=\"ui-monospace, 'DejaVu Sans Mono', Consolas, monospace\" font-size=\"" + num(kFontSize) +
           "\" fill=\"" + kScreenText + "\">\n";
    std::string under;  // the character under the cursor, drawn again in the background's colour
    for (int r = 0; r < rows; ++r) {
        const std::vector<std::string> cells = xmlCells(s.rows[static_cast<std::size_t>(r)], s.cols);
        const std::string y = num(kMargin + (r + 1) * kCellHeight - 5);
        std::string xs, text, apart;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string& cell = cells[c];
            if (cell == " ") continue;
            if (static_cast<unsigned char>(cell[0]) >= 0xF0) {
                apart += "<text x=\"" + cellX(c) + "\" y=\"" + y + "\">" + cell + "</text>\n";
                continue;
            }
            if (!xs.empty()) xs += ' ';
            xs += cellX(c);
            text += cell;
        }
        if (!text.empty()) out += "<text class=\"row\" x=\"" + xs + "\" y=\"" + y + "\">" + text + "</text>\n";
        out += apart;
        const std::size_t at = static_cast<std::size_t>(s.cursor.col - 1);
        if (cursorOnRow(s, static_cast<std::size_t>(r)) && cells[at] != " ")
            under = "<text class=\"under-cursor\" x=\"" + cellX(at) + "\" y=\"" + y + "\" fill=\"" +
                    kScreenBackground + "\">" + cells[at] + "</text>\n";
    }
    out += under + "</g>\n<text class=\"caption\" x=\"" + num(kMargin) + "\" y=\"" + num(screenHeight + 17) +
           "\" font-family=\"sans-serif\" font-size=\"13\" fill=\"" + kCaptionText + "\">" + shapeWords(s) + ", " +
           cursorLine(s) + "</text>\n</svg>\n";
}

// ---- ansi: the screen drawn on a terminal ------------------------------------

// A unit a terminal would obey or cannot show: C0 and C1 controls, DEL, and
// the non-characters U+FFFE and U+FFFF. Lone surrogates become U+FFFD in
// the UTF-8 conversion itself.
bool unshowable(char16_t u) { return u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xFFFE || u == 0xFFFF; }

void renderAnsi(const Screen& s, std::string& out) {
    out += "\x1b[?25l\x1b[0m";  // no cursor while drawing, no attributes left from before
    std::u16string shown;
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
        std::u16string_view row = s.rows[r];
        while (!row.empty() && row.back() == u' ') row.remove_suffix(1);
        shown.assign(row);
        for (char16_t& u : shown)
            if (unshowable(u)) u = 0xFFFD;
        out += "\x1b[" + std::to_string(r + 1) + ";1H" + utf::toUtf8(shown);
        // A row that reaches the last column is whole; an erase there would take its last cell.
        if (row.size() < static_cast<std::size_t>(s.cols)) out += "\x1b[K";
    }
    if (s.cursorShown) out += "\x1b[" + std::to_string(s.cursor.row) + ";" + std::to_string(s.cursor.col) + "H\x1b[?25h";
}

}  // namespace

void appendXmlEscaped(std::string_view utf8, std::string& out) {
    for (const char ch : utf8) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
}

std::string screenStyle() {
    return std::string("pre.screen { display: inline-block; margin: 0; padding: 10px 14px; border-radius: 6px;") +
           " background: " + kScreenBackground + "; color: " + kScreenText + ";" +
           " font: 16px/1.25 ui-monospace, 'DejaVu Sans Mono', Consolas, monospace; }\n" +
           ".cursor { background: " + kScreenText + "; color: " + kScreenBackground + "; }\n";
}

void renderScreenElement(std::span<const std::u16string_view> lines, int rows, int cols, VelPosition cursor,
                         const std::span<const std::u16string_view>* previous, std::string& out) {
    const Screen s = screenOf(lines, rows, cols, cursor);
    if (!previous) return renderScreenPre(s, nullptr, out);
    const Screen before = screenOf(*previous, rows, cols, {0, 0});
    renderScreenPre(s, &before, out);
}

bool renderSnapshot(std::span<const std::u16string_view> lines, int rows, int cols, VelPosition cursor, int format,
                    std::string& out) {
    void (*render)(const Screen&, std::string&) = nullptr;
    switch (format) {
        case VEL_FORMAT_TEXT: render = renderText; break;
        case VEL_FORMAT_PLAIN: render = renderPlain; break;
        case VEL_FORMAT_JSON: render = renderJson; break;
        case VEL_FORMAT_HTML: render = renderHtml; break;
        case VEL_FORMAT_SVG: render = renderSvg; break;
        case VEL_FORMAT_ANSI: render = renderAnsi; break;
        default: return false;
    }
    render(screenOf(lines, rows, cols, cursor), out);
    return true;
}

}  // namespace vel::client
