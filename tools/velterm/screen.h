// The drawing of a whole screen for `velterm screen`.
#pragma once

#include <string>

#include "texts.h"

namespace velterm {

// Draws `text` (the host's text of rows 1..rows, columns 1..cols) in a frame
// with a ruler of tens above it. The text's rows are its "\n"-separated
// lines, or, when it has no "\n", runs of `cols` units. The cursor (1-based;
// off the screen for none) is marked by a 'v' in the top border above its
// column and '>' '<' beside its row. Ends with a line "cursor ROW COL".
std::string drawScreen(const VelString& text, int rows, int cols, int cursorRow, int cursorCol);

}  // namespace velterm
