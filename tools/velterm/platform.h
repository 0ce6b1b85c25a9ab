// What differs between POSIX and Windows for velterm, in one place: the
// program's start, its environment, files by their names, terminals and
// pauses. platform_posix.cpp and platform_win32.cpp hold the two sides, and
// the Console's too (console.h). Every text here is UTF-8: on Windows the
// arguments, the environment and file names are taken and given as UTF-16.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace velterm {

// The program itself (main.cpp), given the arguments without the program's
// name. The platform's entry point calls it once the standard streams are
// set: binary (LF-ended lines), and on a Windows console UTF-8 with VT
// sequences for the run, as the console was again on every way out.
int program(const std::vector<std::string>& args);

// The value of the environment variable `name`; false when it is not set.
bool environment(const std::string& name, std::string& value);

// fopen by a UTF-8 name.
std::FILE* openFile(const std::string& path, const char* mode);

// A UTF-8 name as a path, and back: a narrow string is the ANSI code page
// on Windows, so names go through these.
inline std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string nameOf(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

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
