// The connect rows: a C call right after a reset, so that it connects
// first, with the client's owner check on and off; and the owner lookup on
// its own, through each table (the /proc fallback at two table sizes).
#pragma once

#include "stats.h"

namespace vel::bench {

// `calls` timed connects, after a tenth as many untimed ones, with the
// client's owner check (`checked`) and without it (`unchecked`); the host
// checks in both.
void timeConnects(int calls, Series& checked, Series& unchecked);

// The owner check of a connect or an accept on its own: the lookup of who
// owns the other end of a connection of this process, through one table,
// each on a new connection.
bool timeOwnerLookup(const char* table, int calls, Series& s);

// The lines of /proc/net/tcp below its heading, -1 when it cannot be read.
int tcpTableLines();

// Adds TIME_WAIT entries to this network namespace's table until it has
// at least `lines`; false when connections fail.
bool growTcpTable(int lines);

}  // namespace vel::bench
