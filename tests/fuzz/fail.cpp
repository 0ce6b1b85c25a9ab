/*
 * Turns a harness's failed check into a process abort, which libFuzzer reports as a crash.
 */
#include <cstdio>
#include <cstdlib>

#include "harness.h"

namespace vel::fuzz {

std::string currentInput;

void fail(const std::string& message) {
    std::string line = "fuzz harness: " + message;
    if (!currentInput.empty()) line += " (input " + currentInput + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
    // abort() need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

}  // namespace vel::fuzz
