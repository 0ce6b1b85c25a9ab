#include "memory.h"

#include <unistd.h>

#include <cstdio>

#include "c_calls.h"
#include "host.h"

namespace vel::bench {

// Resident memory of both sides and the host's local references over the
// memory phase, against a host JVM with checked JNI: it warns when the local
// references of a native frame (here the processor's, which lasts the whole
// run) grow past their capacity, so one that is never deleted shows within
// a few dozen requests.
bool measureMemory(const Paths& paths, int port, const Options& o, Memory& m) {
    Host host = startHost(paths, port, true, "host-checked.out");
    if (!awaitHost(host, port)) {
        std::fprintf(stderr, "velnory_bench: the checked host JVM did not answer (see host-checked.out)\n");
        finishWatched(host.child, 1000);
        return false;
    }
    for (long i = 0; i < o.requests / 10; ++i) request(i);  // code, heap and buffers in use
    m.requests = o.requests;
    m.hostBefore = residentKiB(host.child.pid);
    m.clientBefore = residentKiB(::getpid());
    m.refWarningsBefore = linesWith(host.output, "JNI local refs");
    for (long i = 0; i < o.requests; ++i) request(i);
    m.hostAfter = residentKiB(host.child.pid);
    m.clientAfter = residentKiB(::getpid());
    m.answering = isInput();
    stopHost(host);
    m.refWarningsAfter = linesWith(host.output, "JNI local refs");
    m.jniWarnings = linesWith(host.output, "WARNING");
    return true;
}

}  // namespace vel::bench
