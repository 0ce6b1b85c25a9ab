// The client log, velnoryc.log: opened in the current directory when the
// library loads, written by the core and the twelve alike.
#pragma once

#include "log.h"

namespace vel::client {

log::LogFile& clientLog();

}  // namespace vel::client
