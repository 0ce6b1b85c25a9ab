// The screen as an agent sees it: its rows with every secret starred, the
// cursor, whether input is possible and the id of the screen; and a failed
// call in words.
#include "mcp_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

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

std::string asIs(const std::string& s) { return s; }


namespace {

// SipHash-2-4 of `data` under `key`: a keyed hash, so an id tells nothing
// of the screen to one without the key (a fast plain hash of a screen with
// a short secret on it could be inverted by trying every guess).
std::uint64_t sipHash(const std::uint64_t key[2], const std::string& data) {
    const auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    std::uint64_t v0 = 0x736f6d6570736575ull ^ key[0], v1 = 0x646f72616e646f6dull ^ key[1],
                  v2 = 0x6c7967656e657261ull ^ key[0], v3 = 0x7465646279746573ull ^ key[1];
    const auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    const auto compress = [&](std::uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    };
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m = 0;
        for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i + b])) << (8 * b);
        compress(m);
    }
    std::uint64_t last = static_cast<std::uint64_t>(data.size() & 0xFF) << 56;
    for (std::size_t i = whole; i < data.size(); ++i)
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * (i - whole));
    compress(last);
    v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// An id of one screen and cursor as the agent is shown them (secrets
// starred), keyed by the session.
std::string idOf(const Host& host, const Json& shown) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sipHash(host.idKey, shown.dump())));
    return hex;
}

}  // namespace

namespace {

// Where the fields a screen model marks secret stand on the screen showing
// ({row, col, length}); none without models or when no model knows the screen.
std::vector<VelField> secretFields(Host& host) {
    std::vector<VelField> out;
    if (!host.models) return out;
    const char* name = nullptr;
    const VelField* fields = nullptr;
    int count = 0;
    if (vel_read_fields(host.terminal, &name, &fields, &count) != VEL_TRUE) return out;
    for (int i = 0; i < count; ++i)
        if (fields[i].secret && fields[i].status == VEL_TRUE && fields[i].row > 0) out.push_back(fields[i]);
    return out;
}

}  // namespace

bool inSecretField(Host& host, int row, int col) {
    if (!host.models) return false;
    if (row == 0 && vel_get_cursor(host.terminal, &row, &col) != VEL_TRUE) return false;
    for (const VelField& f : secretFields(host))
        if (f.row == row && col >= f.col && col < f.col + f.length) return true;
    return false;
}

VelStatus look(Host& host, Json& screen, std::string& why) {
    // What stands in a secret field is starred whatever typed it (or the host shows).
    const std::vector<VelField> hidden = secretFields(host);
    const VelScreen* read = nullptr;
    VelStatus s = vel_read_screen(host.terminal, &read);
    if (s != VEL_TRUE) {
        why = failure(s, host.terminal);
        return s;
    }
    // Converted before the next call on the terminal: the screen is its own.
    Json rows = Json::array();
    for (int r = 0; r < read->rows; ++r) {
        // Lone surrogates of the host's text become U+FFFD, which every JSON reader takes.
        std::u16string units(reinterpret_cast<const char16_t*>(read->row[r]), static_cast<std::size_t>(read->cols));
        for (const VelField& f : hidden)
            if (f.row == r + 1)
                for (int c = f.col - 1; c >= 0 && c < f.col - 1 + f.length && c < read->cols; ++c)
                    if (units[static_cast<std::size_t>(c)] != u' ') units[static_cast<std::size_t>(c)] = u'*';
        std::string text = vel::utf::toUtf8(units.data(), units.size());
        redact(host, text, asIs);
        rows.push_back(std::move(text));
    }
    const int row = read->cursor.row, col = read->cursor.col;
    const Json shape = {{"rows", read->rows}, {"cols", read->cols}};
    const VelStatus input = vel_can_input(host.terminal);
    if (input != VEL_TRUE && input != VEL_FALSE) {
        why = failure(input, host.terminal);
        return input;
    }
    const bool onScreen = row >= 1 && row <= host.rows && col >= 1 && col <= host.cols;
    const Json identified = {rows, {{"row", row}, {"col", col}}, shape};
    screen = {{"screen_id", idOf(host, identified)},
              {"rows", std::move(rows)},
              {"cursor", onScreen ? Json{{"row", row}, {"col", col}} : Json(nullptr)},
              {"can_input", input == VEL_TRUE},
              {"shape", shape}};
    return VEL_TRUE;
}

VelStatus render(Host& host, VelFormat format, std::string& out, std::string& why) {
    Json screen;
    VelStatus s = look(host, screen, why);
    if (s != VEL_TRUE) return s;
    const int cols = screen["shape"]["cols"].get<int>();
    std::vector<std::u16string> units;
    for (const Json& row : screen["rows"]) {
        units.emplace_back();
        vel::utf::fromUtf8(row.get<std::string>(), units.back());
        units.back().resize(std::max(units.back().size(), static_cast<std::size_t>(cols)), u' ');
    }
    std::vector<const velchar_t*> rows;
    for (const std::u16string& u : units) rows.push_back(reinterpret_cast<const velchar_t*>(u.c_str()));
    const Json& cursor = screen["cursor"];
    const VelScreen drawn{static_cast<int>(rows.size()), cols, rows.data(),
                          cursor.is_null() ? VelPosition{-1, -1}
                                           : VelPosition{cursor["row"].get<int>(), cursor["col"].get<int>()},
                          0};
    const char* text = nullptr;
    int length = 0;
    s = vel_render_screen(host.terminal, &drawn, format, &text, &length);
    if (s != VEL_TRUE) {
        why = failure(s, host.terminal);
        return s;
    }
    out.assign(text, static_cast<std::size_t>(length));
    return VEL_TRUE;
}

Json shown(Host& host, const Json& screen, const Json& args) {
    ScreenRequest request;
    request.full = args.value("full", false);
    request.since = args.value("since", args.value("screen_id", std::string()));
    return host.memory.shown(screen, request);
}

Json screenOrNull(Host& host, const Json& args) {
    Json screen;
    std::string why;
    return look(host, screen, why) == VEL_TRUE ? shown(host, screen, args) : Json(nullptr);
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
