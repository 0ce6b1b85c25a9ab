// The fuzz harnesses: each takes one input, runs it through a library, and
// aborts with a message on stderr when the library crashes, hangs, breaks a
// promise or disagrees with a decoding of the same bytes made in the
// harness. libFuzzer calls them from LLVMFuzzerTestOneInput (entry.cpp);
// fuzz_replay_test runs every committed input through them in a normal
// build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vel::fuzz {

// One byte stream as a client would send it, fed to the server's connection
// loop through a socket pair.
int serverInput(const std::uint8_t* data, std::size_t size);

// A few client calls and one byte stream that a fake server sends back as
// their replies.
int clientInput(const std::uint8_t* data, std::size_t size);

// Bytes as a trace file, through the trace viewer and the live view; and as
// UTF-16 units, through a JSON string and back.
int traceInput(const std::uint8_t* data, std::size_t size);

// Writes the message and the name of the input being run, then aborts.
[[noreturn]] void fail(const std::string& message);

// The input's name for failure messages (the replay test sets it).
extern std::string currentInput;

}  // namespace vel::fuzz
