// The wait rows: how soon vel_wait_text returns after the screen changed,
// and what a wait costs the client's CPU while it looks, next to a screen
// read; and the check for bytes nobody asked for that precedes every request.
#pragma once

#include "bench.h"

namespace vel::bench {

// What a wait of 5 s that never matches costs.
struct WaitCost {
    long requests = 0;
    double clientPercent = 0;  // the client thread's CPU, % of a core
    double hostUs = 0;         // the host's (the screen server thread's) CPU
};

struct Waits {
    Figures soon;         // change -> return, the change 0 to 10 ms after the wait began
    Figures later;        // the same, the change 30 ms to 1.5 s after it began, by looks
    Figures onHost;       // the same by the host's own wait (vel_set_host_waits)
    WaitCost looking, hostWaiting;
    double cpuPercent = 0;   // client CPU during a wait of 5 s that never matches, % of a core
    long looks = 0;          // the looks of that wait
    double lookUs = 0;       // client CPU per look
    double screenReadUs = 0; // client CPU per vel_get_text of the 24 x 80 screen, back to back
    double spacedReadUs = 0; // the same, one read every 20 ms as a wait's later looks come
    Figures strayCheck;      // the out-of-step check alone (a FIONREAD on a quiet connection)
    bool ok = false;
};

// Against a scripted screen server on a thread of this process (the
// client's CPU is its own thread's).
bool measureWaits(const Options& o, Waits& w);

}  // namespace vel::bench
