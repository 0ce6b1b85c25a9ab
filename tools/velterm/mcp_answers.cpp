/*
 * Turns a screen into the JSON an agent receives, choosing between a part, the whole screen, the
 * rows that differ from an earlier one, or a bare "unchanged". screenRequest reads and checks the
 * arguments first, and shown then relies on its row and column numbers to index the rows. The
 * memory behind the comparison is a short queue of screens plus the id of the last one given
 * completely; shown adds to it only when no row was held back. The schema functions describe the
 * same arguments and answer forms, so they have to change along with shown and screenRequest.
 */
#include "mcp_answers.h"

#include <algorithm>

#include "texts.h"

namespace velterm::mcp {
namespace {

constexpr std::size_t kRemembered = 32;  // screens an answer may be made against

// Strips spaces only; a row of nothing but spaces becomes an empty string.
std::string trimmedEnd(const std::string& row) {
    const std::size_t end = row.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : row.substr(0, end + 1);
}

// "rows 1-2, 4, 6-24": the row numbers of `rows` (ascending) in runs.
std::string runsOf(const std::vector<int>& rows) {
    // Rows {1, 2, 4} give "rows 1-2, 4" and {5} gives "row 5". An empty list would give a bare
    // "rows ", so callers test for that first.
    std::string out;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(rows[i]) + (j > i ? "-" + std::to_string(rows[j]) : "");
        i = j + 1;
    }
    return (rows.size() == 1 ? "row " : "rows ") + out;
}

// The characters from column `col1` to `col2` (from 1) of a row.
std::string columns(const std::string& row, int col1, int col2) {
    // Columns are counted in UTF-8 characters, not bytes: continuation bytes (10xxxxxx) are
    // skipped, so both cuts fall where a character starts. For "aéb" with columns 2 to 2, from is
    // 1 and to is 3, which yields the two bytes of "é". A row that ends before col1 gives an empty
    // string.
    std::size_t at = 0, from = std::string::npos, to = row.size();
    int col = 0;
    for (; at < row.size(); ++at) {
        if ((static_cast<unsigned char>(row[at]) & 0xC0) == 0x80) continue;
        ++col;
        if (col == col1) from = at;
        if (col == col2 + 1) {
            to = at;
            break;
        }
    }
    return from == std::string::npos ? std::string() : row.substr(from, to - from);
}

// Keeps the items of `rows` (strings, or {row, text}) while their text stays
// within `maxChars`; the numbers of those left out go to `leftOut`.
void bound(Json& rows, std::size_t maxChars, int firstRow, std::vector<int>& leftOut) {
    if (maxChars == 0) return;
    // Keeps a prefix: the first row that does not fit ends it, even if a later one would. With a
    // bound of 100 and rows of 80, 80 and 10 characters, only the first stays.
    std::size_t used = 0, kept = 0;
    for (; kept < rows.size(); ++kept) {
        const Json& item = rows[kept];
        const std::size_t n = codePoints((item.is_string() ? item : item["text"]).get<std::string>());
        if (used + n > maxChars) break;
        used += n;
    }
    // The numbers are gathered before the erase, which destroys the items that carry them. A plain
    // string is numbered by its position from firstRow; an object brings its own row.
    for (std::size_t i = kept; i < rows.size(); ++i)
        leftOut.push_back(rows[i].is_string() ? firstRow + static_cast<int>(i) : rows[i]["row"].get<int>());
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
}

void noteLeftOut(Json& out, const std::vector<int>& leftOut, std::size_t maxChars) {
    if (!leftOut.empty())
        out["left_out"] = runsOf(leftOut) + " (over max_chars " + std::to_string(maxChars) + ")";
}

}  // namespace

const ScreenMemory::Seen* ScreenMemory::find(const std::string& id) const {
    // Searches newest first, as an id can occur twice when a screen comes back after another. The
    // pointer refers into seen_, so it must not be used once remember may have dropped the oldest
    // entry.
    for (auto s = seen_.rbegin(); s != seen_.rend(); ++s)
        if (s->id == id) return &*s;
    return nullptr;
}

void ScreenMemory::remember(const Json& screen) {
    last_ = screen["screen_id"].get<std::string>();
    // A screen looked at repeatedly takes one entry, so it does not push older ones out.
    if (!seen_.empty() && seen_.back().id == last_) return;
    seen_.push_back({last_, screen["rows"]});
    // The 33rd entry drops the oldest; a later request naming that id finds no base and gets the
    // whole screen.
    if (seen_.size() > kRemembered) seen_.pop_front();
}

Json ScreenMemory::shown(const Json& screen, const ScreenRequest& request) {
    const Json& rows = screen["rows"];
    std::vector<int> leftOut;
    // This branch comes first, so a part ignores both full and since.
    if (request.row1) {  // a part: given whole, and not a screen the agent then has
        Json part = Json::array();
        for (int r = request.row1; r <= request.row2; ++r)
            part.push_back(columns(rows[static_cast<std::size_t>(r - 1)].get<std::string>(), request.col1, request.col2));
        bound(part, request.maxChars, request.row1, leftOut);
        Json out = {{"screen_id", screen["screen_id"]},
                    {"area", {{"row1", request.row1}, {"col1", request.col1}, {"row2", request.row2}, {"col2", request.col2}}},
                    {"rows", std::move(part)},
                    {"cursor", screen["cursor"]},
                    {"can_input", screen["can_input"]},
                    {"shape", screen["shape"]}};
        noteLeftOut(out, leftOut, request.maxChars);
        return out;
    }

    const std::string& id = screen["screen_id"].get_ref<const std::string&>();
    // Before any screen is remembered the search finds nothing, so the first answer is a whole
    // screen.
    const Seen* base = request.full ? nullptr : find(request.since.empty() ? last_ : request.since);
    if (base && base->rows.size() != rows.size()) base = nullptr;  // another shape: nothing to compare
    if (!base) {
        // The bound cuts this copy; screen itself keeps all its rows for remember.
        Json out = screen;
        bound(out["rows"], request.maxChars, 1, leftOut);
        noteLeftOut(out, leftOut, request.maxChars);
        if (!request.full && !request.since.empty())
            out["note"] = "screen_id " + request.since + " is not one this session remembers: the whole screen";
        // Remembering a cut screen would let the next answer call rows unchanged that the agent
        // never received.
        if (leftOut.empty()) remember(screen);
        return out;
    }
    if (base->id == id) {
        // The match may be with an older screen named by since, so this makes it the default base
        // again.
        remember(screen);
        return {{"screen_id", id}, {"unchanged", "no change"}, {"can_input", screen["can_input"]}};
    }

    Json changed = Json::array();
    std::vector<int> same;
    // Rows are compared untrimmed and numbered from 1. If only rows 5 and 6 of 24 differ, the
    // summary reads "rows 1-4, 7-24 unchanged".
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r] == base->rows[r]) same.push_back(static_cast<int>(r) + 1);
        else changed.push_back({{"row", r + 1}, {"text", trimmedEnd(rows[r].get<std::string>())}});
    }
    bound(changed, request.maxChars, 1, leftOut);
    Json out = {{"screen_id", id}, {"since", base->id}, {"changed", std::move(changed)}};
    if (!same.empty()) out["unchanged"] = runsOf(same) + " unchanged";
    out["cursor"] = screen["cursor"];
    out["can_input"] = screen["can_input"];
    out["shape"] = screen["shape"];
    noteLeftOut(out, leftOut, request.maxChars);
    // When rows were left out the old base stays, so the next default comparison reports them
    // again if they still differ.
    if (leftOut.empty()) remember(screen);
    return out;
}

Json fullProperty() {
    return {{"type", "boolean"},
            {"description",
             "give every row of the screen; otherwise, once you have a screen, only the rows changed since it "
             "(each without its trailing blanks) and the unchanged ones summarised"}};
}

Json partProperties() {
    // The minimum of 1 matters because row1 0 means no part was asked for. The maximum is only a
    // general limit; screenRequest checks against the real screen.
    const Json corner = {{"type", "integer"}, {"minimum", 1}, {"maximum", 1000}};
    return {{"rows",
             {{"type", "array"}, {"items", corner}, {"minItems", 2}, {"maxItems", 2},
              {"description", "[first, last]: only these rows, whole"}}},
            {"area",
             {{"type", "object"},
              {"properties", {{"row1", corner}, {"col1", corner}, {"row2", corner}, {"col2", corner}}},
              {"required", {"row1", "col1", "row2", "col2"}},
              {"additionalProperties", false},
              {"description", "only this region of the screen, whole"}}},
            {"max_chars",
             {{"type", "integer"}, {"minimum", 1}, {"maximum", 1000000},
              {"description", "at most this many characters of row text; the rows left out are named"}}},
            {"since",
             {{"type", "string"},
              {"description", "the screen_id of a screen you have, to get the changes since it (default: the last one given)"}}}};
}

// Only screen_id is required, since the other fields depend on the form: the unchanged answer, for
// one, has no rows, cursor or shape.
Json screenSchema() {
    const Json position = {{"type", "object"},
                           {"properties", {{"row", {{"type", "integer"}}}, {"col", {{"type", "integer"}}}}},
                           {"required", {"row", "col"}}};
    const Json corner = {{"type", "integer"}};
    return {{"type", "object"},
            {"description",
             "whole (rows), as changes since a screen_id you have (since, changed, unchanged), a part (area, "
             "rows), or unchanged alone when nothing changed"},
            {"properties",
             {{"screen_id", {{"type", "string"}}},
              {"rows", {{"type", "array"}, {"items", {{"type", "string"}}}}},
              {"since", {{"type", "string"}}},
              {"changed",
               {{"type", "array"},
                {"items",
                 {{"type", "object"},
                  {"properties", {{"row", {{"type", "integer"}}}, {"text", {{"type", "string"}}}}},
                  {"required", {"row", "text"}}}}}},
              {"unchanged", {{"type", "string"}}},
              {"area",
               {{"type", "object"},
                {"properties", {{"row1", corner}, {"col1", corner}, {"row2", corner}, {"col2", corner}}}}},
              {"cursor", {{"anyOf", Json::array({position, {{"type", "null"}}})}}},
              {"can_input", {{"type", "boolean"}}},
              {"shape",
               {{"type", "object"},
                {"properties", {{"rows", {{"type", "integer"}}}, {"cols", {{"type", "integer"}}}}}}},
              {"left_out", {{"type", "string"}}},
              {"note", {{"type", "string"}}}}},
            {"required", {"screen_id"}}};
}

bool screenRequest(const Json& args, int rows, int cols, ScreenRequest& request, std::string& why) {
    // Expects arguments that already match the schema: a value of the wrong type makes the JSON
    // library throw instead of returning false.
    request.full = args.value("full", false);
    request.since = args.value("since", std::string());
    request.maxChars = args.value("max_chars", std::size_t{0});
    if (args.contains("rows") && args.contains("area")) {
        why = "give 'rows' or 'area', not both";
        return false;
    }
    // Whole rows are an area of full width: [3, 5] on 80 columns becomes rows 3 to 5, columns 1 to
    // 80.
    if (args.contains("rows")) {
        request.row1 = args["rows"][0].get<int>();
        request.row2 = args["rows"][1].get<int>();
        request.col1 = 1;
        request.col2 = cols;
    } else if (args.contains("area")) {
        const Json& a = args["area"];
        request.row1 = a["row1"].get<int>();
        request.col1 = a["col1"].get<int>();
        request.row2 = a["row2"].get<int>();
        request.col2 = a["col2"].get<int>();
    }
    // Equal corners pass, giving a single row or column. On 24 rows, [20, 25] is refused because
    // shown would index past the last row.
    if (request.row1 && (request.row1 > request.row2 || request.col1 > request.col2 || request.row2 > rows ||
                         request.col2 > cols)) {
        why = "the part must lie within the screen (rows 1 to " + std::to_string(rows) + ", columns 1 to " +
              std::to_string(cols) + ") with its first row and column before its last";
        return false;
    }
    return true;
}

}  // namespace velterm::mcp
