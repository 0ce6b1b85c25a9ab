// The server library's log, "velnorys.log": INFO lines while the debug flag
// is on (it is from load), ERROR lines always.
#pragma once

namespace vel::server {

// Opens the log unless it is open; a log that cannot be opened stays closed
// until a later call manages it.
void openServerLog();

void logInfo(const char* message);
void logError(const char* message);

// Sets the library-wide debug flag and returns its new value.
bool setDebugFlag(bool on);

}  // namespace vel::server
