// The check of a tool's arguments against its input schema.
#pragma once

#include <string>

#include "mcp_tools.h"

namespace velterm::mcp {

// Whether `args` (an object) fits `schema` (an object schema of the
// subset the tools use: types, required members, no others, string
// lengths and enums, integer bounds, array sizes); false with the reason.
bool checkArguments(const Json& schema, const Json& args, std::string& why);

// `text` in double quotes, shortened for a line.
std::string inQuotes(const std::string& text);

}  // namespace velterm::mcp
