// What a recording session makes of what the person did: steps folded
// from the keys as they went to the host, a wait after each answer for a
// text the answer brought, a closing check, and the script or test written
// from them. No host here: the session (record.cpp) feeds it.
#pragma once

#include <string>
#include <vector>

#include "keymap.h"
#include "screen_model.h"

namespace velterm {

enum class ScriptFormat { Vt, Pytest, Junit };

// The text a wait looks for: its row, or 0 for anywhere on the screen.
struct Sought {
    std::u16string text;  // empty: none found
    int row = 0;
};

// The screen's title: on row 1, the text nearest its middle.
Sought titleOf(const Rows& rows);
// What to wait for after an answer: the new screen's title when the screen
// before had it nowhere, else the longest text of the new screen that was
// nowhere on the one before; none when the answer brought nothing new.
Sought newText(const Rows& before, const Rows& after);

class Recording {
  public:
    // The screen when the recording began: the replay first waits for it.
    void start(const Rows& first);
    // Text typed at `row`, `col` (0, 0 when the place is not known);
    // `shown` when the host then showed it there. Texts not shown are never
    // kept: the script reads them from the environment variable `env`, or
    // VELNORY_SECRET_N when none is named.
    void typed(const std::string& utf8, int row, int col, bool shown, const std::string& env = {});
    // A key that went to the host as `hostKeys`.
    void pressed(Key key, const std::string& hostKeys);
    // The host answered a key: the screen it was pressed on and the new one.
    void answered(const Rows& before, const Rows& after);
    // The last screen, for the closing check.
    void finish(const Rows& last);

    // The whole file. `name` is the test's name (the JUnit class), `origin`
    // says where it was recorded and `by` what, for the first comment.
    std::string write(ScriptFormat format, const std::string& name, const std::string& origin,
                      const std::string& by = "velterm record") const;
    int secrets() const { return secrets_; }
    bool empty() const { return steps_.empty(); }

    // A screen model for each screen a text was typed into where the field
    // had a label (the text left of it on its row): its file name and JSON.
    // The script names those fields and screens instead of rows and columns.
    struct Model {
        std::string file, json;
    };
    std::vector<Model> models() const;

  private:
    struct Part {
        std::string keys;  // host syntax
        bool movesOnly;
    };
    struct Step {
        enum Kind { Input, Keys, Wait, WaitInput, Check, Fill } kind;
        int row = 0, col = 0;
        std::string text;        // UTF-8: typed text (Input, Fill), host keys (Keys), sought text
        int secret = 0;          // > 0: the text is VELNORY_SECRET_<secret>
        std::vector<Part> parts; // Keys
        std::string field, screen;  // Fill: the field's name (its label) and its screen's
    };

    void addKeys(const std::string& keys, bool movesOnly);

    // Whether `text` is the title of a screen a model is written for.
    bool modelled(const std::string& text) const;

    std::vector<Step> steps_;
    Rows current_;  // the screen as the host last answered
    std::vector<std::pair<std::u16string, std::vector<FieldGuess>>> screens_;  // title, its fields
    std::vector<std::string> secretNotes_;  // where each secret was typed
    std::vector<std::string> secretNames_;  // the variable each is read from
    int secrets_ = 0;
    int cols_ = 80;
};

}  // namespace velterm
