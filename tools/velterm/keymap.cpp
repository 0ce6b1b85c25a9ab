#include "keymap.h"

#include "words.h"

namespace velterm {
namespace {

// Counts from F1, so F1 to F24 must stay next to each other in Key: 13 gives F1 + 12, which is
// F13. Outside 1 to 24 it gives None.
Key functionKey(int n) { return n >= 1 && n <= 24 ? static_cast<Key>(static_cast<int>(Key::F1) + n - 1) : Key::None; }

// xterm's modifier parameter: 2 is Shift, which makes F1-F12 F13-F24.
bool shifted(int modifier) { return modifier > 1 && ((modifier - 1) & 1) != 0; }

// CSI NUMBER ~ keys (vt220 and xterm; 25-34 as rxvt sends F13-F20).
Key tildeKey(int number, int modifier) {
    Key k = Key::None;
    switch (number) {
        case 1: case 7: return Key::Home;
        case 2: return Key::Insert;
        case 3: return Key::Delete;
        case 4: case 8: return Key::EndKey;
        case 5: return Key::PageUp;
        case 6: return Key::PageDown;
        case 11: case 12: case 13: case 14: k = functionKey(number - 10); break;
        case 15: k = functionKey(5); break;
        case 17: case 18: case 19: case 20: case 21: k = functionKey(number - 11); break;
        case 23: case 24: k = functionKey(number - 12); break;
        case 25: case 26: return functionKey(number - 12);
        case 28: case 29: return functionKey(number - 13);
        case 31: case 32: case 33: case 34: return functionKey(number - 14);
        default: return Key::None;
    }
    return shifted(modifier) ? static_cast<Key>(static_cast<int>(k) + 12) : k;
}

// The final letter of CSI or SS3 sequences.
Key letterKey(char final, int modifier) {
    switch (final) {
        case 'A': return Key::Up;
        case 'B': return Key::Down;
        case 'C': return Key::Right;
        case 'D': return Key::Left;
        case 'H': return Key::Home;
        case 'F': return Key::EndKey;
        case 'Z': return Key::Backtab;
        case 'P': case 'Q': case 'R': case 'S': {
            const Key k = functionKey(final - 'P' + 1);
            return shifted(modifier) ? static_cast<Key>(static_cast<int>(k) + 12) : k;
        }
        default: return Key::None;
    }
}

// The length of the UTF-8 sequence that starts with `lead`; 0 for a byte
// that cannot start one.
std::size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xF0 && lead < 0xF5) return 4;
    return 0;
}

constexpr const char* kNames[] = {"", "enter", "tab", "backtab", "up", "down", "left", "right", "home",
                                  "backspace", "delete", "clear"};
// Escape to PageDown, in the order of Key.
constexpr const char* kVtNames[] = {"esc", "insert", "end", "pgup", "pgdn"};

Key ctrlKey(char letter) { return static_cast<Key>(static_cast<int>(Key::CtrlA) + (letter - 'a')); }

}  // namespace

std::vector<Typed> KeyReader::feed(std::string_view bytes) {
    held_.append(bytes);
    std::vector<Typed> out;
    const auto key = [&](Key k) {
        if (k != Key::None) out.push_back({k, {}});
    };
    const auto text = [&](std::string_view t) {
        if (out.empty() || out.back().key != Key::None) out.push_back({});
        out.back().text.append(t);
    };
    std::size_t i = 0;
    const std::string& s = held_;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) {
            if (i + 1 == s.size()) break;  // more may come
            const char kind = s[i + 1];
            if (kind != '[' && kind != 'O') {  // Alt+key and the like: not ours
                i += 2;
                continue;
            }
            // Parameters, then one final byte (0x40-0x7E); "CSI [ A" is the Linux console's F1.
            std::size_t j = i + 2;
            if (kind == '[' && j < s.size() && s[j] == '[') {
                if (j + 1 == s.size()) break;
                key(s[j + 1] >= 'A' && s[j + 1] <= 'E' ? functionKey(s[j + 1] - 'A' + 1) : Key::None);
                i = j + 2;
                continue;
            }
            int params[2] = {0, 0};
            int count = 0;
            while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) {
                if (s[j] == ';') ++count;
                else if (count < 2 && params[count] < 1000) params[count] = params[count] * 10 + (s[j] - '0');
                ++j;
            }
            if (j == s.size()) break;
            const char final = s[j];
            i = j + 1;
            if (final == '~') key(tildeKey(params[0], params[1]));
            else key(letterKey(final, count ? params[1] : 0));
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            switch (c) {
                case '\r': case '\n': key(Key::Enter); break;
                case '\t': key(Key::Tab); break;
                case 0x08: case 0x7f: key(Key::Backspace); break;
                case 0x0c: key(Key::Clear); break;  // Ctrl-L
                case 0x1d: key(Key::End); break;    // Ctrl-]
                case 0x03: key(Key::Interrupt); break;
                default: if (c >= 0x01 && c <= 0x1a) key(ctrlKey(static_cast<char>('a' + c - 1))); break;
            }
            ++i;
            continue;
        }
        const std::size_t n = utf8Length(c);
        if (n == 0) {
            ++i;
            continue;
        }
        if (i + n > s.size()) break;
        bool whole = true;
        for (std::size_t k = 1; k < n; ++k) whole = whole && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (whole && !(n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0))  // C1 controls
            text(std::string_view(s).substr(i, n));
        i += whole ? n : 1;
    }
    held_.erase(0, i);
    return out;
}

std::vector<Typed> KeyReader::flush() {
    std::vector<Typed> out;
    if (held_ == "\x1b") out.push_back({Key::Escape, {}});
    held_.clear();
    return out;
}

Key keyNamed(std::string_view name) {
    for (int k = 1; k < static_cast<int>(std::size(kNames)); ++k)
        if (name == kNames[k]) return static_cast<Key>(k);
    for (int k = 0; k < static_cast<int>(std::size(kVtNames)); ++k)
        if (name == kVtNames[k]) return static_cast<Key>(static_cast<int>(Key::Escape) + k);
    if (name.size() == 6 && name.substr(0, 5) == "ctrl-" && name[5] >= 'a' && name[5] <= 'z') return ctrlKey(name[5]);
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && name[1] >= '1' && name[1] <= '9') {
        int n = name[1] - '0';
        if (name.size() == 3) {
            if (name[2] < '0' || name[2] > '9') return Key::None;
            n = n * 10 + (name[2] - '0');
        }
        return functionKey(n);
    }
    return Key::None;
}

std::string keyName(Key k) {
    if (k >= Key::F1 && k <= Key::F24) return "F" + std::to_string(static_cast<int>(k) - static_cast<int>(Key::F1) + 1);
    if (k > Key::None && k < Key::F1) {
        std::string name = kNames[static_cast<int>(k)];
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        return name;
    }
    if (k >= Key::CtrlA && k <= Key::CtrlZ)
        return std::string("Ctrl-") + static_cast<char>('A' + static_cast<int>(k) - static_cast<int>(Key::CtrlA));
    switch (k) {
        case Key::Escape: return "Esc";
        case Key::Insert: return "Insert";
        case Key::EndKey: return "End";
        case Key::PageUp: return "PgUp";
        case Key::PageDown: return "PgDn";
        default: return "?";
    }
}

KeyMap::KeyMap() {
    for (int k = 1; k < static_cast<int>(Key::F1); ++k) names_[static_cast<std::size_t>(k)] = std::string("[") + kNames[k] + "]";
    // The demo host has no keys that delete.
    names_[static_cast<std::size_t>(Key::Backspace)].clear();
    names_[static_cast<std::size_t>(Key::Delete)].clear();
    for (int n = 1; n <= 24; ++n) names_[static_cast<std::size_t>(functionKey(n))] = "[pf" + std::to_string(n) + "]";
}

KeyMap KeyMap::vt() {
    KeyMap map;
    for (int k = 1; k < static_cast<int>(Key::F1); ++k)
        map.names_[static_cast<std::size_t>(k)] = std::string("[") + kNames[k] + "]";
    for (int n = 1; n <= 24; ++n) map.names_[static_cast<std::size_t>(functionKey(n))] = "[f" + std::to_string(n) + "]";
    for (int k = 0; k < static_cast<int>(std::size(kVtNames)); ++k)
        map.names_[static_cast<std::size_t>(Key::Escape) + static_cast<std::size_t>(k)] =
            std::string("[") + kVtNames[k] + "]";
    for (char c = 'a'; c <= 'z'; ++c) map.names_[static_cast<std::size_t>(ctrlKey(c))] = std::string("[ctrl-") + c + "]";
    return map;
}

bool KeyMap::parse(std::string_view text, const std::string& where, std::string& error) {
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> words;
        const std::string at = where + ":" + std::to_string(number) + ": ";
        if (!splitWords(line, words, error)) {
            error = at + error;
            return false;
        }
        if (words.empty()) continue;
        if (words.size() != 2) {
            error = at + "expected KEY HOST-KEYS, such as: f1 [pf1]";
            return false;
        }
        const Key k = keyNamed(words[0]);
        if (k == Key::None) {
            error = at + "unknown key '" + words[0] +
                    "' (enter tab backtab up down left right home backspace delete clear f1..f24 esc insert end pgup "
                    "pgdn ctrl-a..ctrl-z)";
            return false;
        }
        if (words[1].empty()) {
            error = at + "HOST-KEYS must not be empty (- for a key the host has not)";
            return false;
        }
        names_[static_cast<std::size_t>(k)] = words[1] == "-" ? std::string() : words[1];
    }
    return true;
}

}  // namespace velterm
