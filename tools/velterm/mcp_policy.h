// What an agent may not do through `velterm mcp`: keys and texts denied, or
// needing a person's confirmation, each on every screen or only on screens
// that show a text or are of a named screen model. Read once from a file at
// start (docs/agents.md has the format); no tool can change it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velterm::mcp {

// One action of the agent's, as the policy sees it.
struct Action {
    std::string tool;          // press, type, fill
    std::string keys;          // press: the keys in the host's syntax
    std::vector<std::string> texts;  // what it types: a type's text, a press's plain characters, fill's values
    std::vector<std::string> rows;   // the screen it is done on
    std::string model;               // the screen model's name, when one knows the screen
};

struct Decision {
    enum Kind { Allow, Deny, Confirm } kind = Allow;
    std::string rule;  // the rule that decided, in words; empty for Allow
};

class Policy {
  public:
    // Reads the policy file at `path`: false with "PATH: why" in `error`.
    bool load(const std::string& path, std::string& error);
    // What the policy says of `action`: a deny rule that matches wins over a
    // confirm rule; no rule that matches allows it.
    Decision decide(const Action& action) const;
    // Whether a rule may stop or hold `tool` (press, type, fill), for its annotations.
    bool governs(const std::string& tool) const;
    // The environment variables an agent may type as @env:NAME.
    bool allowsEnv(const std::string& name) const;
    bool empty() const { return rules_.empty(); }

  private:
    struct Rule {
        Decision::Kind action;
        std::vector<std::string> keys;  // the key sequence, as tokens; empty: any
        std::string text;               // lower-cased; empty: any
        std::string on;                 // a text the screen shows or a model's name; empty: everywhere
        std::string words;              // the rule in words, for answers and the trace
    };
    std::vector<Rule> rules_;
    std::vector<std::string> env_;
};

// The keys of a press as tokens: a key name in brackets lower-cased with its
// brackets ("[pf3]"), "[[" as "[", every other character as itself.
std::vector<std::string> keyTokens(const std::string& keys);
// The characters a press types (its plain characters, "[[" as "["), in runs
// parted by its named keys.
std::vector<std::string> typedRuns(const std::string& keys);

}  // namespace velterm::mcp
