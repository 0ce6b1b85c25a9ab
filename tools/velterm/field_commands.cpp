// The commands of screens by name and fields by label: fill, field, on,
// and fields, which finds a screen's fields for a model a person edits.
#include <algorithm>
#include <string>
#include <vector>

#include "private_file.h"
#include "recording.h"
#include "run.h"
#include "screen_model.h"

namespace velterm {

Status runFill(const Call& c, Session& s, std::FILE*, std::string& why) {
    std::vector<const char*> names;
    std::vector<const velchar_t*> texts;
    for (std::size_t i = 0; i < c.fieldNames.size(); ++i) {
        names.push_back(c.fieldNames[i].c_str());
        texts.push_back(c.texts[i].c_str());
    }
    // A value from the environment is a secret: masked for the whole fill.
    bool fromEnv = false;
    for (const std::string& word : c.words) fromEnv = fromEnv || word.find("=@env:") != std::string::npos;
    if (fromEnv) vel_set_trace_mask(s.terminal, 1);
    const VelStatus st = vel_fill(s.terminal, names.data(), texts.data(), static_cast<int>(names.size()));
    if (fromEnv) vel_set_trace_mask(s.terminal, 0);
    if (st == VEL_FALSE) {
        why = vel_error(s.terminal);
        return Status::False;
    }
    return outcome(st, s, why);
}

Status runField(const Call& c, Session& s, std::FILE* out, std::string& why) {
    VelField field{};
    const Status st = outcome(vel_find_field(s.terminal, c.words[0].c_str(), &field), s, why);
    if (st != Status::True) return st;
    const auto* units = reinterpret_cast<const char16_t*>(field.text);
    const std::string text = vel::utf::toUtf8(std::u16string_view(units));
    return emit(out,
                std::to_string(field.row) + " " + std::to_string(field.col) + " " + std::to_string(field.length) + " " +
                    shownText(text, out, false) + "\n",
                why);
}

Status runOn(const Call& c, Session& s, std::FILE*, std::string& why) {
    if (!c.timeoutGiven) {  // one look
        const char* name = nullptr;
        const VelStatus st = vel_screen_name(s.terminal, &name);
        if (st == VEL_TRUE && c.words[0] == name) return Status::True;
        if (st != VEL_TRUE && st != VEL_FALSE) return outcome(st, s, why);
        why = st == VEL_TRUE ? "the screen showing is \"" + std::string(name) + "\"" : "no model knows the screen showing";
        return Status::False;
    }
    const VelStatus st = vel_wait_screen(s.terminal, c.words[0].c_str(), c.timeoutGiven ? c.timeoutMs : 0);
    if (st == VEL_TIMED_OUT) {
        why = vel_error(s.terminal);
        return Status::False;
    }
    return outcome(st, s, why);
}

namespace {

constexpr int kMostStops = 200;    // a walk that has not come back by then never will
constexpr int kStopQuietMs = 50;   // the cursor has come to rest once the screen stood this long
constexpr int kStopWaitMs = 5000;  // for each key's answer

Rows rowsOf(const VelScreen& screen) {
    Rows rows;
    for (int r = 0; r < screen.rows; ++r) {
        const auto* units = reinterpret_cast<const char16_t*>(screen.row[r]);
        rows.emplace_back(units, static_cast<std::size_t>(screen.cols));
    }
    return rows;
}

}  // namespace

// Walks the input fields with the key the person names, noting where the
// cursor stops until it comes to a stop a second time; each stop is a field,
// named by the text to its left. Nothing is typed.
Status runDiscoverFields(const Call& c, Session& s, std::FILE* out, std::string& why) {
    // Key names only: a character would be typed.
    const std::string key = c.key.empty() ? std::string("[tab]") : c.key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const std::size_t close = key[i] == '[' && key.compare(i, 2, "[[") != 0 ? key.find(']', i) : std::string::npos;
        if (close == std::string::npos) {
            why = "fields: --key takes key names such as [tab] or [down], which move the cursor; '" + shortened(key) +
                  "' would type";
            return Status::Trouble;
        }
        i = close;
    }
    useShape(s, shapeOf(c, s));
    const VelScreen* screen = nullptr;
    Status st = outcome(vel_read_screen(s.terminal, &screen), s, why);
    if (st != Status::True) return st;
    const Rows rows = rowsOf(*screen);
    VelPosition at = screen->cursor;
    VelString keys;
    fromUtf8(c.key.empty() ? std::string("[tab]") : c.key, keys);
    std::vector<VelPosition> stops{at};
    const auto seen = [&](VelPosition p) {
        return std::find_if(stops.begin(), stops.end(), [&](VelPosition q) { return q.row == p.row && q.col == p.col; });
    };
    for (;;) {
        if (static_cast<int>(stops.size()) > kMostStops) {
            why = "the cursor did not come back to a place it stopped at within " + std::to_string(kMostStops) +
                  " presses of " + (c.key.empty() ? std::string("[tab]") : c.key);
            return Status::False;
        }
        const VelStatus pressed = vel_press_keys(s.terminal, keys.c_str());
        if (pressed == VEL_FALSE) {
            why = "the host refused the key " + (c.key.empty() ? std::string("[tab]") : c.key);
            return Status::False;
        }
        if ((st = outcome(pressed, s, why)) != Status::True) return st;
        const VelStatus settled = vel_wait_settled(s.terminal, kStopQuietMs, kStopWaitMs);
        if (settled != VEL_TIMED_OUT && (st = outcome(settled, s, why)) != Status::True) return st;
        int row = 0, col = 0;
        if ((st = outcome(vel_get_cursor(s.terminal, &row, &col), s, why)) != Status::True) return st;
        const auto again = seen({row, col});
        if (again != stops.end()) {
            stops.erase(stops.begin(), again);  // a start outside every field is no field
            break;
        }
        stops.push_back({row, col});
    }
    std::vector<FieldGuess> fields;
    for (const VelPosition& p : stops) {
        int end = 0;  // the next field on the row bounds this one
        for (const VelPosition& q : stops)
            if (q.row == p.row && q.col > p.col && (end == 0 || q.col < end)) end = q.col;
        fields.push_back(guessField(rows, p.row, p.col, end));
    }
    std::sort(fields.begin(), fields.end(),
              [](const FieldGuess& a, const FieldGuess& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    const Sought title = titleOf(rows);
    const std::string name = c.name.empty() ? (title.text.empty() ? std::string("screen") : toUtf8(VelString(title.text.begin(), title.text.end()))) : c.name;
    const std::string model = modelJson(name, title.text, fields);
    if (c.output.empty()) return emit(out, model, why);
    if (!vel::files::writePrivate(c.output.c_str(), model, why)) {
        why = "cannot write " + why;
        return Status::Trouble;
    }
    return Status::True;
}

}  // namespace velterm
