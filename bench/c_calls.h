// The calls of the C rows and the memory phase, through the twelve C
// functions of velnoryc; each row's call checks the host's fixed answer.
#pragma once

namespace vel::bench {

bool isInput();
bool checkCursor();
bool keyInput();
bool getTeText();

// Request i of the memory phase's mix: nine of the ten commands in turn.
void request(long i);

}  // namespace vel::bench
