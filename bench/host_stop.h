// How long the demo host takes to stop: from SIGTERM (what the pytest
// plugin, the JUnit extension and Ctrl-C send) to the end of its process,
// idle and while a client holds its connection.
#pragma once

#include "bench.h"
#include "stats.h"

#include <vector>

namespace vel::bench {

// o.hostStops stops of each kind, each of a newly started host, as rows
// (their goal: 0.3 s); false with a line on standard error when a host did
// not start or did not stop.
bool measureHostStops(const Paths& paths, const Options& o, std::vector<Row>& rows);

}  // namespace vel::bench
