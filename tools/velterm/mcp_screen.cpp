// The screen as an agent sees it: its rows with every secret starred, the
// cursor, whether input is possible and the id of the screen; and a failed
// call in words.
#include "mcp_screen.h"

#include <cstdint>
#include <cstdio>
#include <functional>

#include "run.h"
#include "texts.h"

namespace velterm::mcp {
namespace {

void replaceAll(std::string& s, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

}  // namespace

void redact(const Host& host, std::string& s, const std::function<std::string(const std::string&)>& escaped) {
    for (const std::string& secret : host.secrets)
        replaceAll(s, escaped(secret), std::string(codePoints(secret), '*'));
}

bool showsSecret(const Host& host, const std::string& s) {
    for (const std::string& secret : host.secrets)
        if (s.find(secret) != std::string::npos) return true;
    return false;
}

std::string asIs(const std::string& s) { return s; }

std::string jsonEscaped(const std::string& s) {
    const std::string quoted = Json(s).dump();
    return quoted.substr(1, quoted.size() - 2);
}

namespace {

// An id of one screen and cursor: 64 bits of FNV-1a over their rendering.
std::string idOf(const std::string& rendering) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : rendering) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// A JSON snapshot with each \uD800-\uDFFF escape (a lone surrogate of the
// host's text, which the renderer keeps as its escape) made U+FFFD, which
// JSON parsers take.
std::string withoutLoneSurrogates(std::string rendering) {
    for (std::size_t i = 0; i + 1 < rendering.size(); ++i) {
        if (rendering[i] != '\\') continue;
        if (rendering[i + 1] == 'u' && i + 5 < rendering.size() && (rendering[i + 2] | 0x20) == 'd' &&
            std::string("89abcdefABCDEF").find(rendering[i + 3]) != std::string::npos)
            rendering.replace(i + 2, 4, "fffd");
        ++i;  // past the escaped character: "\\" is no escape of what follows
    }
    return rendering;
}

}  // namespace

VelStatus look(Host& host, Json& screen, std::string& why) {
    std::string rendering;
    VelStatus s = readSnapshot(host.terminal, VEL_FORMAT_JSON, rendering);
    if (s != VEL_TRUE) {
        why = failure(s, host.terminal);
        return s;
    }
    const Json parsed = Json::parse(withoutLoneSurrogates(rendering));  // the client's own rendering
    const VelStatus input = vel_can_input(host.terminal);
    if (input != VEL_TRUE && input != VEL_FALSE) {
        why = failure(input, host.terminal);
        return input;
    }
    Json rows = Json::array();
    for (const Json& row : parsed["rows"]) {
        std::string text = row.get<std::string>();
        redact(host, text, asIs);
        rows.push_back(std::move(text));
    }
    const int row = parsed["cursor"]["row"].get<int>(), col = parsed["cursor"]["col"].get<int>();
    const bool onScreen = row >= 1 && row <= host.rows && col >= 1 && col <= host.cols;
    screen = {{"screen_id", idOf(rendering)},
              {"rows", std::move(rows)},
              {"cursor", onScreen ? Json{{"row", row}, {"col", col}} : Json(nullptr)},
              {"can_input", input == VEL_TRUE},
              {"shape", parsed["shape"]}};
    return VEL_TRUE;
}

Json screenOrNull(Host& host) {
    Json screen;
    std::string why;
    return look(host, screen, why) == VEL_TRUE ? screen : Json(nullptr);
}

// The terminal's own words name what was tried and where.
std::string failure(VelStatus status, VelTerminal* t) {
    const std::string error = vel_error(t);
    switch (status) {
        case VEL_NO_CONNECTION:
            return "no connection to the host: " + error + " (is the host running, on this address and port?)";
        case VEL_BROKEN: return "the connection to the host broke: " + error + " (the next call connects afresh)";
        case VEL_NO_REPLY: return "the host did not answer: " + error;
        default: return error.empty() ? std::string(vel_status_name(status)) : error;
    }
}

}  // namespace velterm::mcp
