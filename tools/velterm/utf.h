// Conversion between the UTF-8 of command lines and terminals and the UTF-16
// code units that velnoryc takes and gives (velchar_t).
#pragma once

#include <string>
#include <string_view>

#include "velnoryc.h"

namespace velterm {

using VelString = std::basic_string<velchar_t>;

// The UTF-16 units of `utf8`; false, with `out` unspecified, when `utf8` is
// not well-formed UTF-8 (overlong forms, encoded surrogates and code points
// above U+10FFFF included).
bool fromUtf8(std::string_view utf8, VelString& out);

// The UTF-8 of `count` units; a unit of a broken surrogate pair becomes
// U+FFFD.
std::string toUtf8(const velchar_t* units, std::size_t count);
inline std::string toUtf8(const VelString& s) { return toUtf8(s.data(), s.size()); }

// The number of code points in well-formed UTF-8 (its width on a terminal,
// for the scripts this tool shows).
std::size_t codePoints(std::string_view utf8);

}  // namespace velterm
