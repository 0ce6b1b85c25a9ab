// The trace rows: what a call costs with tracing off and on, through
// vel_* against a server in this process that answers at once.
#pragma once

#include "bench.h"

namespace vel::bench {

// Prints the rows and their targets (a read at most 1.15 x and an action at
// most 2 x with tracing on; 10,000 calls on one screen at most 3 MB), and
// leaves trace-10000.jsonl.html in the current directory for
// bench/trace_page.py. *traceMet (when given) says whether every target
// was met; false when the server or a call failed.
bool reportTrace(const Options& o, bool* traceMet = nullptr);

}  // namespace vel::bench
