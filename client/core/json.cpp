#include "json.h"

#include <cmath>
#include <cstdlib>

#include "utf.h"

namespace vel::client::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscape(unsigned unit, std::string& out) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

void appendPlain(char ch, std::string& out) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
        out += '\\';
        out += ch;
    } else if (b < 0x20) {
        appendEscape(b, out);
    } else {
        out += ch;
    }
}

bool isHigh(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLow(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    bool document(Value& out) {
        if (!value(out, 0)) return false;
        blanks();
        return at_ == s_.size();
    }

private:
    void blanks() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
    }
    bool take(char c) {
        blanks();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool word(std::string_view w) {
        if (s_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    bool value(Value& out, int depth) {
        if (depth > 64) return false;
        blanks();
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.kind = Value::Kind::String;
            return string(out.string);
        }
        if (word("null")) return out.kind = Value::Kind::Null, true;
        if (word("true")) return out.kind = Value::Kind::Boolean, out.boolean = true, true;
        if (word("false")) return out.kind = Value::Kind::Boolean, out.boolean = false, true;
        return number(out);
    }

    bool number(Value& out) {
        const std::size_t from = at_;
        while (at_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[at_]) != std::string_view::npos) ++at_;
        if (at_ == from) return false;
        const std::string digits(s_.substr(from, at_ - from));
        char* end = nullptr;
        out.number = std::strtod(digits.c_str(), &end);
        out.kind = Value::Kind::Number;
        return end == digits.c_str() + digits.size() && std::isfinite(out.number);
    }

    bool hex4(unsigned& unit) {
        if (at_ + 4 > s_.size()) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            unit <<= 4;
            if (h >= '0' && h <= '9') unit |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') unit |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') unit |= static_cast<unsigned>(h - 'A' + 10);
            else return false;
        }
        return true;
    }

    bool string(std::u16string& out) {
        ++at_;  // the opening quote
        out.clear();
        std::size_t run = at_;  // start of the current stretch of plain UTF-8
        const auto flush = [&] {
            std::u16string units;
            if (!utf::fromUtf8(s_.substr(run, at_ - run), units)) return false;
            out += units;
            return true;
        };
        while (at_ < s_.size()) {
            const char c = s_[at_];
            if (c == '"') {
                if (!flush()) return false;
                ++at_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                ++at_;
                continue;
            }
            if (!flush() || ++at_ >= s_.size()) return false;
            const char e = s_[at_++];
            unsigned unit = 0;
            switch (e) {
                case '"': out += u'"'; break;
                case '\\': out += u'\\'; break;
                case '/': out += u'/'; break;
                case 'b': out += u'\b'; break;
                case 'f': out += u'\f'; break;
                case 'n': out += u'\n'; break;
                case 'r': out += u'\r'; break;
                case 't': out += u'\t'; break;
                case 'u':
                    if (!hex4(unit)) return false;
                    out += static_cast<char16_t>(unit);
                    break;
                default: return false;
            }
            run = at_;
        }
        return false;
    }

    bool array(Value& out, int depth) {
        ++at_;
        out.kind = Value::Kind::Array;
        if (take(']')) return true;
        do {
            out.items.emplace_back();
            if (!value(out.items.back(), depth + 1)) return false;
        } while (take(','));
        return take(']');
    }

    bool object(Value& out, int depth) {
        ++at_;
        out.kind = Value::Kind::Object;
        if (take('}')) return true;
        do {
            blanks();
            if (at_ >= s_.size() || s_[at_] != '"') return false;
            std::u16string key;
            if (!string(key) || !take(':')) return false;
            out.members.push_back({utf::toUtf8(key), Value{}});
            if (!value(out.members.back().value, depth + 1)) return false;
        } while (take(','));
        return take('}');
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

}  // namespace

// Whether the unit goes into a JSON string as the one byte it is.
bool plainAscii(char16_t u) { return u >= 0x20 && u < 0x7F && u != u'"' && u != u'\\'; }

void appendString(std::u16string_view units, std::string& out) {
    // A run of plain ASCII at the start, most often the whole of a screen's
    // row, goes byte for byte; the rest the long way.
    std::size_t plain = 0;
    while (plain < units.size() && plainAscii(units[plain])) ++plain;
    const std::size_t at = out.size();
    out.resize(at + 1 + plain);
    out[at] = '"';
    for (std::size_t i = 0; i < plain; ++i) out[at + 1 + i] = static_cast<char>(units[i]);
    if (plain == units.size()) {
        out += '"';
        return;
    }
    units.remove_prefix(plain);
    std::size_t run = 0;  // start of the units not yet written
    const auto flush = [&](std::size_t to) {
        for (const char ch : utf::toUtf8(units.substr(run, to - run))) appendPlain(ch, out);
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (isHigh(u) && i + 1 < units.size() && isLow(units[i + 1])) {
            ++i;
        } else if (isHigh(u) || isLow(u)) {
            flush(i);
            appendEscape(u, out);
            run = i + 1;
        }
    }
    flush(units.size());
    out += '"';
}

void appendString(std::string_view utf8, std::string& out) {
    out += '"';
    for (const char ch : utf8) appendPlain(ch, out);
    out += '"';
}

const Value* Value::find(std::string_view key) const {
    for (const auto& [name, value] : members)
        if (name == key) return &value;
    return nullptr;
}

bool parse(std::string_view text, Value& out) {
    out = Value{};
    return Reader(text).document(out);
}

}  // namespace vel::client::json
