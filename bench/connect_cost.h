// What a whole short session costs: connect, one request and its reply,
// close, through the bridge (IsInput, then reset) and through raw TCP of the
// same sizes against a server in a process of its own, timed in alternating
// blocks so that both see the same machine.
#pragma once

#include "stats.h"

namespace vel::bench {

// `calls` timed sessions of each kind after a tenth as many untimed ones;
// false when the raw server could not be started.
bool timeSessions(int calls, Series& bridge, Series& raw);

}  // namespace vel::bench
