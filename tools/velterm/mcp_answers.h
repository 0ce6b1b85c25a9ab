// Screens as an agent can afford them: after the first, an answer holds only
// the rows that changed since a screen the agent already has (named by its
// screen_id), the others summarised; a full screen on request; a part of the
// screen (rows or a region) and a bound on the characters given.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include <nlohmann/json.hpp>

namespace velterm::mcp {

using Json = nlohmann::ordered_json;

// How a screen goes into an answer.
struct ScreenRequest {
    bool full = false;     // every row, whatever the agent has
    std::string since;     // the screen_id to compare with; empty: the last whole screen given
    int row1 = 0, col1 = 0, row2 = 0, col2 = 0;  // a part of the screen; row1 0: all of it
    std::size_t maxChars = 0;  // at most this many characters of row text; 0: no bound
};

// The screens this session gave the agent whole (or as changes from one it
// had), by screen_id, newest last: the ones an answer may be made against.
class ScreenMemory {
  public:
    // `screen` as a look made it (screen_id, rows, cursor, can_input, shape)
    // as the answer shows it, remembering it when the agent then has all of it.
    Json shown(const Json& screen, const ScreenRequest& request);
    // The screen_id of the last screen the agent got whole; empty before the first.
    const std::string& last() const { return last_; }

  private:
    struct Seen {
        std::string id;
        Json rows;
    };
    const Seen* find(const std::string& id) const;
    void remember(const Json& screen);

    std::deque<Seen> seen_;
    std::string last_;
};

// The arguments that shape a screen's answer, for the tools' input schemas.
Json fullProperty();
// `rows` ([first, last]), `area` (row1, col1, row2, col2), `max_chars`, `since`.
Json partProperties();
// The schema of a screen in an answer, in each of its forms, for outputSchema.
Json screenSchema();

// Reads the arguments of `args` that shape the screen's answer into `request`;
// false with the reason when they do not fit a screen of `rows` × `cols`.
bool screenRequest(const Json& args, int rows, int cols, ScreenRequest& request, std::string& why);

}  // namespace velterm::mcp
