// The Java Terminal row: velnory.Terminal.text against vel_get_text in the
// same JVM (TerminalBench), against a host of its own.
#pragma once

#include <vector>

#include "bench.h"

namespace vel::bench {

// Adds the rows "Java Terminal.text 24x80" and "C vel_get_text 24x80, same
// JVM", both as multiples of the latter's median.
bool measureJavaTerminal(const Paths& paths, int port, const Options& o, std::vector<Row>& rows);

}  // namespace vel::bench
