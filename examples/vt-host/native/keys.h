// The keys of a pressKeys text: plain characters, and key names in
// brackets (any case), which libvterm encodes as the program's current
// modes want (application cursor keys, keypad mode).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <vterm.h>

namespace vt {

struct Key {
    VTermKey key = VTERM_KEY_NONE;  // a named key, or NONE for a character
    uint32_t ch = 0;                // the character (with mod: ctrl-a is 'a' with CTRL)
    VTermModifier mod = VTERM_MOD_NONE;
};

// The keys of `text`; false when a name is unknown, a '[' has no ']' or a
// surrogate is broken (then nothing may be sent). "[[" types a '['.
//   [enter] [tab] [backtab] [esc] [backspace] [delete] [insert] [home] [end]
//   [pgup] [pgdn] [up] [down] [left] [right] [f1]..[f24] [ctrl-a]..[ctrl-z]
// and the demo host's names: [pf1]..[pf24] as [f1]..[f24] (f13 and above
// are shifted f1..f12), [clear] as ctrl-l, [eraseeof] as ctrl-k.
bool parseKeys(std::u16string_view text, std::vector<Key>& out);

// Sends the keys to `vt` (its output callback gets the bytes).
void sendKeys(VTerm* vt, const std::vector<Key>& keys);

}  // namespace vt
