// The keys of a recording: what the person's terminal sends for a key, and
// the host's name for it. The terminal's side is fixed (the sequences that
// xterm, tmux and the Linux console send); the host's side is a map, the
// demo host's names unless a keys file names others.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velterm {

enum class Key {
    None,  // a byte or sequence that is no key of ours
    Enter, Tab, Backtab, Up, Down, Left, Right, Home, Backspace, Delete, Clear,
    F1,  // F1 to F24 follow in order
    F24 = F1 + 23,
    End,        // Ctrl-]: the recording ends
    Interrupt,  // Ctrl-C: not sent; the status line says how to end
    // Keys of terminal programs (the vt host's); the demo host has none of them.
    Escape, Insert, EndKey /* the End key */, PageUp, PageDown,
    CtrlA,  // Ctrl-A to Ctrl-Z follow in order; Ctrl-C, -H, -I, -J, -L and -M are the keys above
    CtrlZ = CtrlA + 25,
};

// Enter, Clear and the function keys send the screen to the host, which answers.
inline bool answers(Key k) { return k == Key::Enter || k == Key::Clear || (k >= Key::F1 && k <= Key::F24); }
// Keys that only move the cursor between places.
inline bool movesOnly(Key k) { return k >= Key::Tab && k <= Key::Home; }

// One thing the person typed: printable text (UTF-8) or a key.
struct Typed {
    Key key = Key::None;  // None: `text`
    std::string text;
};

// Turns the bytes of the person's terminal into text and keys. Feed it what
// arrives; a sequence cut at the end of what arrived waits for the next
// bytes, and `flush`, when nothing more comes, makes a lone ESC the Escape
// key and drops anything else.
class KeyReader {
  public:
    std::vector<Typed> feed(std::string_view bytes);
    // True when bytes of an unfinished sequence wait.
    bool pending() const { return !held_.empty(); }
    std::vector<Typed> flush();

  private:
    std::string held_;
};

// The key names of the keys file ("enter", "f13"...), None for others.
Key keyNamed(std::string_view name);
std::string keyName(Key k);

// The host's keys text for each of our keys; empty: the host has none.
class KeyMap {
  public:
    KeyMap();  // the demo host's names
    static KeyMap vt();  // the vt host's: every key, by its VT name
    const std::string& operator[](Key k) const { return names_[static_cast<std::size_t>(k)]; }
    // Takes a keys file's text over the current names; false with
    // "WHERE:LINE: why".
    bool parse(std::string_view text, const std::string& where, std::string& error);

  private:
    std::array<std::string, static_cast<std::size_t>(Key::CtrlZ) + 1> names_;
};

}  // namespace velterm
