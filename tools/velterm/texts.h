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

}  // namespace velterm
