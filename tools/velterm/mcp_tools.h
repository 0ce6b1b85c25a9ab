// The tools that `velterm mcp` offers an agent: the screen with an id that
// tells whether it is still the one the agent saw, typing and keys that act
// only on that screen, waits, search and snapshots. Each tool is one entry
// of a table: its name, its input schema, its description and its run.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp_answers.h"
#include "mcp_export.h"
#include "mcp_policy.h"
#include "velnory.h"

namespace velterm::mcp {

using Json = nlohmann::ordered_json;  // keys in the order written: screen_id first

// What the tools of one server share.
struct Host {
    VelTerminal* terminal = nullptr;
    int rows = 24, cols = 80;           // the screen's shape
    std::vector<std::string> secrets;  // texts typed as secret, kept out of every answer
    bool models = false;               // screen models are loaded (--screens): their secret fields are starred
    ScreenMemory memory;               // the screens the agent was given
    Policy policy;                     // read at start, never changed by a tool
    SessionTest test;                  // the session so far, for export_test
    std::string exportFolder = ".";    // where export_test writes
    std::string origin;                // where the terminal is, for an exported test's first line
    // Asks the person at the client (an elicitation/create request with
    // `params`): the client's result, or null with `why` when it could not.
    // Empty when the client offers no elicitation.
    std::function<Json(const Json& params, std::string& why)> elicit;
    // The key of this session's screen ids: an id must not let anyone who
    // sees it test a guess of what a screen held.
    std::uint64_t idKey[2] = {std::random_device{}() * 0x100000000ull + std::random_device{}(),
                              std::random_device{}() * 0x100000000ull + std::random_device{}()};
};

// The tools as tools/list gives them.
Json toolList(const Host& host);

// Whether `name` is one of the tools.
bool isTool(const std::string& name);

// Runs the tool `name` (one of the tools) with `arguments` (an object) and
// gives the result of tools/call: a failure is a result with isError set
// and the reason in words, never an exception.
Json callTool(Host& host, const std::string& name, const Json& arguments);

}  // namespace velterm::mcp
