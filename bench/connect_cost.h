// What a whole short session costs: connect, one request and its reply,
// close, through the twelve (IsInput, then reset), through a terminal of the
// core's (vel_open, vel_can_input, vel_close) and through raw TCP of the
// same sizes against a server in a process of its own, timed in alternating
// blocks so that both see the same machine.
#pragma once

#include "stats.h"

namespace vel::bench {

// `calls` timed sessions of each kind (twice as many raw ones, one block
// after each of the others) after a tenth as many untimed ones, against
// the host on `port`; false when the raw server could not be started.
bool timeSessions(int port, int calls, Series& bridge, Series& opened, Series& raw);

}  // namespace vel::bench
