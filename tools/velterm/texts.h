// The texts of velterm: UTF-8 on the command line and the terminal, UTF-16
// code units (velchar_t) for the terminal interface. The conversion itself
// is the project's one (common/utf.h); on Windows velchar_t is wchar_t, the
// same 16-bit units under another type.
#pragma once

#include <string>
#include <string_view>

#include "utf.h"
#include "velnoryc.h"

namespace velterm {

using VelString = std::basic_string<velchar_t>;
static_assert(sizeof(velchar_t) == sizeof(char16_t), "texts are 16-bit code units");

inline bool fromUtf8(std::string_view utf8, VelString& out) {
    std::u16string units;
    if (!vel::utf::fromUtf8(utf8, units)) return false;
    out.assign(units.begin(), units.end());
    return true;
}

inline std::string toUtf8(const VelString& s) {
    return vel::utf::toUtf8(reinterpret_cast<const char16_t*>(s.data()), s.size());
}

using vel::utf::codePoints;

// A text as wide characters for std::wregex, whose "." is then one
// character as in Python's and Java's patterns: a character each where
// wchar_t holds any (UTF-32 on Linux), the 16-bit units themselves where it
// is 16 bits (Windows). A lone surrogate stays a unit of its own.
inline std::wstring toWide(const velchar_t* units, std::size_t count) {
    std::wstring out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = static_cast<char16_t>(units[i]);
        if constexpr (sizeof(wchar_t) >= 4) {
            const char32_t low = i + 1 < count ? static_cast<char16_t>(units[i + 1]) : 0;
            if (c >= 0xD800 && c < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

}  // namespace velterm

namespace velterm {

// The host's text as it may go to a person's terminal: C0 and C1 controls
// and DEL, which the terminal would obey (an ESC sequence can retitle or
// clear it), show as U+FFFD, as the HTML and SVG snapshots show them; the
// row breaks ("\n") stay.
inline std::string visibleControls(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const bool c1 = b == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0 &&
                        static_cast<unsigned char>(utf8[i + 1]) >= 0x80;
        if ((b < 0x20 && b != '\n') || b == 0x7F || c1) {
            out += "\xEF\xBF\xBD";
            i += c1 ? 1 : 0;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

}  // namespace velterm
