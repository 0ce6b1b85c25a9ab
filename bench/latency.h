// The latency rows: the floor, the C calls, the Java calls and the
// connects, against one host JVM with plain JNI.
#pragma once

#include <vector>

#include "bench.h"

namespace vel::bench {

bool measureLatency(const Paths& paths, int port, const Options& o, std::vector<Row>& rows);

}  // namespace vel::bench
