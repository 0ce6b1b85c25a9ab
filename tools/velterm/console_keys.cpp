#include "console_keys.h"

#include "utf.h"

namespace velterm {
namespace {

// The virtual-key codes of winuser.h that the recorder knows.
enum : unsigned {
    kBack = 0x08, kTab = 0x09, kReturn = 0x0d, kEscape = 0x1b, kPrior = 0x21, kNext = 0x22, kEndKey = 0x23,
    kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kInsert = 0x2d, kDelete = 0x2e,
    kF1 = 0x70, kF12 = 0x7b, kF13 = 0x7c, kF24 = 0x87, kCloseBracket = 0xdd,
};

// xterm's function keys: F1 to F4 as SS3 P to S, the others as CSI n ~;
// with Shift they are F13 to F24.
std::string functionKey(int n, bool shift) {
    static const char* const kTilde[] = {"15", "17", "18", "19", "20", "21", "23", "24"};
    if (n <= 4) return (shift ? std::string("\x1b[1;2") : std::string("\x1bO")) + static_cast<char>('P' + n - 1);
    return std::string("\x1b[") + kTilde[n - 5] + (shift ? ";2~" : "~");
}

}  // namespace

void ConsoleKeys::add(unsigned virtualKey, char16_t unit, unsigned modifiers, std::string& bytes) {
    const bool shift = (modifiers & kShift) != 0;
    const bool ctrl = (modifiers & (kLeftCtrl | kRightCtrl)) != 0;
    if (virtualKey >= kF1 && virtualKey <= kF12) {
        bytes += functionKey(static_cast<int>(virtualKey - kF1) + 1, shift);
        return;
    }
    if (virtualKey >= kF13 && virtualKey <= kF24) {
        bytes += functionKey(static_cast<int>(virtualKey - kF13) + 1, true);
        return;
    }
    switch (virtualKey) {
        case kUp: bytes += "\x1b[A"; return;
        case kDown: bytes += "\x1b[B"; return;
        case kRight: bytes += "\x1b[C"; return;
        case kLeft: bytes += "\x1b[D"; return;
        case kHome: bytes += "\x1b[H"; return;
        case kEndKey: bytes += "\x1b[F"; return;
        case kInsert: bytes += "\x1b[2~"; return;
        case kDelete: bytes += "\x1b[3~"; return;
        case kPrior: bytes += "\x1b[5~"; return;
        case kNext: bytes += "\x1b[6~"; return;
        case kTab: bytes += shift ? "\x1b[Z" : "\t"; return;
        case kReturn: bytes += '\r'; return;
        case kBack: bytes += '\x7f'; return;
        case kEscape: bytes += '\x1b'; return;
        case kCloseBracket:
            if (ctrl) {
                bytes += '\x1d';  // Ctrl-], whatever character the console gave
                return;
            }
            break;
        default: break;
    }
    if (unit == 0) return;  // Shift, Ctrl, Alt and other keys without a character
    if (unit >= 0xd800 && unit <= 0xdbff) {
        high_ = unit;
        return;
    }
    if (unit >= 0xdc00 && unit <= 0xdfff && high_) {
        const char16_t pair[] = {high_, unit};
        high_ = 0;
        bytes += vel::utf::toUtf8(pair, 2);
        return;
    }
    high_ = 0;
    bytes += vel::utf::toUtf8(&unit, 1);
}

}  // namespace velterm
