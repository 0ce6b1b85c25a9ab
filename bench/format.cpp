/*
 * Formats through a 256-byte stack buffer, where vsnprintf cuts longer text and still terminates
 * it.
 */
#include <cstdarg>
#include <cstdio>

#include "bench.h"

namespace vel::bench {

std::string format(const char* fmt, ...) {
    char b[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(b, sizeof b, fmt, args);
    va_end(args);
    return b;
}

}  // namespace vel::bench
