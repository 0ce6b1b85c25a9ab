// The words of one line of a velterm script, split the way a shell would
// for the simple cases: blanks separate words; "double quotes" keep blanks
// and take \" and \\ as escapes; 'single quotes' keep everything; a # that
// starts a word starts a comment to the end of the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velterm {

// The words of `line` (none for a blank or comment line); false with a
// message in `error` for an unclosed quote.
bool splitWords(std::string_view line, std::vector<std::string>& words, std::string& error);

}  // namespace velterm
