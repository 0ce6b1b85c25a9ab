// The benchmark's table and its targets.
#pragma once

#include <vector>

#include "bench.h"
#include "memory.h"
#include "waits.h"

namespace vel::bench {

// Prints the table and the targets; true when every target is met.
bool report(const std::vector<Row>& rows, const Memory& m, const Waits& w);

// The table and the targets of the C call and session rows alone (--call-rows).
bool reportCallRows(const std::vector<Row>& rows);

}  // namespace vel::bench
