// The screen as an agent sees it, secrets starred, and a failed call in words.
#pragma once

#include <functional>
#include <string>

#include "mcp_tools.h"

namespace velterm::mcp {

// The screen as an agent sees it: rows, cursor, whether input is possible,
// and the id that changes whenever the screen or the cursor does. On
// failure the status, with the reason in `why`.
VelStatus look(Host& host, Json& screen, std::string& why);

// `screen` (as look made it) as the answer to a call with `args` gives it:
// the changes since the screen the agent has (the call's screen_id or
// since, else the last one given), unless it asks for all (full).
Json shown(Host& host, const Json& screen, const Json& args);

// The screen as shown(), or null when it cannot be read (for the answer of a failure).
Json screenOrNull(Host& host, const Json& args);

// Whether the place `row`, `col` (0, 0: the cursor) is in a field that a
// screen model marks secret; false without models.
bool inSecretField(Host& host, int row, int col);

// The screen as look() gives it (secrets starred) rendered in `format`, as
// a snapshot renders: the rendering in `out`; on failure the status, with
// the reason in `why`.
VelStatus render(Host& host, VelFormat format, std::string& out, std::string& why);

// Every text typed as secret, in `s`, turned into stars; `escaped` gives the
// form a rendering writes it in (asIs).
void redact(const Host& host, std::string& s, const std::function<std::string(const std::string&)>& escaped);
std::string asIs(const std::string& s);

// A failed call on the terminal in words, with what to do about it.
std::string failure(VelStatus status, VelTerminal* t);

}  // namespace velterm::mcp
