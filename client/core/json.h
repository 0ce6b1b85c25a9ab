// JSON as the client writes it (snapshots, traces) and reads it back (the
// trace viewer): strings from UTF-16 units, so that a lone surrogate stays
// a \uD8xx escape and comes back as the same unit; a small reader for the
// lines this library wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel::client::json {

// Appends `units` as a JSON string: quotes, backslashes, controls and
// unpaired surrogates escaped, everything else as UTF-8.
void appendString(std::u16string_view units, std::string& out);
// The same for UTF-8 (error lines, names), written as it is apart from
// quotes, backslashes and controls.
void appendString(std::string_view utf8, std::string& out);

struct Member;

struct Value {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::u16string string;  // UTF-16 units, lone surrogates kept
    std::vector<Value> items;
    std::vector<Member> members;  // a vector may hold a type completed later; a pair may not

    // The member named `key`, or null when this is not an object holding it.
    const Value* find(std::string_view key) const;
    bool isNumber() const { return kind == Kind::Number; }
    bool isString() const { return kind == Kind::String; }
    bool isArray() const { return kind == Kind::Array; }
    bool isObject() const { return kind == Kind::Object; }
};

struct Member {
    std::string key;  // UTF-8
    Value value;
};

// Parses one JSON document (surrounding blanks allowed); false when it is
// not well-formed or nests deeper than 64.
bool parse(std::string_view text, Value& out);

}  // namespace vel::client::json
