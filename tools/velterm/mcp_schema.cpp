// The check of a tool's arguments against its input schema: the subset of
// JSON Schema the tools' schemas use, each refusal in words an agent can act on.
#include "mcp_schema.h"

#include <algorithm>

#include "run.h"
#include "texts.h"

namespace velterm::mcp {
namespace {

std::string typeName(const Json& v) {
    // Integers come first because is_number is true for them as well.
    if (v.is_number_integer()) return "an integer";
    if (v.is_number()) return "a number";
    if (v.is_string()) return "a string";
    if (v.is_boolean()) return "a boolean";
    if (v.is_array()) return "an array";
    if (v.is_object()) return "an object";
    return "null";
}

// Declared ahead because fits and checkObject call each other for nested objects.
bool checkObject(const Json& schema, const Json& args, const std::string& where, std::string& why);

// Whether `v` fits the subset of JSON Schema the tools' schemas use.
bool fits(const Json& schema, const Json& v, const std::string& name, std::string& why) {
    // Each schema node must have a type: operator[] on a const Json must not be given a missing
    // key, here or for other members read without contains.
    const std::string type = schema["type"];
    const char* article = type == "integer" || type == "array" || type == "object" ? "an " : "a ";
    // No conversion is made: 3.0 is a floating-point value, so where an integer is wanted the
    // refusal says "must be an integer, not a number".
    const bool typed = type == "string"    ? v.is_string()
                       : type == "integer" ? v.is_number_integer()
                       : type == "boolean" ? v.is_boolean()
                       : type == "array"   ? v.is_array()
                                           : v.is_object();
    if (!typed) {
        why = "'" + name + "' must be " + article + type + ", not " + typeName(v);
        return false;
    }
    if (type == "string") {
        // A text goes to the host up to its first NUL: the rest would be lost
        // while the answer said it was typed (and a secret's stars miss it).
        if (v.get_ref<const std::string&>().find('\0') != std::string::npos) {
            why = "'" + name + "' must not hold U+0000 (NUL)";
            return false;
        }
        // Length is in code points, not bytes; the wording of the refusal suits a minLength of 1.
        const std::size_t length = codePoints(v.get<std::string>());
        if (schema.contains("minLength") && length < schema["minLength"].get<std::size_t>()) {
            why = "'" + name + "' must not be empty";
            return false;
        }
        // Enum members are matched exactly, case included, and must be strings, since the refusal
        // lists them as such.
        if (schema.contains("enum") && std::find(schema["enum"].begin(), schema["enum"].end(), v) == schema["enum"].end()) {
            why = "'" + name + "' must be one of";
            for (const Json& e : schema["enum"]) why += " " + e.get<std::string>();
            why += ", not " + inQuotes(v.get<std::string>());
            return false;
        }
    } else if (type == "integer") {
        // A double takes signed and unsigned integers alike, so a huge unsigned value stays large
        // instead of turning negative and passing a maximum.
        const double d = v.get<double>();
        if ((schema.contains("minimum") && d < schema["minimum"].get<double>()) ||
            (schema.contains("maximum") && d > schema["maximum"].get<double>())) {
            // Both bounds are printed whichever failed, so a schema that sets one must set the
            // other; minItems and maxItems below go together in the same way.
            why = "'" + name + "' must be from " + schema["minimum"].dump() + " to " + schema["maximum"].dump() +
                  ", not " + v.dump();
            return false;
        }
    } else if (type == "array") {
        if ((schema.contains("minItems") && v.size() < schema["minItems"].get<std::size_t>()) ||
            (schema.contains("maxItems") && v.size() > schema["maxItems"].get<std::size_t>())) {
            why = "'" + name + "' must have " + schema["minItems"].dump() + " to " + schema["maxItems"].dump() +
                  " items, not " + std::to_string(v.size());
            return false;
        }
        // The index joins the name, so a fault in the third item of 'list' is reported for
        // 'list[2]', and the first fault ends the check.
        for (std::size_t i = 0; i < v.size(); ++i)
            if (!fits(schema["items"], v[i], name + "[" + std::to_string(i) + "]", why)) return false;
    } else if (type == "object" && !schema.contains("properties")) {  // a map: any names, values of one schema
        if (schema.contains("minProperties") && v.size() < schema["minProperties"].get<std::size_t>()) {
            why = "'" + name + "' must name at least " + schema["minProperties"].dump();
            return false;
        }
        for (const auto& [key, value] : v.items())
            if (!fits(schema["additionalProperties"], value, name + "." + key, why)) return false;
    } else if (type == "object") {
        // The dot makes a nested member read as 'place.row'.
        return checkObject(schema, v, name + ".", why);
    }
    return true;
}

bool checkObject(const Json& schema, const Json& args, const std::string& where, std::string& why) {
    const Json& properties = schema["properties"];
    // Given members are checked before missing ones, so {"txt": "a"} where text is required is
    // reported as unknown argument 'txt' with the known names, which points to the misspelling.
    for (const auto& [key, value] : args.items()) {
        if (!properties.contains(key)) {
            why = "unknown argument '" + where + key + "'; the arguments are";
            for (const auto& [known, ignored] : properties.items()) why += " " + known;
            if (properties.empty()) why = "unknown argument '" + where + key + "'; this tool takes none";
            return false;
        }
        if (!fits(properties[key], value, where + key, why)) return false;
    }
    // A schema with properties must have a required array too, even an empty one.
    for (const Json& required : schema["required"]) {
        if (!args.contains(required.get<std::string>())) {
            why = "missing argument '" + where + required.get<std::string>() + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

// The empty prefix leaves top-level names bare; why is written only on failure.
bool checkArguments(const Json& schema, const Json& args, std::string& why) { return checkObject(schema, args, "", why); }

std::string inQuotes(const std::string& text) { return "\"" + shortened(text) + "\""; }

}  // namespace velterm::mcp
