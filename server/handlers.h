// The ten command handlers. Each reads the rest of its request (the code has
// been read), calls the host at most once, and writes its reply in one send.
#pragma once

#include "channel.h"
#include "host.h"
#include "wire.h"

namespace vel::server {

// The two integers passed to the host's getCursor: the request carries none,
// so the host gets 0 and 0 and must answer from its own state.
inline constexpr std::int32_t kCursorArgument1 = 0;
inline constexpr std::int32_t kCursorArgument2 = 0;

// Serves one request for `code`. False when the connection ended, failed or
// was stopped before the request was whole: then the host was not called
// and nothing was sent.
bool handleCommand(CommandCode code, Channel& channel, Host& host);

}  // namespace vel::server
