// Files this system writes for its user: traces, the log, viewer pages,
// reports and recorded scripts. What they hold was typed or shown on a
// host, so they are the user's alone, and a name another user planted in a
// shared folder (a link, a FIFO, a file of theirs) is refused, never used.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace vel::files {

enum class Mode {
    Append,      // write at the end (a trace)
    ReadAppend,  // read, and write at the end (the log)
    Replace,     // write from the start, what was there cut off (a page, a script)
    Create,      // a new file: refused when the name is taken (an agent's exported test)
};

// fopen by a UTF-8 name, which Windows takes as UTF-16 (a narrow name is
// the ANSI code page there): every file of the client and velterm is
// opened by this, or by openPrivate on top of it.
std::FILE* openFile(const char* path, const char* mode);

// The value of the environment variable `name` as UTF-8 (Windows holds it
// as UTF-16, its narrow copy in the ANSI code page); false when it is not
// set. For names of files and folders (VELNORY_TRACE), and velterm's
// --env texts.
bool environment(const char* name, std::string& value);

// "PATH: reason", the system's reason `what` as it reads within a line
// ("no such file or directory").
std::string reason(const char* path, const char* what);

// Opens `path`, creating it with mode 0600 when it is missing; a file that
// is there keeps its mode. Refused: a symbolic link at the name, anything
// but a regular file, a file of another user, a file with other links to
// it. Never blocks (a FIFO at the name is refused, not waited on); not left
// open in programs this one starts. Null with the reason in `why`
// ("PATH: reason").
std::FILE* openPrivate(const char* path, Mode mode, std::string& why);

// Writes `bytes` to `path` as openPrivate(`mode`: Replace or Create) opens
// it, checking every write and the close: false with the reason in `why`.
bool writePrivate(const char* path, const std::string& bytes, std::string& why, Mode mode = Mode::Replace);

// Whether `dir` is a folder this user owns that no one else can write,
// made 0700 (with its missing parents) when it is not there: false with
// the reason in `why`.
bool privateFolder(const char* dir, std::string& why);

// Appends `size` bytes to `file` whole and at once, past the stream's
// buffer (nothing is held back to go out later): 0, or the errno why not
// (ENOSPC for a short write that told none). Each trace line goes so.
int appendWhole(std::FILE* file, const char* bytes, std::size_t size);

// This process's id, as the trace names its files by it.
long processId();

}  // namespace vel::files
