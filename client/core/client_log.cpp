#include "client_log.h"

namespace vel::client {

log::LogFile& clientLog() {
    // Made on first use and never destroyed, so load order cannot matter.
    static log::LogFile* const file = new log::LogFile;
    return *file;
}

}  // namespace vel::client
