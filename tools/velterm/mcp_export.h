// An agent's session as a test: what it typed and pressed, fed as it went
// to the recorder's own steps (recording.h), and written on request as a
// velterm script, a pytest file or a JUnit class.
#pragma once

#include <string>

#include "mcp_answers.h"
#include "recording.h"

namespace velterm::mcp {

class SessionTest {
  public:
    // An action that went to the host, on the screen `rows` (the screen's
    // rows as answers give them whole). `env` names the variable a secret
    // came from, when it came from one.
    void typed(const Json& rows, const std::string& text, int row, int col, bool secret, const std::string& env);
    // Keys that went to the host: on `before`, answered with `after`; with
    // `secret` the text among them is a secret, replayed from a variable.
    void pressed(const Json& before, const std::string& keys, const Json& after, bool secret);

    // The file of `format` (vt, pytest, junit) for the session so far, its
    // closing check on `last`; `name` its test's name, `origin` where it ran.
    std::string text(ScriptFormat format, const std::string& name, const std::string& origin, const Json& last) const;
    // The screen models the file names fields by, to write beside it.
    std::vector<Recording::Model> models() const { return recording_.models(); }
    bool empty() const { return recording_.empty(); }

  private:
    void begin(const Json& rows);
    Recording recording_;
    bool begun_ = false;
};

// Where export_test writes `path` (relative, within `folder`): false with why
// for a path that leaves the folder. The test's name comes from its last part.
bool exportPath(const std::string& folder, const std::string& path, std::string& full, std::string& why);

}  // namespace velterm::mcp
