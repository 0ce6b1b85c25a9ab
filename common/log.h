// The log writer both libraries use: one plain-text file in the current
// directory, one line per write, never shown to a user.
//
// A line is "YYYY-MM-DD hh:mm:ss LEVEL message" + CR LF, with the level word
// padded to five characters and followed by a blank. Lines are formatted as
// wide characters and turned into bytes by the writer's own conversion (the
// "C" one until selectChineseCodePage), never by the process's locale.
#pragma once

#include <cstdio>
#include <mutex>

namespace vel::log {

enum class Level { Info, Error };

class LogFile {
public:
    LogFile();
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens `name` (relative: the current directory) for reading and
    // appending, creating it if missing, unless the log is open already.
    // The file is held without sharing: while another process holds it, the
    // open fails and this log stays closed. Returns whether the log is open.
    bool open(const char* name);
    void close();

    // Writes one whole line and flushes it; nothing when the log is closed.
    void write(Level level, const char* message);

    // From now on lines are converted through code page 936 (GBK) where the
    // system has it. Messages are ASCII, so the bytes stay the same.
    void selectChineseCodePage();

private:
    struct Conversion;
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    Conversion* conversion_ = nullptr;
};

}  // namespace vel::log
