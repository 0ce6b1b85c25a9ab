// A Windows console reports keys as events (a virtual-key code, the
// character, the modifiers); the recorder reads the bytes an xterm sends.
// This turns the one into the other, so that one reader (keymap.h) names
// the keys on both systems.
#pragma once

#include <string>

namespace velterm {

class ConsoleKeys {
  public:
    // The modifier bits of the console's dwControlKeyState.
    static constexpr unsigned kRightCtrl = 0x0004, kLeftCtrl = 0x0008, kShift = 0x0010;

    // One key pressed: appends what an xterm sends for it to `bytes`. A
    // character outside the BMP comes as two events; the first is held.
    void add(unsigned virtualKey, char16_t unit, unsigned modifiers, std::string& bytes);

  private:
    char16_t high_ = 0;
};

}  // namespace velterm
