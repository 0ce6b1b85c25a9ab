// The trace viewer: one self-contained HTML page of a trace (read by
// trace_file.h), its steps listed and the screen at the selected step drawn
// by the one renderer, the cells that changed marked; and the live view.
#pragma once

#include <string>
#include <string_view>

namespace vel::client {

// Renders the trace `text` as the viewer page, appended to `html`. False,
// with `error` saying which line and why, when parseTrace refuses it.
bool renderTraceView(std::string_view text, std::string& html, std::string& error);

// The live view of `text`: a line of counts, the latest screen read (in the
// text format of the snapshots) and the last `steps` steps, one a line.
// `ended` tells whether the trace's closing line has come. False as above.
bool renderTraceTail(std::string_view text, int steps, std::string& out, bool& ended, std::string& error);

}  // namespace vel::client
