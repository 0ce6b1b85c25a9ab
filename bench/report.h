// The benchmark's table and its targets.
#pragma once

#include <vector>

#include "bench.h"
#include "memory.h"
#include "waits.h"

namespace vel::bench {

// Prints the table and the targets; true when every target is met.
bool report(const std::vector<Row>& rows, const Memory& m, const Waits& w);

}  // namespace vel::bench
