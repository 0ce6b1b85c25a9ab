// What differs between POSIX and Windows for velterm, in one place: the
// program's start, terminals and pauses. Files are opened by
// vel::files::openFile and the environment read by vel::files::environment
// (private_file.h), paths made by paths.h.
// platform_posix.cpp and platform_win32.cpp hold the two sides, and the
// Console's too (console.h). Every text here is UTF-8: on Windows the
// arguments are taken as UTF-16.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velterm {

// The program itself (main.cpp), given the arguments without the program's
// name. The platform's entry point calls it once the standard streams are
// set: binary (LF-ended lines), and on a Windows console UTF-8 with VT
// sequences for the run, as the console was again on every way out.
int program(const std::vector<std::string>& args);

// Whether `f` is a terminal (a console on Windows).
bool onTerminal(std::FILE* f);
// The width of the terminal `f` is, in columns; 0 when it cannot be told.
int terminalColumns(std::FILE* f);

// A write to a reader that has gone (a closed pipe) fails instead of
// ending the program.
void survivePeerGone();

// Waits `ms` milliseconds.
void pause(int ms);

}  // namespace velterm
