// velterm check-host: asks a running host the questions of the host
// authors' table (docs/hosts.md) and prints one line per check with what
// was asked and what came back. Read-only unless --write: then it also
// types at the cursor, presses a key that does not exist and resets.
#include <algorithm>
#include <chrono>
#include <vector>

#include "run.h"

namespace velterm {
namespace {

// Puts a fixed series of questions to a terminal host and prints a table of the results.
// runCheckHost picks the connection, Checker asks the questions and collects Check entries, and
// table lays them out. The steps depend on their order: screen stores the rows that later steps
// compare with, cursor stores the position that checkCursor and typeAtCursor use, and setTimeOut
// settles how long checkTexts lets a "no" take. A step returns false only when the host gave no
// answer; a wrong answer is recorded and the run goes on.
enum class Verdict { Pass, Warn, Fail };

// One line of the table. The verdict feeds the counts and the exit status, while asked and
// answered are finished text for a reader, written with the host's method names, such as getText,
// instead of the vel_ calls used here.
struct Check {
    std::string name;
    Verdict verdict;
    std::string asked;
    std::string answered;
};

using Clock = std::chrono::steady_clock;

// A steady clock keeps changes of the system time out of the measurements.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string ms(double value) {
    char b[32];
    // Short times keep two decimals: 3.456 gives "3.46 ms", while 12.3 gives "12 ms".
    std::snprintf(b, sizeof b, value < 10 ? "%.2f ms" : "%.0f ms", value);
    return b;
}

std::string args(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += (s.empty() ? "" : ", ") + std::to_string(v);
    return s;
}

// Each char becomes one unit by a plain cast, which is right only for ASCII.
VelString velText(const char* ascii) {
    VelString s;
    for (const char* c = ascii; *c; ++c) s += static_cast<velchar_t>(*c);
    return s;
}

// A text as a line of the table shows it: quoted, controls visible, cut.
std::string quoted(const VelString& text) {
    // Controls are replaced before the cut, so shortened counts the characters as they are shown.
    const std::string shown = shortened(visibleControls(toUtf8(text)));
    return "\"" + shown + "\"";
}

// The host's text split into rows as the core reads it: at "\n", or, for
// one run of rows x cols units, every `cols` units.
std::vector<VelString> splitRows(const VelString& text, int rows, int cols) {
    std::vector<VelString> out;
    // One run is recognised only by its exact size: for 24 x 80, 1920 units without a "\n" become
    // 24 rows. With 1919 units the text stays one row, and the caller reports the wrong shape.
    if (text.find(static_cast<velchar_t>('\n')) == VelString::npos &&
        text.size() == static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) && rows > 1) {
        for (int r = 0; r < rows; ++r)
            out.push_back(text.substr(static_cast<std::size_t>(r) * static_cast<std::size_t>(cols),
                                      static_cast<std::size_t>(cols)));
        return out;
    }
    // The number of rows is the number of "\n" plus one: an empty text gives one empty row, and a
    // "\n" at the very end gives an empty row after it.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(static_cast<velchar_t>('\n'), start);
        out.push_back(text.substr(start, end == VelString::npos ? VelString::npos : end - start));
        if (end == VelString::npos) return out;
        start = end + 1;
    }
}

// Where two texts part, for a line of the table: "column N: "got" against
// "wanted"", a few units of each from there.
std::string difference(const VelString& got, const VelString& want) {
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    // Up to four units before the difference are shown as well: a difference at index 10 is called
    // column 11, and both excerpts start at index 6. When one text is the beginning of the other,
    // at is the shorter one's length, and the two sizes in the message tell them apart.
    const std::size_t from = at < 4 ? 0 : at - 4;
    return "column " + std::to_string(at + 1) + ": " + quoted(got.substr(std::min(from, got.size()), 12)) +
           " against " + quoted(want.substr(std::min(from, want.size()), 12)) + " (" + std::to_string(got.size()) +
           " and " + std::to_string(want.size()) + " units)";
}

// Whether a unit is a character that takes two cells (East Asian wide, the
// common blocks; a high surrogate stands for the wide planes above U+FFFF).
bool wide(velchar_t u) {
    // Looks at one unit without its neighbours. The low half of a surrogate pair is in none of the
    // ranges, so a pair counts at most once.
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF && u != 0x303F) ||
           (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xD840 && u <= 0xD87F) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6);
}

// For a host that sends one unit per wide character, this is how many units a row falls short of
// its cells.
std::size_t wideCount(const VelString& row) {
    return static_cast<std::size_t>(std::count_if(row.begin(), row.end(), wide));
}

// Controls count as blank, NUL included, so the text that pickText chooses holds none below
// U+0020.
bool blank(velchar_t u) { return u == ' ' || u < 0x20; }

// Holds the state of one run: what the host answered so far, the table entries and the failure
// that ended it. It borrows the terminal and does not close it. Entries and the found text are not
// cleared between runs, so each run needs a Checker of its own.
class Checker {
public:
    // The shape is what the caller expects, and the host's answers are measured against it. Both
    // numbers must be at least 1, since the steps index the first and last cells by them.
    Checker(VelTerminal* t, int rows, int cols) : t_(t), rows_(rows), cols_(cols) {}

    // The read-only checks, then with `write` the ones that change the
    // screen. Stops at the first call that fails for want of a connection.
    void run(bool write) {
        // The && chain keeps the order and stops at the first step that got no answer. The writing
        // steps come after it, so that nothing typed disturbs the screen the reading steps compare
        // with.
        const bool answering = screen() && rowsAgree() && edges() && offScreen() && cursor() && checkCursor() &&
                               canInput() && setTimeOut() && checkTexts() && answerTimes();
        if (answering && write) typeAtCursor() && unknownKey() && reset();
    }

    const std::vector<Check>& checks() const { return checks_; }
    // The failure that ended the run early: VEL_TRUE when none did.
    VelStatus broken() const { return broken_; }
    const std::string& brokenWhy() const { return brokenWhy_; }

private:
    // Set on the host so that checks which expect a "no" need not wait out a longer time-out of
    // its own.
    static constexpr int kHostTimeoutMs = 1000;
    static constexpr int kTypeWaitMs = 5000;

    void add(const char* name, Verdict v, std::string asked, std::string answered) {
        checks_.push_back({name, v, std::move(asked), std::move(answered)});
    }

    // True for an answer of the host (yes or no); else the run ends here.
    bool answered(VelStatus st, const char* name, const std::string& asked) {
        // A "no" is an answer too; whether it is the right one is for the calling step to judge.
        if (st == VEL_TRUE || st == VEL_FALSE) return true;
        broken_ = st;
        // Copied at once, while this failure is still the latest thing that happened on the
        // terminal.
        brokenWhy_ = vel_error(t_);
        // The step that broke off gets a Fail entry as well, so the table shows where the run
        // ended.
        add(name, Verdict::Fail, asked, std::string(vel_status_name(st)) + ": " + brokenWhy_);
        return false;
    }

    // The steps read rectangles through here, with corners counted from 1 and both inclusive. The
    // units are copied into out, and a null pointer from the library becomes an empty text. False
    // means that the host gave no answer and that the run is over.
    bool read(int r1, int c1, int r2, int c2, VelString& out, const char* name) {
        const velchar_t* units = nullptr;
        int length = 0;
        const VelArea area{r1, c1, r2, c2};
        const VelStatus st = vel_read_area_text(t_, &area, &units, &length);
        if (!answered(st, name, "getText(" + args({r1, c1, r2, c2}) + ")")) return false;
        if (units) out.assign(units, static_cast<std::size_t>(length));
        else out.clear();
        return true;
    }

    std::string whole() const { return "getText(" + args({1, 1, rows_, cols_}) + ")"; }

    // The whole screen: rows x cols units, rows apart by "\n" (or one run).
    bool screen() {
        if (!read(1, 1, rows_, cols_, text_, "screen")) return false;
        screen_ = splitRows(text_, rows_, cols_);
        const std::string shape = std::to_string(rows_) + " rows of " + std::to_string(cols_) + " units";
        if (text_.empty()) {
            add("screen", Verdict::Fail, whole(), "no text, not " + shape);
            // Blank rows take the screen's place so that the later steps have cells to index.
            // given_ stays empty here, and rowsAgree then falls back on these rows.
            screen_.assign(static_cast<std::size_t>(rows_), VelString(static_cast<std::size_t>(cols_), ' '));
            return true;
        }
        if (screen_.size() != static_cast<std::size_t>(rows_)) {
            add("screen", Verdict::Fail, whole(),
                std::to_string(screen_.size()) + " rows, not " + shape + " (another shape: --rows, --cols)");
        } else {
            // Only the first row of another length gets an entry; the loop ends with it.
            for (std::size_t r = 0; r < screen_.size(); ++r) {
                if (screen_[r].size() == static_cast<std::size_t>(cols_)) continue;
                // One unit for a wide character's two cells is a host's choice, documented.
                const std::size_t wides = wideCount(screen_[r]);
                // With 80 columns and 3 wide characters, a row of 77 units fits, as 77 + 3 == 80,
                // and earns a warning. Any other length goes on to the failure below.
                if (wides > 0 && screen_[r].size() + wides == static_cast<std::size_t>(cols_)) {
                    add("screen", Verdict::Warn, whole(),
                        "row " + std::to_string(r + 1) + " has " + std::to_string(screen_[r].size()) +
                            " units for " + std::to_string(cols_) + " cells: " + std::to_string(wides) +
                            " wide characters take one unit each; columns count units there");
                    break;
                }
                add("screen", Verdict::Fail, whole(),
                    "row " + std::to_string(r + 1) + " has " + std::to_string(screen_[r].size()) + " units, not " +
                        std::to_string(cols_) + ": " + quoted(screen_[r]));
                break;
            }
            // This step runs first, so a last entry named "screen" can only come from the loop
            // above. Without one, every row had the right length.
            if (checks_.empty() || checks_.back().name != "screen") add("screen", Verdict::Pass, whole(), shape);
        }
        // Taken before the padding: rowsAgree compares with the rows as they were sent, otherwise
        // a host with shorter rows would seem to contradict itself.
        given_ = screen_;
        // Later checks index the screen: pad it to the shape.
        screen_.resize(static_cast<std::size_t>(rows_));
        // Rows that are too long are cut here too, so every row and column of the shape can be
        // indexed afterwards.
        for (VelString& row : screen_) row.resize(static_cast<std::size_t>(cols_), ' ');
        return true;
    }

    // Row and column count from 1, as in the host's calls. It is valid only inside the shape and
    // after screen has filled and padded the rows.
    velchar_t cell(int row, int col) const {
        return screen_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
    }

    // Each row read alone is the screen's row. A screen that moves while it
    // is read (a clock, a busy program) is told apart from a host that
    // answers a row wrong by reading the whole screen once more.
    bool rowsAgree() {
        const std::string asked = "getText(r, 1, r, " + std::to_string(cols_) + ") for r = 1.." + std::to_string(rows_);
        for (int r = 1; r <= rows_; ++r) {
            VelString row;
            if (!read(r, 1, r, cols_, row, "rows")) return false;
            // If the host sent fewer rows than the shape has, the missing ones are compared with
            // the blank padded rows.
            const VelString& want = static_cast<std::size_t>(r) <= given_.size() ? given_[static_cast<std::size_t>(r - 1)]
                                                                                  : screen_[static_cast<std::size_t>(r - 1)];
            if (row == want) continue;
            VelString again;
            if (!read(1, 1, rows_, cols_, again, "rows")) return false;
            // A second reading equal to the first means that the screen stood still, so the row
            // read alone is what differs. The comparison uses text_, the raw first answer, not the
            // padded rows.
            if (again != text_) {
                add("rows", Verdict::Warn, asked, "the screen changed while it was read; not compared");
            } else {
                add("rows", Verdict::Fail, asked,
                    "row " + std::to_string(r) + " and the screen's part at " + difference(row, want));
            }
            // The first row that differs settles the step, and the rows after it are not read.
            // True, because the host did answer.
            return true;
        }
        add("rows", Verdict::Pass, asked, "each the screen's row r");
        return true;
    }

    // The four corner cells and the first and last columns.
    bool edges() {
        const std::string asked = "getText of the 4 corner cells and of columns 1 and " + std::to_string(cols_);
        const int corners[4][2] = {{1, 1}, {1, cols_}, {rows_, 1}, {rows_, cols_}};
        // Corners and columns share one entry: the first mismatch is reported and ends the step.
        for (const auto& at : corners) {
            VelString got;
            if (!read(at[0], at[1], at[0], at[1], got, "edges")) return false;
            const VelString want(1, cell(at[0], at[1]));
            if (got != want) {
                add("edges", Verdict::Fail, "getText(" + args({at[0], at[1], at[0], at[1]}) + ")",
                    quoted(got) + ", the screen's cell: " + quoted(want));
                return true;
            }
        }
        for (int col : {1, cols_}) {
            VelString got;
            if (!read(1, col, rows_, col, got, "edges")) return false;
            VelString want;
            for (int r = 1; r <= rows_; ++r) {
                if (r > 1) want += static_cast<velchar_t>('\n');
                want += cell(r, col);
            }
            // A column may arrive as "a\nb\nc" or as the single run "abc". Splitting with a width
            // of 1 and joining with "\n" brings both to the form that want has.
            const std::vector<VelString> got_rows = splitRows(got, rows_, 1);
            VelString joined;
            for (std::size_t i = 0; i < got_rows.size(); ++i) {
                if (i > 0) joined += static_cast<velchar_t>('\n');
                joined += got_rows[i];
            }
            if (joined != want) {
                add("edges", Verdict::Fail, "getText(" + args({1, col, rows_, col}) + ")",
                    quoted(got) + ", the screen's column: " + quoted(want));
                return true;
            }
        }
        add("edges", Verdict::Pass, asked, "each the screen's cells");
        return true;
    }

    // Corners off the screen move onto its edge; an area wholly off it, or
    // one whose corners are the wrong way round, has no text.
    bool offScreen() {
        VelString got;
        // Reaches one cell past the screen on every side: for 24 x 80 the area is 0, 0, 25, 81.
        const std::string around = "getText(" + args({0, 0, rows_ + 1, cols_ + 1}) + ")";
        if (!read(0, 0, rows_ + 1, cols_ + 1, got, "off-screen")) return false;
        if (got == text_) add("off-screen", Verdict::Pass, around, "the whole screen");
        else if (got.empty()) add("off-screen", Verdict::Warn, around, "no text: corners are not moved onto the edge");
        else add("off-screen", Verdict::Fail, around, quoted(got) + ", neither the screen nor no text");
        // The row below the screen, the column to its right, and an area from row 2 back to row 1.
        // The three share the entry "outside", and the first that returns any text fails it.
        const int outside[3][4] = {
            {rows_ + 1, 1, rows_ + 1, cols_}, {1, cols_ + 1, rows_, cols_ + 1}, {2, 1, 1, cols_}};
        for (const auto& a : outside) {
            if (!read(a[0], a[1], a[2], a[3], got, "outside")) return false;
            if (got.empty()) continue;
            add("outside", Verdict::Fail, "getText(" + args({a[0], a[1], a[2], a[3]}) + ")",
                quoted(got) + ", not no text");
            return true;
        }
        add("outside", Verdict::Pass, "getText below, right of the screen and with rows reversed", "no text");
        return true;
    }

    bool cursor() {
        const VelStatus st = vel_get_cursor(t_, &cursorRow_, &cursorCol_);
        if (!answered(st, "cursor", "getCursor(0, 0)")) return false;
        const std::string at = std::to_string(cursorRow_) + ", " + std::to_string(cursorCol_);
        // Later steps rely on this flag before they use the position: without it checkCursor is
        // left out and typeAtCursor only warns.
        inside_ = cursorRow_ >= 1 && cursorRow_ <= rows_ && cursorCol_ >= 1 && cursorCol_ <= cols_;
        if (inside_) add("cursor", Verdict::Pass, "getCursor(0, 0)", at);
        else if (cursorRow_ == -1 && cursorCol_ == -1) add("cursor", Verdict::Warn, "getCursor(0, 0)", "-1, -1: no cursor");
        else add("cursor", Verdict::Fail, "getCursor(0, 0)", at + ": outside the screen");
        return true;
    }

    // checkCursor agrees with getCursor: true where it is, false beside it.
    bool checkCursor() {
        // With no cursor on the screen there is no position to ask about, so the table gets no
        // entry for this step.
        if (!inside_) return true;
        const std::string here = "checkCursor(" + args({cursorRow_, cursorCol_, 0, 0}) + ")";
        const VelStatus st = vel_check_cursor(t_, cursorRow_, cursorCol_, 0, 0);
        if (!answered(st, "check-cursor", here)) return false;
        if (st != VEL_TRUE) {
            add("check-cursor", Verdict::Fail, here, "false where getCursor puts the cursor");
            return true;
        }
        // The neighbour is chosen to stay on the screen: with 80 columns, a cursor in column 80 is
        // tested against 79, and one in column 10 against 11.
        const int col = cursorCol_ < cols_ ? cursorCol_ + 1 : cursorCol_ - 1;
        const std::string beside = "checkCursor(" + args({cursorRow_, col, 0, 0}) + ")";
        const VelStatus other = vel_check_cursor(t_, cursorRow_, col, 0, 0);
        if (!answered(other, "check-cursor", beside)) return false;
        if (other == VEL_TRUE) add("check-cursor", Verdict::Fail, beside, "true beside the cursor too");
        else add("check-cursor", Verdict::Pass, here + ", " + beside, "true, false");
        return true;
    }

    bool canInput() {
        const VelStatus st = vel_can_input(t_);
        if (!answered(st, "can-input", "canInput()")) return false;
        // Both answers pass, since a program need not be taking input at this moment. The value is
        // kept to explain a refusal in typeAtCursor.
        canInput_ = st == VEL_TRUE;
        add("can-input", Verdict::Pass, "canInput()", canInput_ ? "true" : "false");
        return true;
    }

    bool setTimeOut() {
        const std::string asked = "setTimeOut(" + std::to_string(kHostTimeoutMs) + ")";
        const VelStatus st = vel_set_host_timeout(t_, kHostTimeoutMs);
        if (!answered(st, "set-timeout", asked)) return false;
        // falseBoundMs reads this flag, so the step has to come before checkTexts. A refusal is
        // only a warning; it lengthens the time a "no" is allowed.
        timeoutSet_ = st == VEL_TRUE;
        if (timeoutSet_) add("set-timeout", Verdict::Pass, asked, "true");
        else add("set-timeout", Verdict::Warn, asked, "false: the checks below wait by the host's own time-out");
        return true;
    }

    // The longest run of non-blank units on the screen, at most 24, for the
    // checks to look for; false when the screen is blank. Not on a row with
    // wide characters, where units and cells count apart.
    bool pickText() {
        for (int r = 1; r <= rows_; ++r) {
            if (wideCount(screen_[static_cast<std::size_t>(r - 1)]) > 0) continue;
            for (int c = 1; c <= cols_;) {
                if (blank(cell(r, c))) {
                    ++c;
                    continue;
                }
                int end = c;
                while (end <= cols_ && !blank(cell(r, end))) ++end;
                const int length = std::min(end - c, 24);
                // Strictly longer, so of equal runs the topmost and leftmost stays, and nothing
                // replaces a run once 24 units are held. The position is that of the run's first
                // cell, from which checkTextIn builds its rectangle.
                if (length > static_cast<int>(found_.size())) {
                    found_ = screen_[static_cast<std::size_t>(r - 1)].substr(static_cast<std::size_t>(c - 1),
                                                                          static_cast<std::size_t>(length));
                    foundRow_ = r;
                    foundCol_ = c;
                }
                // Continues behind the run, so its tail is not considered again as a shorter run.
                c = end;
            }
        }
        return !found_.empty();
    }

    // Searches row by row, so a text that continues from one row onto the next is not found.
    bool onScreen(const VelString& text) const {
        for (const VelString& row : screen_)
            if (row.find(text) != VelString::npos) return true;
        return false;
    }

    // How long a "no" may take: the host's time-out and a margin for the trip.
    double falseBoundMs() const { return (timeoutSet_ ? kHostTimeoutMs : 60000) + 2000.0; }

    // checkText and checkTextEx agree with getText: a text on the screen is
    // found at once, in its own rectangle but not in one a unit short, and
    // a text that is not there is not, within the host's time-out.
    bool checkTexts() {
        if (!pickText()) {
            add("check-text", Verdict::Warn, "checkText", "the screen is blank: nothing on it to look for");
        } else {
            const std::string asked = "checkText(" + quoted(found_) + ")";
            const Clock::time_point start = Clock::now();
            const VelStatus st = vel_check_text(t_, found_.c_str());
            const double took = msSince(start);
            if (!answered(st, "check-text", asked)) return false;
            if (st == VEL_TRUE) add("check-text", Verdict::Pass, asked, "true, in " + ms(took));
            else add("check-text", Verdict::Fail, asked, "false, but getText shows it at " +
                                                            args({foundRow_, foundCol_}));
            if (!checkTextIn()) return false;
        }
        // Each added "x" makes the text longer, and a text longer than a row cannot stand in one,
        // so the loop that follows comes to an end.
        VelString absent = velText("velnory check-host absent");
        while (onScreen(absent)) absent += static_cast<velchar_t>('x');
        const std::string asked = "checkText(" + quoted(absent) + ")";
        const Clock::time_point start = Clock::now();
        const VelStatus st = vel_check_text(t_, absent.c_str());
        const double took = msSince(start);
        if (!answered(st, "check-text-absent", asked)) return false;
        // A right "no" can still come too late: the bound is 3000 ms if the host accepted the
        // time-out and 62000 ms if it did not.
        if (st == VEL_TRUE) add("check-text-absent", Verdict::Fail, asked, "true, but getText does not show it");
        else if (took > falseBoundMs())
            add("check-text-absent", Verdict::Fail, asked, "false after " + ms(took) + ", longer than the time-out");
        else add("check-text-absent", Verdict::Pass, asked, "false, in " + ms(took));
        return true;
    }

    bool checkTextIn() {
        // Both columns are inclusive: 5 units found at column 10 span columns 10 to 14, and the
        // cut rectangle below spans 10 to 13. For a single unit the cut rectangle ends before it
        // begins, and the answer expected there is still "no".
        const int lastCol = foundCol_ + static_cast<int>(found_.size()) - 1;
        const std::string exact = "checkTextEx(" + args({foundRow_, foundCol_, foundRow_, lastCol}) + ", " + quoted(found_) + ")";
        const VelArea exactArea{foundRow_, foundCol_, foundRow_, lastCol};
        const VelStatus st = vel_check_area_text(t_, &exactArea, found_.c_str());
        if (!answered(st, "check-text-in", exact)) return false;
        // Once the exact rectangle fails, a "no" from the shorter one would prove nothing, so it
        // is not asked.
        if (st != VEL_TRUE) {
            add("check-text-in", Verdict::Fail, exact, "false in the rectangle getText shows it in");
            return true;
        }
        const std::string shortArea =
            "checkTextEx(" + args({foundRow_, foundCol_, foundRow_, lastCol - 1}) + ", " + quoted(found_) + ")";
        const Clock::time_point start = Clock::now();
        const VelArea cutArea{foundRow_, foundCol_, foundRow_, lastCol - 1};
        const VelStatus cut = vel_check_area_text(t_, &cutArea, found_.c_str());
        const double took = msSince(start);
        if (!answered(cut, "check-text-in", shortArea)) return false;
        if (cut == VEL_TRUE) add("check-text-in", Verdict::Fail, shortArea, "true in a rectangle one unit too short");
        else if (took > falseBoundMs())
            add("check-text-in", Verdict::Fail, shortArea, "false after " + ms(took) + ", longer than the time-out");
        else add("check-text-in", Verdict::Pass, exact + ", then a unit shorter", "true, false");
        return true;
    }

    // A short load: the reads a wait makes, over and over, bounded in count
    // and in time.
    bool answerTimes() {
        constexpr int kRounds = 200;
        constexpr double kMostMs = 3000;
        constexpr double kSlowMs = 100;
        std::vector<double> times[3];
        const VelArea screenArea{1, 1, rows_, cols_};
        const Clock::time_point begin = Clock::now();
        // The time is tested between rounds, so a slow round can run past the limit. Each full
        // round adds one sample to each of the three lists, which keeps them equally long.
        for (int i = 0; i < kRounds && msSince(begin) < kMostMs; ++i) {
            const velchar_t* units = nullptr;
            int length = 0, row = 0, col = 0;
            Clock::time_point start = Clock::now();
            if (!answered(vel_read_area_text(t_, &screenArea, &units, &length), "answer-times", whole())) return false;
            times[0].push_back(msSince(start));
            start = Clock::now();
            if (!answered(vel_get_cursor(t_, &row, &col), "answer-times", "getCursor(0, 0)")) return false;
            times[1].push_back(msSince(start));
            start = Clock::now();
            if (!answered(vel_can_input(t_), "answer-times", "canInput()")) return false;
            times[2].push_back(msSince(start));
        }
        const char* names[3] = {"getText", "getCursor", "canInput"};
        std::string line;
        bool slow = false;
        for (int k = 0; k < 3; ++k) {
            std::vector<double>& v = times[k];
            std::sort(v.begin(), v.end());
            // Sorting lets both figures be picked by index: of 200 samples, those at 100 and 198.
            // With 100 samples or fewer, the p99 is simply the slowest one. The list must not be
            // empty, so the loop's limits have to leave room for a first round.
            const double median = v[v.size() / 2];
            const double p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
            // One slow kind of call is enough for the warning; slowness does not fail the check.
            slow = slow || p99 > kSlowMs;
            line += std::string(k ? "; " : "") + names[k] + " " + ms(median) + " / " + ms(p99);
        }
        add("answer-times", slow ? Verdict::Warn : Verdict::Pass,
            std::to_string(times[0].size()) + " rounds of getText, getCursor, canInput",
            line + " (median / p99)" + (slow ? ": slow answers hold every client's waits" : ""));
        return true;
    }

    // --write: types at the cursor and reads it back there.
    bool typeAtCursor() {
        const VelString typed = velText("27");
        // On 80 columns the two units fit with the cursor in column 79 at the latest, as 79 + 2 -
        // 1 == 80. The position is the one that the cursor step stored, not a fresh one.
        if (!inside_ || cursorCol_ + static_cast<int>(typed.size()) - 1 > cols_) {
            add("type", Verdict::Warn, "inputText at the cursor", "no room at the cursor to type 2 units");
            return true;
        }
        const std::string asked = "inputText(" + args({cursorRow_, cursorCol_, 0, 0}) + ", " + quoted(typed) + ", false)";
        const VelStatus st = vel_input_text(t_, cursorRow_, cursorCol_, 0, 0, typed.c_str(), 0);
        if (!answered(st, "type", asked)) return false;
        // A refusal is only a warning, because the cursor may rest where the program accepts no
        // input.
        if (st != VEL_TRUE) {
            add("type", Verdict::Warn, asked,
                canInput_ ? "false: no input position at the cursor, or no room" : "false; canInput said false too");
            return true;
        }
        // A program behind the host may echo what was typed a little later.
        const VelArea area{cursorRow_, cursorCol_, cursorRow_, cursorCol_ + static_cast<int>(typed.size()) - 1};
        const VelStatus seen = vel_wait_text(t_, typed.c_str(), &area, kTypeWaitMs, 0);
        if (seen == VEL_TRUE) {
            add("type", Verdict::Pass, asked, "true; getText shows it there");
            return true;
        }
        // A time-out of the wait means only that the text did not show, so the step goes on to
        // read what stands there instead. A status that is neither that nor a yes or no ends the
        // run.
        if (seen != VEL_TIMED_OUT && !answered(seen, "type", asked)) return false;
        VelString got;
        if (!read(area.row1, area.col1, area.row2, area.col2, got, "type")) return false;
        add("type", Verdict::Fail, asked,
            "true, but getText(" + args({area.row1, area.col1, area.row2, area.col2}) + ") shows " + quoted(got) +
                " after " + std::to_string(kTypeWaitMs) + " ms");
        return true;
    }

    bool unknownKey() {
        const VelString keys = velText("[velnory-no-such-key]");
        const std::string asked = "pressKeys(" + quoted(keys) + ")";
        const VelStatus st = vel_press_keys(t_, keys.c_str());
        if (!answered(st, "unknown-key", asked)) return false;
        // Here "no" is the right answer: a host that says true would hide a misspelled key name
        // from its caller.
        if (st == VEL_TRUE) add("unknown-key", Verdict::Fail, asked, "true for a key that does not exist");
        else add("unknown-key", Verdict::Pass, asked, "false");
        return true;
    }

    // Runs last, because a reset may discard the screen that the other steps work on.
    bool reset() {
        const VelString empty;
        const std::string asked = "resetTerm(\"\", 0)";
        const VelStatus st = vel_reset_term(t_, empty.c_str(), 0);
        if (!answered(st, "reset", asked)) return false;
        if (st != VEL_TRUE) {
            add("reset", Verdict::Fail, asked, "false");
            return true;
        }
        VelString after;
        if (!read(1, 1, rows_, cols_, after, "reset")) return false;
        // Only the presence of text is tested, since what a screen shows after a reset depends on
        // the host.
        if (after.empty()) add("reset", Verdict::Fail, asked + ", then " + whole(), "true, then no text");
        else add("reset", Verdict::Pass, asked + ", then " + whole(), "true, then the screen");
        return true;
    }

    VelTerminal* t_;
    int rows_, cols_;
    std::vector<Check> checks_;
    // VEL_TRUE can mean "not broken" because answered stores a status here only when it is neither
    // yes nor no.
    VelStatus broken_ = VEL_TRUE;
    std::string brokenWhy_;
    VelString text_;                  // the whole screen as the host gave it
    std::vector<VelString> given_;    // its rows as given
    std::vector<VelString> screen_;   // its rows, padded to the shape
    // Counted from 1, and usable as a position only while inside_ is true; the host may have
    // answered -1, -1 or a place off the screen.
    int cursorRow_ = 0, cursorCol_ = 0;
    bool inside_ = false, canInput_ = false, timeoutSet_ = false;
    // Empty until pickText finds a run; the row and column below are set together with it.
    VelString found_;
    int foundRow_ = 0, foundCol_ = 0;
};

const char* word(Verdict v) { return v == Verdict::Pass ? "pass" : v == Verdict::Warn ? "warn" : "fail"; }

std::string table(const std::vector<Check>& checks) {
    // 5 is the length of the headings "check" and "asked", so a column is at least as wide as its
    // heading.
    std::size_t name = 5, asked = 5;
    for (const Check& c : checks) {
        name = std::max(name, codePoints(c.name));
        asked = std::max(asked, codePoints(c.asked));
    }
    const auto pad = [](const std::string& s, std::size_t width) {
        // Width is counted in code points, so a multibyte character takes one place. The std::min
        // keeps the unsigned subtraction from wrapping when a string is longer than the column.
        return s + std::string(width - std::min(width, codePoints(s)), ' ');
    };
    std::string out = pad("check", name) + "  result  " + pad("asked", asked) + "  answered\n";
    // Indexed by the value of Verdict, so the enum's order Pass, Warn, Fail has to match the
    // summary line below.
    int counts[3] = {0, 0, 0};
    for (const Check& c : checks) {
        ++counts[static_cast<int>(c.verdict)];
        out += pad(c.name, name) + "  " + pad(word(c.verdict), 6) + "  " + pad(c.asked, asked) + "  " + c.answered + "\n";
    }
    out += std::to_string(checks.size()) + " checks: " + std::to_string(counts[0]) + " pass, " +
           std::to_string(counts[1]) + " warn, " + std::to_string(counts[2]) + " fail\n";
    return out;
}

}  // namespace

// The result is True when no check failed, False when some did, TimedOut when the host did not
// reply, and Trouble for other broken connections; warnings do not change it. The table is printed
// even if the run broke off, so the entries up to that point are seen.
Status runCheckHost(const Call& c, Session& s, std::FILE* out, std::string& why) {
    VelTerminal* t = s.terminal;
    if (c.port) {  // a host of its own, as mcp takes one
        t = vel_open(nullptr, c.port);
        if (!t) {
            why = "out of memory";
            return Status::Trouble;
        }
        // A terminal opened here does not have the session's settings yet, so the reply time-out
        // is carried over before the first question.
        vel_set_timeouts(t, s.replyTimeoutMs, s.replyTimeoutMs);
    }
    const Shape shape = shapeOf(c, s);
    Checker checker(t, shape.rows, shape.cols);
    checker.run(c.write);
    const Status printed = emit(out, table(checker.checks()), why);
    const VelStatus broken = checker.broken();
    if (broken != VEL_TRUE) why = checker.brokenWhy();
    // Only a terminal opened here is closed; the other belongs to the session. The checker holds
    // its entries as strings of its own, so checks() can still be read after this.
    if (t != s.terminal) vel_close(t);
    if (printed != Status::True) return printed;
    // A broken connection is reported before failures are counted, since its Fail entry tells of a
    // missing answer, not of a wrong one.
    if (broken == VEL_NO_REPLY) return Status::TimedOut;
    if (broken != VEL_TRUE) return Status::Trouble;
    std::size_t failed = 0;
    for (const Check& check : checker.checks()) failed += check.verdict == Verdict::Fail;
    if (failed == 0) return Status::True;
    why = std::to_string(failed) + " of " + std::to_string(checker.checks().size()) + " checks failed";
    return Status::False;
}

}  // namespace velterm
