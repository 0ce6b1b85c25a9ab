// The trace rows: what a call costs with tracing off and on, through
// vel_* against a server in this process that answers at once.
#pragma once

#include "bench.h"

namespace vel::bench {

// Prints the rows; false when the server or a call failed.
bool reportTrace(const Options& o);

}  // namespace vel::bench
