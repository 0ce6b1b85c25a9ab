// What tools/list tells a client of each tool besides its input: the shape
// of its structured result (outputSchema) and hints on what it may change
// (annotations), the latter as the policy has it.
#pragma once

#include <string>

#include "mcp_answers.h"
#include "mcp_policy.h"

namespace velterm::mcp {

// The schema of the tool's structuredContent, failures' ({"error", "screen"}) included.
Json outputSchemaOf(const std::string& tool);
// readOnlyHint for the tools that only look; for those that act,
// destructiveHint where a rule of `policy` may stop or hold them.
Json annotationsOf(const std::string& tool, const Policy& policy);

}  // namespace velterm::mcp
