/*
 * Turns a text of characters and bracketed key names into Key values, then feeds those to
 * libvterm's keyboard functions. parseKeys walks the UTF-16 text and hands the inside of a bracket
 * to named, which tries the kNamed table, then functionKey, then the control characters. Parsing
 * touches no terminal, so a caller can refuse a bad text before sendKeys has produced a byte.
 */
#include "keys.h"

#include <cctype>
#include <string>

namespace vt {
namespace {

struct Named {
    const char* name;
    VTermKey key;
    VTermModifier mod;
};

constexpr Named kNamed[] = {
    {"enter", VTERM_KEY_ENTER, VTERM_MOD_NONE},     {"tab", VTERM_KEY_TAB, VTERM_MOD_NONE},
    {"backtab", VTERM_KEY_TAB, VTERM_MOD_SHIFT},    {"esc", VTERM_KEY_ESCAPE, VTERM_MOD_NONE},
    {"escape", VTERM_KEY_ESCAPE, VTERM_MOD_NONE},   {"backspace", VTERM_KEY_BACKSPACE, VTERM_MOD_NONE},
    {"delete", VTERM_KEY_DEL, VTERM_MOD_NONE},      {"insert", VTERM_KEY_INS, VTERM_MOD_NONE},
    {"home", VTERM_KEY_HOME, VTERM_MOD_NONE},       {"end", VTERM_KEY_END, VTERM_MOD_NONE},
    {"pgup", VTERM_KEY_PAGEUP, VTERM_MOD_NONE},     {"pgdn", VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE},
    {"up", VTERM_KEY_UP, VTERM_MOD_NONE},           {"down", VTERM_KEY_DOWN, VTERM_MOD_NONE},
    {"left", VTERM_KEY_LEFT, VTERM_MOD_NONE},       {"right", VTERM_KEY_RIGHT, VTERM_MOD_NONE},
};

// "f7" or "pf7": 7; 0 when `name` is no function key of 1 to 24.
int functionKey(const std::string& name) {
    // With no 'f' in the name, rfind gives npos and adding 1 wraps to 0, so the empty prefix
    // matches neither form below.
    std::size_t digits = name.rfind('f') + 1;
    // The length test comes before name[digits] is read, which keeps a bare "f" in range. "f07"
    // and "f100" are refused here, "f25" by the last line.
    if ((name.compare(0, digits, "f") != 0 && name.compare(0, digits, "pf") != 0) || digits >= name.size() ||
        name.size() - digits > 2 || name[digits] == '0')
        return 0;
    int n = 0;
    for (std::size_t i = digits; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n <= 24 ? n : 0;
}

bool named(const std::string& name, Key& k) {
    for (const Named& n : kNamed) {
        if (name == n.name) {
            k.key = n.key;
            k.mod = n.mod;
            return true;
        }
    }
    if (int f = functionKey(name)) {
        // f15 gives 15 - 12 = F3 with SHIFT, while f12 stays a plain F12.
        k.key = VTermKey(VTERM_KEY_FUNCTION(f > 12 ? f - 12 : f));
        k.mod = f > 12 ? VTERM_MOD_SHIFT : VTERM_MOD_NONE;
        return true;
    }
    // Stays 0 unless the name stands for a control character. The mask at the end turns the letter
    // into it: 'a' is 0x61 and gives 1, 'l' is 0x6c and gives 12.
    char ctrl = 0;
    if (name.size() == 6 && name.compare(0, 5, "ctrl-") == 0 && name[5] >= 'a' && name[5] <= 'z') ctrl = name[5];
    if (name == "clear") ctrl = 'l';
    if (name == "eraseeof") ctrl = 'k';
    if (!ctrl) return false;
    // The control character itself: libvterm would send ctrl-i, -j and -m
    // as CSI u sequences, which few programs read.
    k.ch = static_cast<uint32_t>(ctrl) & 0x1f;
    return true;
}

}  // namespace

// On false, out may still hold the keys read before the bad spot, so callers must go by the
// result.
bool parseKeys(std::u16string_view text, std::vector<Key>& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        Key k;
        // Tested before the single '[', which would otherwise start a name. A ']' outside a name
        // is a plain character, so "[[up]" types "[up]".
        if (u == u'[' && i + 1 < text.size() && text[i + 1] == u'[') {
            k.ch = '[';
            ++i;
        } else if (u == u'[') {
            std::size_t end = text.find(u']', i);
            if (end == std::u16string_view::npos) return false;
            std::string name;
            for (std::size_t j = i + 1; j < end; ++j) {
                // Checked before the cast to one byte: U+0165 would otherwise be cut to 0x65 and
                // pass for 'e'.
                if (text[j] > 0x7f) return false;
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(text[j])));
            }
            if (!named(name, k)) return false;
            i = end;
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            k.ch = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        } else {
            k.ch = u;
        }
        out.push_back(k);
    }
    return true;
}

void sendKeys(VTerm* vt, const std::vector<Key>& keys) {
    for (const Key& k : keys) {
        if (k.key != VTERM_KEY_NONE) vterm_keyboard_key(vt, k.key, k.mod);
        else vterm_keyboard_unichar(vt, k.ch, k.mod);
    }
}

}  // namespace vt
