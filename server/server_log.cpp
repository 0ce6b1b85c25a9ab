#include "server_log.h"

#include <atomic>

#include "log.h"

namespace vel::server {
namespace {

log::LogFile& serverLog() {
    // Never closed nor destroyed: processor threads may still write while the
    // process exits.
    static log::LogFile* const file = new log::LogFile;
    return *file;
}

std::atomic<bool> debugOn{true};
std::atomic<bool> errorWritten{false};

}  // namespace

void openServerLog() { serverLog().open("velnorys.log"); }

void logInfo(const char* message) {
    if (debugOn.load(std::memory_order_relaxed)) serverLog().write(log::Level::Info, message);
}

void logError(const char* message) {
    // The first ERROR line switches the log's own conversion to code page 936
    // for the rest of the process.
    if (!errorWritten.exchange(true)) serverLog().selectChineseCodePage();
    serverLog().write(log::Level::Error, message);
}

bool setDebugFlag(bool on) {
    debugOn.store(on);
    return on;
}

}  // namespace vel::server
