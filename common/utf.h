// Conversion between UTF-8 (command lines, terminals, snapshots) and the
// UTF-16 code units that travel on the wire.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vel::utf {

// The UTF-16 units of `utf8`; false, with `out` unspecified, when `utf8` is
// not well-formed UTF-8 (overlong forms, encoded surrogates and code points
// above U+10FFFF included).
bool fromUtf8(std::string_view utf8, std::u16string& out);

// The UTF-8 of `count` units; a unit of a broken surrogate pair becomes
// U+FFFD, so the result is always well-formed.
std::string toUtf8(const char16_t* units, std::size_t count);
inline std::string toUtf8(std::u16string_view s) { return toUtf8(s.data(), s.size()); }

// The number of code points in well-formed UTF-8 (its width on a terminal,
// for the texts this project shows).
std::size_t codePoints(std::string_view utf8);

}  // namespace vel::utf
