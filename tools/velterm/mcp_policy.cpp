/*
 * Reads a policy file into an ordered list of rules and a list of environment variable names, then
 * judges actions against them. load appends entries as it checks them, so the policy is whole only
 * after it returns true. Rules and actions go through the same keyTokens and lower, which is what
 * makes their keys and texts comparable.
 */
#include "mcp_policy.h"

#include <algorithm>

#include "run.h"

namespace velterm::mcp {
namespace {

using Json = nlohmann::json;

// Only ASCII letters change, so UTF-8 sequences pass through intact, but accented letters still
// differ by case.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The needle must stand as one unbroken run: "[pf3][enter]" is not found in "[pf3][tab][enter]".
bool contains(const std::vector<std::string>& haystack, const std::vector<std::string>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

std::string quotedWords(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::vector<std::string> keyTokens(const std::string& keys) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < keys.size();) {
        // Tested before a key name, or the second bracket would be taken into one: "[[a][PF3]"
        // gives "[", "a", "]" and "[pf3]".
        if (keys.compare(i, 2, "[[") == 0) {
            out.push_back("[");
            i += 2;
            continue;
        }
        // A "[" with no "]" after it falls through and counts as a plain character.
        const std::size_t close = keys[i] == '[' ? keys.find(']', i) : std::string::npos;
        if (close != std::string::npos) {
            out.push_back(lower(keys.substr(i, close - i + 1)));
            i = close + 1;
            continue;
        }
        // One character, whole: a UTF-8 sequence stays together.
        std::size_t end = i + 1;
        while (end < keys.size() && (static_cast<unsigned char>(keys[end]) & 0xC0) == 0x80) ++end;
        out.push_back(keys.substr(i, end - i));
        i = end;
    }
    return out;
}

std::vector<std::string> typedRuns(const std::string& keys) {
    std::vector<std::string> runs(1);
    for (const std::string& token : keyTokens(keys)) {
        if (token.size() > 2 && token.front() == '[') {
            // Adjacent keys open no empty run, and a trailing one is dropped after the loop:
            // "ab[tab][enter]c[enter]" gives "ab" and "c".
            if (!runs.back().empty()) runs.emplace_back();
        } else {
            runs.back() += token;
        }
    }
    if (runs.back().empty()) runs.pop_back();
    return runs;
}

bool Policy::load(const std::string& path, std::string& error) {
    std::string text;
    if (!readFile(path, text, error)) return false;
    const auto bad = [&](const std::string& why) {
        error = path + ": " + why;
        return false;
    };
    Json policy;
    try {
        policy = Json::parse(text);
    } catch (const Json::parse_error& e) {
        return bad(std::string("not JSON: ") + e.what());
    }
    if (!policy.is_object()) return bad("a policy is a JSON object with \"rules\"");
    // Refused rather than ignored, so that a misspelt "rules" cannot load as a policy without
    // rules.
    for (const auto& [key, value] : policy.items())
        if (key != "rules" && key != "secrets") return bad("unknown member \"" + key + "\"; the members are rules and secrets");
    const Json rules = policy.value("rules", Json::array());
    if (!rules.is_array()) return bad("\"rules\" must be an array");
    const Json secrets = policy.value("secrets", Json::array());
    if (!secrets.is_array()) return bad("\"secrets\" must be an array of environment variables' names");
    for (const Json& name : secrets) {
        // A name goes into exported tests' code as it is: letters, digits and '_' only.
        const std::string n = name.is_string() ? name.get<std::string>() : std::string();
        const bool plain = !n.empty() && !(n[0] >= '0' && n[0] <= '9') && std::all_of(n.begin(), n.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (!plain) return bad("\"secrets\" must be an array of environment variables' names (letters, digits, '_')");
        env_.push_back(n);
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const Json& r = rules[i];
        const std::string where = "rule " + std::to_string(i + 1);
        if (!r.is_object()) return bad(where + " must be an object");
        // Types are checked before the value() calls below, which throw on a member that is not a
        // string, outside the try above.
        for (const auto& [key, value] : r.items()) {
            if (key != "action" && key != "keys" && key != "text" && key != "on")
                return bad(where + ": unknown member \"" + key + "\"; the members are action, keys, text and on");
            if (!value.is_string()) return bad(where + ": \"" + key + "\" must be a string");
        }
        const std::string action = r.value("action", "");
        Rule rule;
        if (action == "deny") rule.action = Decision::Deny;
        else if (action == "confirm") rule.action = Decision::Confirm;
        else return bad(where + ": \"action\" must be \"deny\" or \"confirm\"");
        const std::string keys = r.value("keys", ""), typed = r.value("text", "");
        // An empty condition means any in decide, so an empty "keys" would widen the rule instead
        // of narrowing it.
        if (r.contains("keys") && keys.empty()) return bad(where + ": \"keys\" must not be empty");
        if (r.contains("text") && typed.empty()) return bad(where + ": \"text\" must not be empty");
        rule.keys = keyTokens(keys);
        rule.text = lower(typed);
        // Kept in its own case, unlike text: decide compares it with the rows and the model's name
        // as they are.
        rule.on = r.value("on", "");
        // Reads, for example: rule 1: deny keys "[PF3]" on "Payroll". The keys appear as the file
        // spells them.
        rule.words = where + ": " + action + (keys.empty() ? "" : " keys " + quotedWords(keys)) +
                     (typed.empty() ? "" : " text " + quotedWords(typed)) +
                     (keys.empty() && typed.empty() ? " every action" : "") +
                     (rule.on.empty() ? "" : " on " + quotedWords(rule.on));
        rules_.push_back(std::move(rule));
    }
    return true;
}

// A rule matches when all the conditions it sets hold. If two confirm rules and a deny rule match,
// the deny is returned; without it, the first confirm is.
Decision Policy::decide(const Action& action) const {
    Decision confirm;
    for (const Rule& rule : rules_) {
        if (!rule.keys.empty() && (action.tool != "press" || !contains(keyTokens(action.keys), rule.keys))) continue;
        if (!rule.text.empty() &&
            std::none_of(action.texts.begin(), action.texts.end(),
                         [&](const std::string& t) { return lower(t).find(rule.text) != std::string::npos; }))
            continue;
        // A model's name must match whole, but a screen text need only occur within one row; one
        // that wraps over two rows is not found.
        if (!rule.on.empty() && rule.on != action.model &&
            std::none_of(action.rows.begin(), action.rows.end(),
                         [&](const std::string& row) { return row.find(rule.on) != std::string::npos; }))
            continue;
        if (rule.action == Decision::Deny) return {Decision::Deny, rule.words};
        if (confirm.kind == Decision::Allow) confirm = {Decision::Confirm, rule.words};
    }
    return confirm;
}

bool Policy::governs(const std::string& tool) const {
    // A rule with keys can only match a press, as in decide. Its text and on are not weighed, so
    // true means only that a rule might apply.
    return std::any_of(rules_.begin(), rules_.end(), [&](const Rule& r) { return r.keys.empty() || tool == "press"; });
}

bool Policy::allowsEnv(const std::string& name) const {
    return std::find(env_.begin(), env_.end(), name) != env_.end();
}

}  // namespace velterm::mcp
