/*
 * Guesses where an input field lies and what it is called from the screen's text alone, and writes
 * such guesses as the JSON of a screen model. guessField measures the field first, then walks left
 * from it for a label and keeps that label only if placesOf finds it exactly once. modelJson takes
 * the finished guesses, names them through fieldNameOf and places each by its label or, without
 * one, by fixed row and column. No state is kept between calls. Columns are 1-based in the guesses
 * but 0-based in the row strings, hence the many "- 1".
 */
#include "screen_model.h"

#include <algorithm>

#include "utf.h"

namespace velterm {
namespace {

// Control units, a U+0000 among them, count as blanks.
bool blank(char16_t u) { return u == u' ' || u < 0x20; }
bool leader(char16_t u) { return u == u'.' || u == u':' || u == u'_' || blank(u); }
bool wordUnit(char16_t u) { return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'); }

// How often `label` stands alone on the screen, as the core finds labels.
int placesOf(const Rows& rows, const std::u16string& label) {
    int count = 0;
    for (const std::u16string& row : rows)
        for (std::size_t at = row.find(label); at != std::u16string::npos; at = row.find(label, at + 1)) {
            const std::size_t end = at + label.size();
            // A neighbour matters only where the label's own edge is a letter or digit: "Name" is
            // not counted inside "Username", while "===>" counts even with a digit beside it. The
            // label must not be empty, as front() and back() are read.
            const bool before = wordUnit(label.front()) && at > 0 && wordUnit(row[at - 1]);
            const bool after = wordUnit(label.back()) && end < row.size() && wordUnit(row[end]);
            if (!before && !after) ++count;
        }
    return count;
}

void appendJsonString(const std::u16string& units, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : vel::utf::toUtf8(units.data(), units.size())) {
        // Unsigned, so that the bytes of a multi-byte character (0x80 and up) are not taken for
        // controls and pass through as they are.
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

std::u16string units(const std::string& s) {
    std::u16string out;
    vel::utf::fromUtf8(s, out);
    return out;
}

}  // namespace

// A row outside the screen gives a guess with no label and length 1.
FieldGuess guessField(const Rows& rows, int row, int col, int end) {
    FieldGuess g;
    g.row = row;
    g.col = col;
    if (row < 1 || row > static_cast<int>(rows.size())) return g;
    const std::u16string& line = rows[static_cast<std::size_t>(row) - 1];
    const int width = static_cast<int>(line.size());
    // The length: the field's blanks and what is in it, up to the next text
    // after two blanks, the next field, or the row's end.
    int stop = end > col ? std::min(end, width + 1) : width + 1;
    if (end <= col) {
        int c = col;  // 1-based
        while (c <= width && blank(line[static_cast<std::size_t>(c) - 1])) ++c;
        // Two or more blanks at the start mean an empty field; with fewer it holds text, which
        // runs over single blanks to the next two. "Chen Mei" at column 10 stops at 18: length 8.
        if (c > col + 1) stop = c;  // a blank field up to the next text
        else {
            while (c <= width && !(blank(line[static_cast<std::size_t>(c) - 1]) &&
                                   (c == width || blank(line[static_cast<std::size_t>(c)]))))
                ++c;
            stop = c;
        }
    }
    // At least 1, even for a column beyond the row's end.
    g.length = std::max(1, stop - col);

    // The label: the text left of the field, leaders dropped, back to two blanks.
    int right = std::min(col - 1, width);  // units [0, right) lie left of the field
    while (right > 0 && blank(line[static_cast<std::size_t>(right) - 1])) --right;
    // The end with only blanks dropped, kept for a row where dropping the leaders leaves nothing.
    int symbols = right;
    while (right > 0 && leader(line[static_cast<std::size_t>(right) - 1])) --right;
    if (right == 0 || (right > 0 && blank(line[static_cast<std::size_t>(right) - 1]) && right > 1 &&
                       blank(line[static_cast<std::size_t>(right) - 2])))
        right = symbols;  // nothing but leaders (a "===>"): they are the label
    // Single blanks stay inside a label, two end it: in " From: 2026  To: 2027" the field at 18
    // gets "To", not the text before it.
    int left = right;
    while (left > 0 && !(blank(line[static_cast<std::size_t>(left) - 1]) && left > 1 &&
                         blank(line[static_cast<std::size_t>(left) - 2])))
        --left;
    while (left < right && blank(line[static_cast<std::size_t>(left)])) ++left;
    if (left >= right) return g;
    const std::u16string label = line.substr(static_cast<std::size_t>(left), static_cast<std::size_t>(right - left));
    // The guess still carries its place and length.
    if (placesOf(rows, label) != 1) return g;
    g.label = label;
    g.labelCol = left + 1;
    return g;
}

std::u16string fieldNameOf(const FieldGuess& f) {
    const bool named = std::any_of(f.label.begin(), f.label.end(), wordUnit) &&
                       f.label.find(u'=') == std::u16string::npos;
    return named ? f.label : units("Field at " + std::to_string(f.row) + " " + std::to_string(f.col));
}

std::string modelJson(const std::string& name, const std::u16string& title, const std::vector<FieldGuess>& fields) {
    std::string out = "{\n  \"name\": ";
    appendJsonString(units(name), out);
    out += ",\n  \"identify\": {\"text\": ";
    appendJsonString(title, out);
    out += ", \"row\": 1},\n  \"fields\": [";
    // Names must differ within a model: a repeated one gets " 2" until it is free, so a third
    // "User" becomes "User 2 2".
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldGuess& f = fields[i];
        // A field without a label is named by its place.
        std::u16string fieldName = fieldNameOf(f);
        while (std::find(names.begin(), names.end(), fieldName) != names.end()) fieldName += u" 2";
        names.push_back(fieldName);
        out += i ? ",\n    " : "\n    ";
        out += "{\"name\": ";
        appendJsonString(fieldName, out);
        if (f.label.empty()) {
            out += ", \"row\": " + std::to_string(f.row) + ", \"col\": " + std::to_string(f.col);
        } else {
            out += ", \"label\": ";
            appendJsonString(f.label, out);
            // The row offset is 0 because a label is sought only on the field's own row; "User" at
            // column 2 with its field at 11 gives [0, 9].
            out += ", \"offset\": [0, " + std::to_string(f.col - f.labelCol) + "]";
        }
        out += ", \"length\": " + std::to_string(f.length);
        // guessField leaves this flag false; the caller sets it.
        if (f.secret) out += ", \"secret\": true";
        out += "}";
    }
    out += fields.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// Works byte by byte, so a character beyond ASCII turns into a '-' too. Different names can give
// one file name: "Sign On" and "sign-on" do.
std::string modelFileName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (keep) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return (out.empty() ? std::string("screen") : out) + ".json";
}

}  // namespace velterm
