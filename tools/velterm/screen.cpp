/*
 * Turns a screen's text into a framed drawing for a person to read. The text is first cut into
 * lines, then each screen row is cut or padded to the width and set between borders, with a blank
 * row where the text has run out. Whether the cursor lies on the screen is decided once, and the
 * border, the rows and the closing line all follow that.
 */
#include "screen.h"

#include <vector>

namespace velterm {

std::string drawScreen(const VelString& text, int rows, int cols, int cursorRow, int cursorCol) {
    std::vector<VelString> lines;
    if (text.find(velchar_t('\n')) != VelString::npos) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find(velchar_t('\n'), start);
            // For the last line `end` is npos, and substr stops at the text's end.
            lines.push_back(text.substr(start, end - start));
            if (end == VelString::npos) break;
            start = end + 1;
        }
    } else {
        for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(cols))
            lines.push_back(text.substr(at, static_cast<std::size_t>(cols)));
    }
    const bool cursorShown = cursorRow >= 1 && cursorRow <= rows && cursorCol >= 1 && cursorCol <= cols;

    std::string out = "    ";
    // Column 20 shows 2, and column 100 shows 0.
    for (int c = 1; c <= cols; ++c) out.push_back(c % 10 == 0 ? static_cast<char>('0' + c / 10 % 10) : ' ');
    out += "\n   +";
    for (int c = 1; c <= cols; ++c) out.push_back(cursorShown && c == cursorCol ? 'v' : '-');
    out += "+\n";
    for (int r = 1; r <= rows; ++r) {
        const bool here = cursorShown && r == cursorRow;
        const VelString line = r <= static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(r - 1)] : VelString();
        std::string shown = toUtf8(line.substr(0, static_cast<std::size_t>(cols)));
        // Counted in code points, as one character may take several UTF-8 bytes.
        for (std::size_t w = codePoints(shown); w < static_cast<std::size_t>(cols); ++w) shown.push_back(' ');
        const std::string number = std::to_string(r);
        // The cap keeps the unsigned difference from wrapping at a four-digit row.
        out += std::string(3 - (number.size() < 3 ? number.size() : 3), ' ') + number;
        out += here ? ">" : "|";
        out += shown;
        out += here ? "<\n" : "|\n";
    }
    out += "   +" + std::string(static_cast<std::size_t>(cols), '-') + "+\n";
    if (cursorShown) out += "cursor " + std::to_string(cursorRow) + " " + std::to_string(cursorCol) + "\n";
    else out += "cursor not on the screen\n";
    return out;
}

}  // namespace velterm
