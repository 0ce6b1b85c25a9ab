// What the twelve C functions and the VelTerm natives share across the
// process: one terminal of their own (its port is the port setting) and the
// text buffer of the latest GetTeText. No lock: their callers make one call
// at a time.
#pragma once

#include <cstddef>

#include "terminal.h"

namespace vel::client {

inline constexpr std::size_t kTextBufferUnits = 4096;

// Library load and unload (process attach and detach).
void load();
void unload();

// The process-wide terminal; null only when memory ran out at load, and
// then every call answers as without a connection.
VelTerminal* defaultTerminal();

// kTextBufferUnits units and a terminating NUL.
char16_t* textBuffer();

// GetTeText's exchange without its copies, for VelTerm.getText: -1 without
// a connection, else the text's units as GetTeText counts them, at `*text`
// (in the terminal's read buffer or the text buffer) until the next call.
int readDefaultText(int a1, int a2, int a3, int a4, const char16_t** text);

}  // namespace vel::client
