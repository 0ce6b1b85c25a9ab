// The memory phase: resident memory of both sides and the host's local
// references over many requests.
#pragma once

#include "bench.h"

namespace vel::bench {

struct Memory {
    long requests = 0;
    long hostBefore = -1, hostAfter = -1;      // VmRSS, KiB
    long clientBefore = -1, clientAfter = -1;  // VmRSS, KiB
    long refWarningsBefore = -1, refWarningsAfter = -1;
    long jniWarnings = -1;  // warnings of any kind from the checked JNI
    bool answering = false;  // the host still gave its fixed answer at the end
};

bool measureMemory(const Paths& paths, int port, const Options& o, Memory& m);

}  // namespace vel::bench
