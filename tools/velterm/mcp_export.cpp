/*
 * Turns an agent's actions into steps of a Recording and checks where the resulting test may be
 * written. Each action first makes sure the recording has started on a screen; a press is split
 * with keyTokens from the policy code, so both read its keys alike. Writing finishes a copy, so a
 * session can be exported and then go on.
 */
#include "mcp_export.h"

#include <filesystem>

#include "keymap.h"
#include "mcp_policy.h"
#include "paths.h"
#include "utf.h"

namespace velterm::mcp {
namespace {

Rows rowsOf(const Json& rows) {
    Rows out;
    for (const Json& row : rows) {
        std::u16string units;
        vel::utf::fromUtf8(row.get<std::string>(), units);
        out.push_back(std::move(units));
    }
    return out;
}

// Our key for a key name of the host's syntax ("[pf3]", "[enter]"); None for others.
Key keyOf(const std::string& token) {
    // Dropping the brackets and then the p turns "[pf3]" into "f3".
    std::string name = token.substr(1, token.size() - 2);
    if (name.rfind("pf", 0) == 0) name = name.substr(1);
    return keyNamed(name);
}

}  // namespace

void SessionTest::begin(const Json& rows) {
    if (begun_) return;
    begun_ = true;
    recording_.start(rowsOf(rows));
}

void SessionTest::typed(const Json& rows, const std::string& text, int row, int col, bool secret,
                        const std::string& env) {
    begin(rows);
    recording_.typed(text, row, col, !secret, env);
}

void SessionTest::pressed(const Json& before, const std::string& keys, const Json& after, bool secret) {
    begin(before);
    Key last = Key::None;
    for (const std::string& token : keyTokens(keys)) {
        // A "[" that came from "[[" is one character long, so the size test sends it to typed.
        if (token.size() > 2 && token.front() == '[') {
            last = keyOf(token);
            recording_.pressed(last, token);
        } else {
            recording_.typed(token, 0, 0, !secret);
            last = Key::None;
        }
    }
    // Only the final token counts: "ab[enter]" leaves last at the enter key, "[enter]ab" at None.
    if (answers(last)) recording_.answered(rowsOf(before), rowsOf(after));
}

std::string SessionTest::text(ScriptFormat format, const std::string& name, const std::string& origin,
                              const Json& last) const {
    Recording finished = recording_;
    finished.finish(rowsOf(last));
    return finished.write(format, name, origin, "velterm mcp");
}

bool exportPath(const std::string& folder, const std::string& path, std::string& full, std::string& why) {
    const std::filesystem::path p = pathOf(path);
    bool up = false;
    for (const auto& part : p) up = up || part == "..";
    // has_root_name catches a Windows path such as "C:x", which names a drive yet is not absolute;
    // "sub/" fails for want of a file name.
    if (p.is_absolute() || p.has_root_name() || up || !p.has_filename()) {
        why = "'path' must be a file name within the export folder (" + folder +
              "), without '..' and not absolute";
        return false;
    }
    full = nameOf(pathOf(folder) / p);
    return true;
}

}  // namespace velterm::mcp
