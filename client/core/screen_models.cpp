#include "screen_models.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <system_error>

#include "json.h"
#include "utf.h"

namespace vel::client {
namespace {

namespace fs = std::filesystem;

// A fault in a model file, as a line: "FILE: WHAT".
struct Fault {
    std::string what;
};

int wholeNumber(const json::Value& v, const std::string& what, int low, int high) {
    if (!v.isNumber() || v.number != static_cast<double>(static_cast<long long>(v.number)) || v.number < low ||
        v.number > high)
        throw Fault{what + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high)};
    return static_cast<int>(v.number);
}

std::u16string text(const json::Value& v, const std::string& what) {
    if (!v.isString() || v.string.empty()) throw Fault{what + " must be a text that is not empty"};
    return v.string;
}

bool flag(const json::Value& v, const std::string& what) {
    if (v.kind != json::Value::Kind::Boolean) throw Fault{what + " must be true or false"};
    return v.boolean;
}

VelArea area(const json::Value& v, const std::string& what) {
    if (!v.isArray() || v.items.size() != 4) throw Fault{what + " must be [row1, col1, row2, col2]"};
    VelArea a{};
    int* corners[] = {&a.row1, &a.col1, &a.row2, &a.col2};
    for (std::size_t i = 0; i < 4; ++i) *corners[i] = wholeNumber(v.items[i], what, 1, kMaxScreenSide);
    if (a.row1 > a.row2 || a.col1 > a.col2) throw Fault{what + ": the first corner must be above and left of the second"};
    return a;
}

// Refuses a member this format does not know: a typo in a hand-edited file
// would otherwise be passed over.
void onlyKnown(const json::Value& object, std::initializer_list<std::string_view> known, const std::string& what) {
    for (const auto& m : object.members)
        if (std::find(known.begin(), known.end(), m.key) == known.end())
            throw Fault{what + " has \"" + m.key + "\", which a screen model does not know"};
}

std::string inQuotes(std::u16string_view s) { return "\"" + utf::toUtf8(s) + "\""; }

ScreenMark mark(const json::Value& v, const std::string& what) {
    ScreenMark m;
    if (v.isString()) {
        m.text = text(v, what);
        return m;
    }
    if (!v.isObject()) throw Fault{what + " must be a text or {\"text\": ..., \"row\": ..., \"col\": ...}"};
    onlyKnown(v, {"text", "row", "col", "area"}, what);
    const json::Value* t = v.find("text");
    if (!t) throw Fault{what + " has no \"text\""};
    m.text = text(*t, what + " \"text\"");
    if (const json::Value* r = v.find("row")) m.row = wholeNumber(*r, what + " \"row\"", 1, kMaxScreenSide);
    if (const json::Value* c = v.find("col")) {
        if (!m.row) throw Fault{what + " has a \"col\" without a \"row\""};
        m.col = wholeNumber(*c, what + " \"col\"", 1, kMaxScreenSide);
    }
    if (const json::Value* a = v.find("area")) m.area = area(*a, what + " \"area\"");
    return m;
}

FieldModel field(const json::Value& v, const std::string& what) {
    if (!v.isObject()) throw Fault{what + " must be an object"};
    onlyKnown(v, {"name", "label", "offset", "row", "col", "length", "secret", "read_only", "area"}, what);
    FieldModel f;
    const json::Value* name = v.find("name");
    if (!name) throw Fault{what + " has no \"name\""};
    f.name = utf::toUtf8(text(*name, what + " \"name\""));
    const std::string self = what + " (\"" + f.name + "\")";
    const json::Value* label = v.find("label");
    const json::Value* row = v.find("row");
    const json::Value* col = v.find("col");
    if (label && (row || col)) throw Fault{self + " has both a \"label\" and a fixed \"row\"/\"col\": give one"};
    if (label) {
        f.label = text(*label, self + " \"label\"");
        f.colOffset = static_cast<int>(f.label.size()) + 1;  // one blank after the label
        if (const json::Value* offset = v.find("offset")) {
            if (!offset->isArray() || offset->items.size() != 2)
                throw Fault{self + " \"offset\" must be [rows, columns] from the label's first character"};
            f.rowOffset = wholeNumber(offset->items[0], self + " \"offset\"", -kMaxScreenSide, kMaxScreenSide);
            f.colOffset = wholeNumber(offset->items[1], self + " \"offset\"", -kMaxScreenSide, kMaxScreenSide);
        }
        if (const json::Value* a = v.find("area")) f.area = area(*a, self + " \"area\"");
    } else {
        if (!row || !col) throw Fault{self + " needs a \"label\", or a fixed \"row\" and \"col\""};
        if (v.find("offset") || v.find("area")) throw Fault{self + ": \"offset\" and \"area\" go with a \"label\""};
        f.row = wholeNumber(*row, self + " \"row\"", 1, kMaxScreenSide);
        f.col = wholeNumber(*col, self + " \"col\"", 1, kMaxScreenSide);
    }
    const json::Value* length = v.find("length");
    if (!length) throw Fault{self + " has no \"length\""};
    f.length = wholeNumber(*length, self + " \"length\"", 1, kMaxScreenSide);
    if (const json::Value* s = v.find("secret")) f.secret = flag(*s, self + " \"secret\"");
    if (const json::Value* r = v.find("read_only")) f.readOnly = flag(*r, self + " \"read_only\"");
    return f;
}

ScreenModel model(const json::Value& v) {
    if (!v.isObject()) throw Fault{"a screen model is a JSON object"};
    onlyKnown(v, {"name", "identify", "fields", "move_key"}, "the model");
    ScreenModel m;
    const json::Value* name = v.find("name");
    if (!name) throw Fault{"the model has no \"name\""};
    m.name = utf::toUtf8(text(*name, "\"name\""));
    const json::Value* identify = v.find("identify");
    if (!identify) throw Fault{"the model has no \"identify\": the text that tells its screen"};
    if (identify->isArray()) {
        if (identify->items.empty()) throw Fault{"\"identify\" must hold at least one text"};
        for (std::size_t i = 0; i < identify->items.size(); ++i)
            m.marks.push_back(mark(identify->items[i], "\"identify\" " + std::to_string(i + 1)));
    } else {
        m.marks.push_back(mark(*identify, "\"identify\""));
    }
    if (const json::Value* move = v.find("move_key")) m.moveKey = text(*move, "\"move_key\"");
    if (const json::Value* fields = v.find("fields")) {
        if (!fields->isArray()) throw Fault{"\"fields\" must be a list"};
        for (std::size_t i = 0; i < fields->items.size(); ++i) {
            m.fields.push_back(field(fields->items[i], "field " + std::to_string(i + 1)));
            for (std::size_t j = 0; j + 1 < m.fields.size(); ++j)
                if (m.fields[j].name == m.fields.back().name)
                    throw Fault{"two fields are named \"" + m.fields.back().name + "\""};
        }
    }
    return m;
}

ScreenModels* modelsOf(VelTerminal& t) {
    if (!t.models) t.models = new ScreenModels{};
    return t.models;
}

VelStatus fault(VelTerminal& t, const std::string& origin, const std::string& what) {
    setError(t, "%s: %s", origin.c_str(), what.c_str());
    return VEL_BAD_ARGUMENT;
}

// A file or folder that cannot be read is the file system's fault, not the model's.
VelStatus unreadable(VelTerminal& t, const std::string& origin, const std::string& why) {
    setError(t, "%s: %s", origin.c_str(), why.c_str());
    return VEL_FILE_ERROR;
}

bool isWordUnit(char16_t u) {
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// Whether a label found at `c` of `row` stands alone: a label that begins
// (ends) with a letter or digit needs none right before (after) it, so that
// "Name" is not found in "Username".
bool standsAlone(const ScreenRow& row, int c, const std::u16string& label) {
    const int end = c + static_cast<int>(label.size());
    if (isWordUnit(label.front()) && c > 0 && isWordUnit(row.units[c - 1])) return false;
    if (isWordUnit(label.back()) && end < row.length && isWordUnit(row.units[end])) return false;
    return true;
}

bool rowHas(const ScreenRow& row, const std::u16string& text, int from, int to) {
    const int m = static_cast<int>(text.size());
    for (int c = std::max(from, 0); c + m <= std::min(row.length, to); ++c)
        if (std::equal(text.begin(), text.end(), row.units + c)) return true;
    return false;
}

bool marked(const ScreenView& view, const ScreenMark& m) {
    const int size = static_cast<int>(m.text.size());
    if (m.row) {
        if (m.row > view.rowCount) return false;
        const ScreenRow& row = view.row[m.row - 1];
        if (!m.col) return rowHas(row, m.text, 0, row.length);
        return rowHas(row, m.text, m.col - 1, m.col - 1 + size);
    }
    const VelArea a = m.area.row1 ? m.area : VelArea{1, 1, view.rowCount, view.cols};
    for (int r = a.row1; r <= std::min(a.row2, view.rowCount); ++r)
        if (rowHas(view.row[r - 1], m.text, a.col1 - 1, a.col2)) return true;
    return false;
}

// The screen as error lines name it.
std::string screenNamedInError(const VelTerminal& t, const ScreenModel* screen) {
    if (screen) return "the screen \"" + screen->name + "\"";
    return std::string("a screen no model knows on ") + t.connection.peer;
}

}  // namespace

void freeScreenModels(ScreenModels* models) { delete models; }

VelStatus addScreen(VelTerminal& t, std::string_view jsonText, const std::string& origin) {
    try {
        json::Value v;
        if (!json::parse(jsonText, v)) return fault(t, origin, "not well-formed JSON");
        ScreenModel m = model(v);
        m.origin = origin;
        ScreenModels* models = modelsOf(t);
        auto same = std::find_if(models->screens.begin(), models->screens.end(),
                                 [&](const ScreenModel& s) { return s.name == m.name; });
        if (same != models->screens.end()) *same = std::move(m);
        else models->screens.push_back(std::move(m));
        return VEL_TRUE;
    } catch (const Fault& f) {
        return fault(t, origin, f.what);
    } catch (const std::bad_alloc&) {
        setError(t, "no memory for the screen model %s", origin.c_str());
        return VEL_NO_MEMORY;
    }
}

VelStatus loadScreens(VelTerminal& t, const char* path) {
    try {
        const std::string_view name(path);
        const fs::path where(std::u8string(name.begin(), name.end()));
        std::vector<fs::path> files;
        std::error_code error;
        if (fs::is_directory(where, error)) {
            for (const auto& entry : fs::directory_iterator(where, error))
                if (entry.path().extension() == ".json") files.push_back(entry.path());
            if (error) return unreadable(t, path, error.message());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(where);
        }
        for (const fs::path& file : files) {
            const std::u8string u8 = file.u8string();
            const std::string origin(u8.begin(), u8.end());
            std::ifstream in(file, std::ios::binary);
            if (!in) return unreadable(t, origin, "cannot be read");
            std::ostringstream content;
            content << in.rdbuf();
            if (in.bad()) return unreadable(t, origin, "cannot be read");
            if (const VelStatus s = addScreen(t, content.str(), origin); s != VEL_TRUE) return s;
        }
        return VEL_TRUE;
    } catch (const std::bad_alloc&) {
        setError(t, "no memory for the screen models of %s", path);
        return VEL_NO_MEMORY;
    }
}

const ScreenModel* screenShowing(const VelTerminal& t, const ScreenView& view) {
    if (!t.models) return nullptr;
    for (const ScreenModel& m : t.models->screens)
        if (std::all_of(m.marks.begin(), m.marks.end(), [&](const ScreenMark& k) { return marked(view, k); }))
            return &m;
    return nullptr;
}

const ScreenModel* screenNamed(const VelTerminal& t, std::string_view name) {
    if (!t.models) return nullptr;
    for (const ScreenModel& m : t.models->screens)
        if (m.name == name) return &m;
    return nullptr;
}

bool secretField(const VelTerminal& t, std::string_view name) {
    if (!t.models) return false;
    for (const ScreenModel& m : t.models->screens)
        for (const FieldModel& f : m.fields)
            if (f.secret && f.name == name) return true;
    return false;
}

VelStatus locateField(VelTerminal& t, const ScreenModel& screen, const FieldModel& field, const ScreenView& view,
                      int* row, int* col) {
    *row = *col = 0;
    if (field.label.empty()) {
        *row = field.row;
        *col = field.col;
        return VEL_TRUE;
    }
    const VelArea a = field.area.row1 ? field.area : VelArea{1, 1, view.rows, view.cols};
    const int m = static_cast<int>(field.label.size());
    std::vector<VelPosition> places;
    for (int r = a.row1; r <= std::min(a.row2, view.rowCount); ++r) {
        const ScreenRow& line = view.row[r - 1];
        for (int c = a.col1 - 1; c + m <= std::min(line.length, a.col2); ++c)
            if (std::equal(field.label.begin(), field.label.end(), line.units + c) && standsAlone(line, c, field.label))
                places.push_back({r, c + 1});
    }
    const std::string named = "the label " + inQuotes(field.label) + " of the field \"" + field.name + "\"";
    if (places.empty()) {
        setError(t, "%s is not on %s", named.c_str(), screenNamedInError(t, &screen).c_str());
        return VEL_LABEL_NOT_FOUND;
    }
    if (places.size() > 1) {
        std::string list;
        for (std::size_t i = 0; i < places.size() && i < 8; ++i)
            list += (i ? (i + 1 == places.size() ? " and " : ", ") : "") + std::string("(") +
                    std::to_string(places[i].row) + ", " + std::to_string(places[i].col) + ")";
        if (places.size() > 8) list += ", ...";
        setError(t, "%s stands %d times on %s: at %s; give the field an \"area\"", named.c_str(), static_cast<int>(places.size()),
                 screenNamedInError(t, &screen).c_str(), list.c_str());
        return VEL_LABEL_AMBIGUOUS;
    }
    *row = places[0].row + field.rowOffset;
    *col = places[0].col + field.colOffset;
    if (*row < 1 || *row > view.rows || *col < 1 || *col + field.length - 1 > view.cols) {
        setError(t, "%s stands at (%d, %d) on %s, so the field would lie off the %d x %d screen", named.c_str(),
                 places[0].row, places[0].col, screenNamedInError(t, &screen).c_str(), view.rows, view.cols);
        *row = *col = 0;
        return VEL_LABEL_NOT_FOUND;
    }
    return VEL_TRUE;
}

std::u16string fieldText(const ScreenView& view, int row, int col, int length) {
    std::u16string out;
    if (row < 1 || row > view.rowCount) return out;
    const ScreenRow& line = view.row[row - 1];
    const int from = std::min(col - 1, line.length);
    const int to = std::min(col - 1 + length, line.length);
    out.assign(line.units + from, line.units + to);
    while (!out.empty() && out.back() == u' ') out.pop_back();
    return out;
}

VelStatus findField(VelTerminal& t, const ScreenView& view, std::string_view name, const ScreenModel** screen,
                    const FieldModel** field, int* row, int* col) {
    *screen = screenShowing(t, view);
    *field = nullptr;
    if (!*screen) {
        std::string known;
        if (t.models)
            for (const ScreenModel& m : t.models->screens) known += (known.empty() ? "" : ", ") + ("\"" + m.name + "\"");
        setError(t, "no field \"%.*s\": %s (models loaded: %s)", static_cast<int>(name.size()), name.data(),
                 screenNamedInError(t, nullptr).c_str(), known.empty() ? "none" : known.c_str());
        return VEL_NO_SUCH_FIELD;
    }
    for (const FieldModel& f : (*screen)->fields)
        if (f.name == name) *field = &f;
    if (!*field) {
        std::string known;
        for (const FieldModel& f : (*screen)->fields) known += (known.empty() ? "" : ", ") + ("\"" + f.name + "\"");
        setError(t, "no field \"%.*s\" on the screen \"%s\" (its fields: %s)", static_cast<int>(name.size()),
                 name.data(), (*screen)->name.c_str(), known.empty() ? "none" : known.c_str());
        return VEL_NO_SUCH_FIELD;
    }
    return locateField(t, **screen, **field, view, row, col);
}

}  // namespace vel::client
