/*
 * Works out, from a tool's name, which JSON schema its result follows and which hints tell a
 * client what it may change. Schemas are built afresh on each call: a known tool's own properties
 * pass through result(), which adds the failure form. The hints for tools that act also depend on
 * the rules held by the policy, so it must be loaded before they are asked for.
 */
#include "mcp_meta.h"

namespace velterm::mcp {
namespace {

// A tool missing here is not marked read-only, so a new one that only looks needs its name added.
const char* const kLooking[] = {"screen", "find", "fields", "snapshot", "wait_for"};

bool looksOnly(const std::string& tool) {
    for (const char* t : kLooking)
        if (tool == t) return true;
    return false;
}

Json type(const char* name) { return {{"type", name}}; }

// An object with `properties`, `required` when it succeeds; a failure has
// `error` (and the screen where one could be read) instead.
Json result(Json properties, const Json& required) {
    properties["error"] = {{"type", "string"}, {"description", "why the tool failed (isError is true)"}};
    // A tool that declares its own screen keeps that schema; contains() guards it from being
    // replaced.
    if (!properties.contains("screen")) properties["screen"] = screenSchema();
    return {{"type", "object"},
            {"properties", std::move(properties)},
            {"anyOf", Json::array({{{"required", required}}, {{"required", {"error"}}}})}};
}

}  // namespace

Json outputSchemaOf(const std::string& tool) {
    if (tool == "screen") {
        // This tool's result is the screen object itself, so the screen's properties are lifted to
        // the top level rather than nested.
        Json properties = screenSchema()["properties"];
        return result(std::move(properties), {"screen_id"});
    }
    if (tool == "type" || tool == "press" || tool == "fill")
        return result({{"done", type("string")}, {"settled", type("boolean")}, {"screen", screenSchema()}},
                      {"done", "settled", "screen"});
    // found and index are declared but not required, so a result with the screen alone still fits.
    if (tool == "wait_for")
        return result({{"screen", screenSchema()}, {"found", type("string")}, {"index", type("integer")}}, {"screen"});
    if (tool == "find") {
        const Json place = {{"type", "object"},
                            {"properties", {{"row", type("integer")}, {"col", type("integer")}}},
                            {"required", {"row", "col"}}};
        return result({{"count", type("integer")}, {"places", {{"type", "array"}, {"items", place}}}},
                      {"count", "places"});
    }
    if (tool == "snapshot")
        return result({{"format", type("string")}, {"text", type("string")}}, {"format", "text"});
    if (tool == "fields") {
        const Json field = {{"type", "object"},
                            {"properties",
                             {{"name", type("string")}, {"row", type("integer")}, {"col", type("integer")},
                              {"length", type("integer")}, {"text", type("string")}, {"secret", type("boolean")},
                              {"read_only", type("boolean")}, {"not_found", type("string")}}},
                            {"required", {"name", "row", "col", "length", "text", "secret", "read_only"}}};
        // screen_name may be null but must be present, whereas a field's not_found may be left
        // out.
        return result({{"screen_name", {{"type", {"string", "null"}}}},
                       {"screen_id", type("string")},
                       {"fields", {{"type", "array"}, {"items", field}}}},
                      {"screen_name", "screen_id", "fields"});
    }
    if (tool == "export_test")
        return result({{"format", type("string")}, {"path", type("string")}, {"text", type("string")},
                       {"screen_models", type("string")}},
                      {"format", "path", "text"});
    // Any other name gets a schema that accepts any object.
    return {{"type", "object"}};
}

Json annotationsOf(const std::string& tool, const Policy& policy) {
    if (looksOnly(tool)) return {{"readOnlyHint", true}, {"openWorldHint", false}};
    if (tool == "export_test")  // writes a file of its own, never one there already
        return {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", false}, {"openWorldHint", false}};
    // With a single rule that names keys, press is marked destructive and type is not; with no
    // rules neither is.
    return {{"readOnlyHint", false}, {"destructiveHint", policy.governs(tool)}, {"idempotentHint", false},
            {"openWorldHint", false}};
}

}  // namespace velterm::mcp
