/*
 * Turns what a person did at a terminal into a list of steps, and the steps into a velterm script,
 * a pytest test or a JUnit class. start() opens the list, typed(), pressed() and answered() extend
 * it in the order things happened, finish() closes it, and write() and models() only read. typed()
 * looks up field labels on current_, so start() or answered() must have stored the screen first.
 * The titles and labelled fields it gathers in screens_ decide whether write() names screens and
 * fields or falls back to plain texts, rows and columns.
 */
#include "recording.h"

#include <algorithm>
#include <cmath>

#include "utf.h"

namespace velterm {
namespace {

struct Segment {
    std::u16string text;
    // col is the index in the row's UTF-16 string plus one, so it counts units of that string.
    int row, col;  // 1-based
};

// C0 and C1 controls and DEL count as blanks too; the no-break space at 0xa0 does not and stays
// inside a text.
bool blank(char16_t u) { return u == u' ' || u < 0x20 || (u >= 0x7f && u < 0xa0); }

// The texts of a row: runs of characters parted by two or more blanks.
std::vector<Segment> segmentsOf(const std::u16string& row, int number) {
    std::vector<Segment> out;
    std::size_t i = 0;
    // "AB C  D" gives "AB C" at column 1 and "D" at column 7: the single blank stays inside the
    // first text, the double one parts them.
    while (i < row.size()) {
        while (i < row.size() && blank(row[i])) ++i;
        if (i == row.size()) break;
        // row[i] is not blank here, so the loop below takes at least one character: no segment is
        // empty and i moves on each round.
        std::size_t end = i;
        while (end < row.size() && !(blank(row[end]) && (end + 1 == row.size() || blank(row[end + 1])))) {
            // A lone control passes the loop condition as a single blank would, so it needs this
            // test of its own.
            if (row[end] < 0x20 || (row[end] >= 0x7f && row[end] < 0xa0)) break;  // controls part texts too
            ++end;
        }
        out.push_back({row.substr(i, end - i), number, static_cast<int>(i) + 1});
        i = end;
    }
    return out;
}

// Finds the text anywhere inside a single row, also as part of a longer word: "Order" counts as
// present when a row holds "Orders". An empty text would match the first row, so callers pass a
// non-empty one.
bool onScreen(const Rows& rows, const std::u16string& text) {
    for (const std::u16string& row : rows)
        if (row.find(text) != std::u16string::npos) return true;
    return false;
}

std::string utf8(const std::u16string& s) { return vel::utf::toUtf8(s.data(), s.size()); }

std::u16string units(const std::string& s) {
    std::u16string out;
    vel::utf::fromUtf8(s, out);
    return out;
}

// For typed text that goes into a Keys step, whose text is in host syntax: a[1] becomes a[[1], the
// closing bracket staying as it is. A secret's value is not known here, so the written tests do
// the same replacement when they run.
std::string doubledBrackets(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '[') out += '[';
    }
    return out;
}

std::string secretName(int n) { return "VELNORY_SECRET_" + std::to_string(n); }

// Whether `name` can stand as a keyword argument in Python.
bool pythonName(const std::string& name) {
    static const char* const keywords[] = {"False", "None", "True", "and", "as", "assert", "async", "await", "break",
                                           "class", "continue", "def", "del", "elif", "else", "except", "finally",
                                           "for", "from", "global", "if", "import", "in", "is", "lambda", "nonlocal",
                                           "not", "or", "pass", "raise", "return", "try", "while", "with", "yield"};
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    // ASCII letters only. Python takes more, but a refused label merely moves the call to the dict
    // form, which accepts any string as a key.
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    for (const char* k : keywords)
        if (name == k) return false;
    return true;
}

// ---- Literals of each format -----------------------------------------------

// A word of a velterm script (double quotes take \" and \\, words.h), and
// a Python string literal alike (the file is UTF-8).
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A Java string literal, ASCII whatever the compiler's encoding.
std::string javaQuoted(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char16_t u : units(text)) {
        if (u == u'"' || u == u'\\') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u >= 0x20 && u < 0x7f) {
            out += static_cast<char>(u);
        } else {
            out += "\\u";
            // Four hex digits, the highest first.
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
        }
    }
    return out + "\"";
}

}  // namespace

Sought titleOf(const Rows& rows) {
    if (rows.empty()) return {};
    const auto segments = segmentsOf(rows[0], 1);
    // Columns count from 1, so a row of 80 has its middle at 40.5. A nine-character text at column
    // 36 has its centre at 36 + 4 = 40 and lies 0.5 away.
    const double middle = (static_cast<double>(rows[0].size()) + 1) / 2;
    const Segment* best = nullptr;
    double distance = 0;
    for (const Segment& s : segments) {
        const double d = std::abs(s.col + (static_cast<double>(s.text.size()) - 1) / 2 - middle);
        // The strict comparison keeps the leftmost of two texts equally far from the middle. best
        // points into segments, so the text is copied out before that goes away.
        if (!best || d < distance) best = &s, distance = d;
    }
    if (!best) return {};
    return {best->text, 1};
}

Sought newText(const Rows& before, const Rows& after) {
    const Sought title = titleOf(after);
    // A new title wins even over a longer new text elsewhere. When the title was already somewhere
    // on the old screen it cannot tell the two screens apart, and the search below takes over.
    if (!title.text.empty() && !onScreen(before, title.text)) return title;
    // Starts at length 0 and only a longer text replaces it, so among equals the topmost, then
    // leftmost, stays.
    Sought best;
    for (std::size_t r = 0; r < after.size(); ++r)
        for (const Segment& s : segmentsOf(after[r], static_cast<int>(r) + 1))
            if (s.text.size() > best.text.size() && !onScreen(before, s.text)) best = {s.text, s.row};
    return best;
}

void Recording::start(const Rows& first) {
    current_ = first;
    // The width is taken once, from the first row, and later bounds the area of the closing check;
    // without rows it keeps its default.
    if (!first.empty()) cols_ = static_cast<int>(first[0].size());
    const Sought title = titleOf(first);
    if (!title.text.empty()) steps_.push_back({Step::Wait, 0, 0, utf8(title.text), 0, {}, {}, {}});
}

// Runs of keys collect in one step, so that they are written as one command. A secret Keys step is
// never extended: it stands for a variable's value and its text is not written.
void Recording::addKeys(const std::string& keys, bool movesOnly) {
    if (steps_.empty() || steps_.back().kind != Step::Keys || steps_.back().secret)
        steps_.push_back({Step::Keys, 0, 0, {}, 0, {}, {}, {}});
    // The step's text must stay the parts joined in order: typed() cuts moves off its end by the
    // length of each part.
    steps_.back().parts.push_back({keys, movesOnly});
    steps_.back().text += keys;
}

void Recording::typed(const std::string& utf8Text, int row, int col, bool shown, const std::string& env) {
    // Returns before a secret is counted, so an empty text claims no variable.
    if (utf8Text.empty()) return;
    const bool known = row > 0 && col > 0;
    if (known) {
        // input names its place: the moves that led there are not needed.
        if (!steps_.empty() && steps_.back().kind == Step::Keys && !steps_.back().secret) {
            Step& keys = steps_.back();
            // Takes moves off the end only, up to the first part that does more: of a text
            // followed by two moves the text stays. Moves before that text stay too, since it was
            // typed where they led.
            while (!keys.parts.empty() && keys.parts.back().movesOnly) {
                keys.text.resize(keys.text.size() - keys.parts.back().keys.size());
                keys.parts.pop_back();
            }
            // A step left without parts would be written as an empty key press.
            if (keys.parts.empty()) steps_.pop_back();
        }
    }
    // A field with a label on a screen with a title is written by its name.
    FieldGuess guess;
    const Sought title = titleOf(current_);
    // Both a title and a label are needed: the title names the screen model, the label the field
    // in it. If either is missing, guess.label stays empty and the text is recorded by row and
    // column.
    if (known && !title.text.empty()) guess = guessField(current_, row, col);
    const bool byName = !guess.label.empty();
    if (byName) {
        guess.secret = !shown;
        // Screens are told apart by title and their fields by label, both kept in the order first
        // seen. Two screens with the same title share one entry.
        auto screen = std::find_if(screens_.begin(), screens_.end(), [&](const auto& s) { return s.first == title.text; });
        if (screen == screens_.end()) screen = screens_.insert(screens_.end(), {title.text, {}});
        auto same = std::find_if(screen->second.begin(), screen->second.end(),
                                 [&](const FieldGuess& f) { return f.label == guess.label; });
        // A label seen again adds no second field, but once its text was hidden the field stays
        // marked secret, whatever is typed there later.
        if (same == screen->second.end()) screen->second.push_back(guess);
        else same->secret = same->secret || guess.secret;
    }
    // Callers hand in a complete Input step; with a label it becomes a Fill. Its row and column
    // remain in the step, but write() does not use them for a Fill.
    const auto place = [&](Step step) {
        if (byName) {
            step.kind = Step::Fill;
            step.field = utf8(fieldNameOf(guess));
            step.screen = utf8(title.text);
        }
        steps_.push_back(std::move(step));
    };
    if (!shown) {
        // The number, name and note grow together, so that secret n has its entries at index n -
        // 1. Numbers count named secrets as well: if the second of three is given DB_PW, the
        // others are VELNORY_SECRET_1 and VELNORY_SECRET_3.
        ++secrets_;
        secretNames_.push_back(env.empty() ? secretName(secrets_) : env);
        secretNotes_.push_back(known ? "typed at " + std::to_string(row) + " " + std::to_string(col)
                                     : "typed at the cursor");
        // The steps get the secret's number and an empty text, never the text itself. Without a
        // place it needs a Keys step of its own, as addKeys() would merge it with ordinary keys.
        if (known) place({Step::Input, row, col, {}, secrets_, {}, {}, {}});
        else steps_.push_back({Step::Keys, 0, 0, {}, secrets_, {}, {}, {}});
        return;
    }
    // Brackets are doubled only on the way into keys; a text with a place is stored as typed.
    // Passing false keeps a later typed() from cutting this text off as a move.
    if (known) place({Step::Input, row, col, utf8Text, 0, {}, {}, {}});
    else addKeys(doubledBrackets(utf8Text), false);
}

void Recording::pressed(Key key, const std::string& hostKeys) { addKeys(hostKeys, movesOnly(key)); }

void Recording::answered(const Rows& before, const Rows& after) {
    // Texts typed from now on belong to the new screen, so their labels and title must be looked
    // up there.
    current_ = after;
    const Sought sought = newText(before, after);
    // With nothing new on the screen there is no text whose arrival could mark the answer, so the
    // replay waits for input to be possible instead.
    if (sought.text.empty()) steps_.push_back({Step::WaitInput, 0, 0, {}, 0, {}, {}, {}});
    else steps_.push_back({Step::Wait, 0, 0, utf8(sought.text), 0, {}, {}, {}});
}

// Keeps the row along with the text, because the check is bound to that row. A title has row 1,
// which lets write() turn the check into one for the whole screen; a screen without texts adds no
// check.
void Recording::finish(const Rows& last) {
    Sought check = titleOf(last);
    if (check.text.empty()) {  // no title: the longest text of the screen
        for (std::size_t r = 0; r < last.size(); ++r)
            for (const Segment& s : segmentsOf(last[r], static_cast<int>(r) + 1))
                if (s.text.size() > check.text.size()) check = {s.text, s.row};
    }
    if (!check.text.empty()) steps_.push_back({Step::Check, check.row, 0, utf8(check.text), 0, {}, {}, {}});
}

bool Recording::modelled(const std::string& text) const {
    // Steps hold UTF-8 and screens_ UTF-16, hence the conversion before comparing.
    for (const auto& [title, fields] : screens_)
        if (utf8(title) == text) return true;
    return false;
}

std::vector<Recording::Model> Recording::models() const {
    std::vector<Model> out;
    for (const auto& [title, fields] : screens_) out.push_back({modelFileName(utf8(title)), modelJson(utf8(title), title, fields)});
    return out;
}

std::string Recording::write(ScriptFormat format, const std::string& name, const std::string& origin,
                             const std::string& by) const {
    // Secrets are numbered from 1, as 0 in a step means none; the names are stored from 0.
    const auto nameOf = [this](int n) { return secretNames_[static_cast<std::size_t>(n - 1)]; };
    std::string out;
    const std::string comment = format == ScriptFormat::Junit ? "// " : "# ";
    out += comment + "Recorded by " + by + " from " + origin + ".\n";
    if (secrets_) {
        out += comment + "Texts the host did not show are not in this file; the replay reads them\n";
        out += comment + "from the environment:\n";
        for (int i = 0; i < secrets_; ++i)
            out += comment + "  " + secretNames_[static_cast<std::size_t>(i)] + ": " + secretNotes_[static_cast<std::size_t>(i)] + "\n";
    }

    // Consecutive fields of one screen go into one fill, each once.
    const auto fillGroup = [&](std::size_t i) {
        // Called with i on a Fill step, so the result is at least i + 1 and the callers' loops
        // move on. For User, Password, User on one screen the group ends before the second User,
        // which opens a group of its own: a repeated name is an error both among Python keyword
        // arguments and in Java's Map.of.
        std::size_t end = i;
        const auto repeated = [&](std::size_t at) {
            for (std::size_t k = i; k < at; ++k)
                if (steps_[k].field == steps_[at].field) return true;
            return false;
        };
        while (end < steps_.size() && steps_[end].kind == Step::Fill && steps_[end].screen == steps_[i].screen &&
               !repeated(end))
            ++end;
        return end;
    };
    const bool anyModel = !screens_.empty();

    if (format == ScriptFormat::Vt) {
        out += comment + (anyModel ? "Replay: velterm --port N --screens screens run FILE (the screens folder beside it)\n"
                                   : "Replay: velterm --port N run FILE\n");
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            const Step& s = steps_[i];
            if (s.kind == Step::Fill) {
                const std::size_t end = fillGroup(i);
                out += "fill";
                for (; i < end; ++i) {
                    const Step& f = steps_[i];
                    // A leading @ marks a value to be looked up, so a typed text that begins with
                    // one gets a second: @home is written as @@home.
                    const std::string value = f.secret ? "@env:" + nameOf(f.secret)
                                                       : (f.text.rfind('@', 0) == 0 ? "@" : "") + f.text;
                    out += " " + quoted(f.field + "=" + value);
                }
                out += "\n";
                // i already stands on the step after the group, and the outer loop adds one more.
                --i;
                continue;
            }
            if (s.kind == Step::Wait && modelled(s.text)) {
                out += "on --timeout 10000 " + quoted(s.text) + "\n";
                continue;
            }
            // Only a check on row 1 can stand for the title. The same text found on another row
            // keeps its check by area.
            if (s.kind == Step::Check && s.row == 1 && modelled(s.text)) {  // the last screen's title
                out += "on " + quoted(s.text) + "\n";
                continue;
            }
            switch (s.kind) {
                case Step::Input:
                    out += "input " + std::string(s.secret ? "--env " : "") + std::to_string(s.row) + " " +
                           std::to_string(s.col) + " " + (s.secret ? nameOf(s.secret) : quoted(s.text)) + "\n";
                    break;
                case Step::Keys:
                    out += s.secret ? "keys --env " + nameOf(s.secret) + "\n" : "keys " + quoted(s.text) + "\n";
                    break;
                case Step::Wait: out += "wait " + quoted(s.text) + "\n"; break;
                case Step::WaitInput: out += "wait-input\n"; break;
                case Step::Fill: break;  // written above
                case Step::Check:
                    // The area is one full row: for row 5 of an 80-column screen it reads 5 1 5
                    // 80.
                    out += "check-text-in " + std::to_string(s.row) + " 1 " + std::to_string(s.row) + " " +
                           std::to_string(cols_) + " " + quoted(s.text) + "\n";
                    break;
            }
        }
        return out;
    }

    if (format == ScriptFormat::Pytest) {
        out += comment + "Replay: pytest FILE (the velnory plugin's terminal fixture)\n";
        // os and pytest are used only by the code for secrets, so a test without any does not
        // import them.
        if (secrets_) out += "import os\n\nimport pytest\n";
        out += std::string(secrets_ ? "\n" : "") + "from velnory import expect\n\n\n";
        out += "def test_" + name + "(terminal):\n";
        if (secrets_) {
            // A secret not given is the person's to set, said as such (not a KeyError).
            out += "    for name in (";
            // One name needs the trailing comma: without it the parentheses make no tuple, and the
            // loop would run over the letters of the string. The check stands before the steps, so
            // a missing variable fails the test before anything is typed.
            for (int n = 1; n <= secrets_; ++n) out += "\"" + nameOf(n) + "\"" + (secrets_ == 1 ? "," : n < secrets_ ? ", " : "");
            out += "):\n        if name not in os.environ:\n"
                   "            pytest.fail(f\"{name} is not set: the recording typed it as a secret; set it to replay\","
                   " pytrace=False)\n";
        }
        // Yields a Python expression, not a value: what ends up in the file is the variable's
        // name.
        const auto secret = [&](int n) { return "os.environ[\"" + nameOf(n) + "\"]"; };
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            const Step& s = steps_[i];
            out += "    ";
            if (s.kind == Step::Fill) {
                const std::size_t end = fillGroup(i);
                bool names = true;  // every name a Python identifier: fill(User=...), else fill({"A b": ...})
                // One label that is no Python name moves the whole call to the dict form, the
                // other fields included.
                for (std::size_t k = i; k < end; ++k) names = names && pythonName(steps_[k].field);
                out += names ? "terminal.fill(" : "terminal.fill({";
                for (std::size_t k = i; k < end; ++k) {
                    const Step& f = steps_[k];
                    out += k > i ? ", " : "";
                    out += names ? f.field + "=" : quoted(f.field) + ": ";
                    out += f.secret ? secret(f.secret) : quoted(f.text);
                }
                out += names ? ")\n" : "})\n";
                // Leaves i on the last step written; the loop's own increment goes on from there.
                i = end - 1;
                continue;
            }
            if ((s.kind == Step::Wait || (s.kind == Step::Check && s.row == 1)) && modelled(s.text)) {
                out += "expect(terminal).to_be_on(" + quoted(s.text) + ")\n";
                continue;
            }
            switch (s.kind) {
                case Step::Input:
                    out += "terminal.type(" + (s.secret ? secret(s.secret) : quoted(s.text)) + ", " +
                           std::to_string(s.row) + ", " + std::to_string(s.col) + (s.secret ? ", secret=True)\n" : ")\n");
                    break;
                case Step::Keys:
                    // The value is known only when the test runs, so its brackets are doubled
                    // there; plain text had this done when it was recorded.
                    out += "terminal.press(" +
                           (s.secret ? secret(s.secret) + ".replace(\"[\", \"[[\")" : quoted(s.text)) + ")\n";
                    break;
                case Step::Wait: out += "expect(terminal).to_have_text(" + quoted(s.text) + ")\n"; break;
                case Step::WaitInput: out += "expect(terminal).to_accept_input()\n"; break;
                case Step::Fill: break;  // written above
                case Step::Check:
                    out += "expect(terminal).to_have_text(" + quoted(s.text) + ", area=(" + std::to_string(s.row) +
                           ", 1, " + std::to_string(s.row) + ", " + std::to_string(cols_) + "))\n";
                    break;
            }
        }
        return out;
    }

    out += comment + "Replay: a JUnit run of this class (the velnory JUnit extension)\n";
    if (anyModel) out += comment + "The screen models it names are in the screens folder beside it: -Dvelnory.screenModels=DIR\n";
    // Fill steps are the only users of Map, and typed() adds to screens_ whenever it makes one, so
    // anyModel tells whether the import is needed.
    if (anyModel) out += "import java.util.Map;\n";
    out += "import velnory.Area;\n";
    out += "import velnory.Expect;\n";
    out += "import velnory.Terminal;\n";
    out += "import velnory.junit.VelnoryTest;\n\n";
    out += "class " + name + " {\n";
    out += "    @VelnoryTest\n    void replay(Terminal terminal) {\n";
    const auto secret = [&](int n) { return "secret(\"" + nameOf(n) + "\")"; };
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        out += "        ";
        if (s.kind == Step::Fill) {
            // Map.of takes at most ten pairs: a longer fill is split.
            const std::size_t end = std::min(fillGroup(i), i + 10);
            out += "terminal.fill(Map.of(";
            for (std::size_t k = i; k < end; ++k) {
                const Step& f = steps_[k];
                out += (k > i ? ", " : "") + javaQuoted(f.field) + ", " + (f.secret ? secret(f.secret) : javaQuoted(f.text));
            }
            out += "));\n";
            i = end - 1;
            continue;
        }
        if ((s.kind == Step::Wait || (s.kind == Step::Check && s.row == 1)) && modelled(s.text)) {
            out += "Expect.that(terminal).isOn(" + javaQuoted(s.text) + ");\n";
            continue;
        }
        switch (s.kind) {
            case Step::Input:
                out += s.secret ? "terminal.typeSecret(" + secret(s.secret) : "terminal.type(" + javaQuoted(s.text);
                out += ", " + std::to_string(s.row) + ", " + std::to_string(s.col) + ", false);\n";
                break;
            case Step::Keys:
                out += "terminal.press(" +
                       (s.secret ? secret(s.secret) + ".replace(\"[\", \"[[\")" : javaQuoted(s.text)) + ");\n";
                break;
            case Step::Wait: out += "Expect.that(terminal).hasText(" + javaQuoted(s.text) + ");\n"; break;
            case Step::WaitInput: out += "Expect.that(terminal).acceptsInput();\n"; break;
            case Step::Fill: break;  // written above
            case Step::Check:
                out += "Expect.that(terminal).hasText(" + javaQuoted(s.text) + ", new Area(" +
                       std::to_string(s.row) + ", 1, " + std::to_string(s.row) + ", " + std::to_string(cols_) +
                       "));\n";
                break;
        }
    }
    out += "    }\n";
    // The helper is written only if a step can call it. It throws on a missing variable, so that
    // null is not passed on to the terminal.
    if (secrets_) {
        out += "\n    private static String secret(String name) {\n";
        out += "        String value = System.getenv(name);\n";
        out += "        if (value == null) throw new IllegalStateException(name + \" is not set\");\n";
        out += "        return value;\n    }\n";
    }
    out += "}\n";
    return out;
}

}  // namespace velterm
