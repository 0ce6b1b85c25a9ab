// The screen read with getText, searched on this side, and rendered.
#include "screen.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "snapshot.h"
#include "trace.h"

namespace vel::client {
namespace {

// The first "\n" in [from, to), or `to`. A screen's text mostly has none:
// 16 units are compared at once, with one branch for them all.
const char16_t* findLineEnd(const char16_t* from, const char16_t* to) {
#if defined(__GNUC__)
    using Units = std::uint16_t __attribute__((vector_size(16)));
    using Lanes = std::int16_t __attribute__((vector_size(16)));
    constexpr int kUnits = 8;
    const Units lineEnds = {u'\n', u'\n', u'\n', u'\n', u'\n', u'\n', u'\n', u'\n'};
    while (to - from >= 2 * kUnits) {
        Units a, b;
        std::memcpy(&a, from, sizeof a);
        std::memcpy(&b, from + kUnits, sizeof b);
        const Lanes hits = (a == lineEnds) | (b == lineEnds);
        std::uint64_t halves[2];
        std::memcpy(halves, &hits, sizeof halves);
        if ((halves[0] | halves[1]) != 0) break;
        from += 2 * kUnits;
    }
#endif
    return std::find(from, to, u'\n');
}

// Cuts `n` units read for a rows x cols area into at most `rows` rows of at
// most `cols` units, into s.row; the number of rows.
int cutRows(ScreenState& s, const char16_t* text, std::size_t n, int rows, int cols) {
    const auto width = static_cast<std::size_t>(cols);
    int count = 0;
    if (findLineEnd(text, text + n) == text + n) {
        for (std::size_t at = 0; at < n && count < rows; at += width) {
            s.row[count++] = {text + at, static_cast<int>(std::min(width, n - at))};
        }
        return count;
    }
    for (std::size_t at = 0; at < n && count < rows;) {
        const char16_t* end = findLineEnd(text + at, text + n);
        std::size_t length = static_cast<std::size_t>(end - (text + at));
        const std::size_t next = at + length + 1;  // past the "\n"
        if (length > 0 && text[at + length - 1] == u'\r') --length;
        s.row[count++] = {text + at, static_cast<int>(std::min(width, length))};
        at = next;
    }
    return count;
}

// The whole screen just read becomes the last one read.
void keepAsLast(ScreenState& s, const ScreenView& view) {
    padRows(view, s.last);
    s.lastRead = true;
}

// readArea without its trace; `noteLast`: a whole screen becomes t.screen.last.
VelStatus readAreaUntraced(VelTerminal& t, const VelArea& area, ScreenView* view, bool noteLast = true) {
    std::size_t units = 0;
    const VelStatus status =
        getText(t, cornersOf(area), t.screen.text, t.screen.capacity, &units);
    view->rows = area.row2 - area.row1 + 1;
    view->cols = area.col2 - area.col1 + 1;
    view->row = t.screen.row;
    view->rowCount = 0;
    view->cursorRow = view->cursorCol = 0;
    if (status != VEL_TRUE) return status;
    view->rowCount = cutRows(t.screen, t.screen.text, std::min(units, t.screen.capacity), view->rows, view->cols);
    if (noteLast && wholeScreen(t.screen, area)) keepAsLast(t.screen, *view);
    return VEL_TRUE;
}

}  // namespace

VelStatus readArea(VelTerminal& t, const VelArea& area, ScreenView* view) {
    const VelStatus status = readAreaUntraced(t, area, view);
    if (status == VEL_TRUE) traceScreen(t, *view, area, false);
    return status;
}

int noteText(ScreenState& s, FourInts at, const char16_t* text, std::size_t n) {
    if (!wholeScreen(s, {at.a1, at.a2, at.a3, at.a4})) return -1;
    ScreenView view{s.rows, s.cols, 0, s.row, 0, 0};
    view.rowCount = cutRows(s, text, n, s.rows, s.cols);
    keepAsLast(s, view);
    return view.rowCount;
}

bool traceRead(VelTerminal& t, FourInts at, const char16_t* text, std::size_t n, int rowsCut) {
    const VelArea area{at.a1, at.a2, at.a3, at.a4};
    if (!t.trace || !withinScreen(t.screen, area)) return false;
    ScreenView view{area.row2 - area.row1 + 1, area.col2 - area.col1 + 1, 0, t.screen.row, 0, 0};
    view.rowCount =
        rowsCut >= 0 && wholeScreen(t.screen, area) ? rowsCut : cutRows(t.screen, text, n, view.rows, view.cols);
    // Whole: every unit in a row, or a "\n" between two (none cut off, no "\r").
    std::size_t kept = 0;
    for (int r = 0; r < view.rowCount; ++r) kept += static_cast<std::size_t>(view.row[r].length);
    const bool lines = view.rowCount > 1 && text[view.row[0].length] == u'\n';
    if (lines) kept += static_cast<std::size_t>(view.rowCount - 1);
    return writeScreen(t, view, area, false) && kept == n;
}

void padRows(const ScreenView& view, char16_t* grid) {
    const auto cols = static_cast<std::size_t>(view.cols);
    for (int r = 0; r < view.rows; ++r) {
        char16_t* at = grid + static_cast<std::size_t>(r) * cols;
        const auto length = r < view.rowCount ? static_cast<std::size_t>(view.row[r].length) : 0;
        if (length > 0) std::copy(view.row[r].units, view.row[r].units + length, at);
        std::fill(at + length, at + cols, u' ');
    }
}

namespace {

VelStatus readWhole(VelTerminal& t, ScreenView* view, bool withCursor, bool noteLast) {
    const VelArea whole{1, 1, t.screen.rows, t.screen.cols};
    const VelStatus status = readAreaUntraced(t, whole, view, noteLast);
    if (status != VEL_TRUE) return status;
    if (withCursor) {
        std::int32_t row = 0, col = 0;
        const VelStatus cursor = getCursor(t, &row, &col);
        view->cursorRow = row;
        view->cursorCol = col;
        if (cursor != VEL_TRUE) return cursor;
    }
    traceScreen(t, *view, whole, withCursor);
    return VEL_TRUE;
}

}  // namespace

VelStatus readScreen(VelTerminal& t, ScreenView* view, bool withCursor) {
    return readWhole(t, view, withCursor, true);
}

VelStatus readScreenForTrace(VelTerminal& t, ScreenView* view) { return readWhole(t, view, true, false); }

bool withinScreen(const ScreenState& s, const VelArea& a) {
    return a.row1 >= 1 && a.row1 <= a.row2 && a.row2 <= s.rows && a.col1 >= 1 && a.col1 <= a.col2 &&
           a.col2 <= s.cols;
}

bool wholeScreen(const ScreenState& s, const VelArea& a) {
    return a.row1 == 1 && a.col1 == 1 && a.row2 == s.rows && a.col2 == s.cols;
}

VelStatus searchText(VelTerminal& t, const velchar_t* s, Text* text) {
    if (!s || s[0] == 0) {
        setError(t, "a null or empty text to look for");
        return VEL_BAD_ARGUMENT;
    }
    const auto* units = reinterpret_cast<const char16_t*>(s);
    std::size_t n = 0;
    while (units[n] != u'\0') ++n;
    *text = {units, n};
    return VEL_TRUE;
}

const VelScreen& emptyScreen() {
    static const VelScreen empty{0, 0, nullptr, {0, 0}, 0};
    return empty;
}

std::uint64_t screenId(const VelScreen& screen) {
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h = (h ^ ((v >> (8 * i)) & 0xFFu)) * 1099511628211ull;
    };
    mix(static_cast<std::uint32_t>(screen.rows), 4);
    mix(static_cast<std::uint32_t>(screen.cols), 4);
    mix(static_cast<std::uint32_t>(screen.cursor.row), 4);
    mix(static_cast<std::uint32_t>(screen.cursor.col), 4);
    for (int r = 0; r < screen.rows; ++r)
        for (int c = 0; c < screen.cols; ++c) mix(static_cast<std::uint16_t>(screen.row[r][c]), 2);
    return h;
}

VelStatus readScreenResult(VelTerminal& t, const VelScreen** screen) {
    *screen = &emptyScreen();
    ScreenView view;
    if (const VelStatus s = readScreen(t, &view, true); s != VEL_TRUE) return s;
    const auto rows = static_cast<std::size_t>(view.rows), cols = static_cast<std::size_t>(view.cols);
    try {  // nothing thrown leaves the library
        t.results.screenCells.resize(rows * (cols + 1));
        t.results.screenRows.resize(rows);
    } catch (const std::bad_alloc&) {
        setError(t, "no memory for a screen of %d x %d", view.rows, view.cols);
        return VEL_NO_MEMORY;
    }
    // t.screen.last holds the screen just read, each row padded to the shape.
    for (std::size_t r = 0; r < rows; ++r) {
        char16_t* row = t.results.screenCells.data() + r * (cols + 1);
        std::copy(t.screen.last + r * cols, t.screen.last + (r + 1) * cols, row);
        row[cols] = u'\0';
        t.results.screenRows[r] = reinterpret_cast<const velchar_t*>(row);
    }
    VelScreen& result = t.results.screen;
    result = {view.rows, view.cols, t.results.screenRows.data(), {view.cursorRow, view.cursorCol}, 0};
    result.id = screenId(result);
    *screen = &result;
    return VEL_TRUE;
}

bool renderResult(const VelScreen& screen, int format, std::string& out) {
    std::vector<std::u16string_view> rows;
    rows.reserve(static_cast<std::size_t>(screen.rows));
    for (int r = 0; r < screen.rows; ++r)
        rows.emplace_back(reinterpret_cast<const char16_t*>(screen.row[r]), static_cast<std::size_t>(screen.cols));
    return renderSnapshot(rows, screen.rows, screen.cols, screen.cursor, format, out);
}

VelStatus renderScreen(VelTerminal& t, VelFormat format, std::string& out) {
    ScreenView view;
    if (const VelStatus s = readScreen(t, &view, true); s != VEL_TRUE) return s;
    try {  // nothing thrown leaves the library
        std::vector<std::u16string_view> rows;
        rows.reserve(static_cast<std::size_t>(view.rowCount));
        for (int r = 0; r < view.rowCount; ++r)
            rows.emplace_back(view.row[r].units, static_cast<std::size_t>(view.row[r].length));
        renderSnapshot(rows, view.rows, view.cols, {view.cursorRow, view.cursorCol}, format, out);
    } catch (const std::bad_alloc&) {
        setError(t, "no memory for a snapshot of %d x %d", view.rows, view.cols);
        return VEL_NO_MEMORY;
    }
    return VEL_TRUE;
}

}  // namespace vel::client
