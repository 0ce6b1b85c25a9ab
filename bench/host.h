// The benchmark's host: a JVM running the bench host class over velnorys,
// reached through the twelve C functions.
#pragma once

#include <string>

#include "bench.h"
#include "process.h"

namespace vel::bench {

struct Host {
    Child child;
    std::string output;  // the file of its standard output and error
};

// Starts the host JVM listening on `port`, with -Xcheck:jni when `checkJni`;
// its standard output and error go to `output`.
Host startHost(const Paths& paths, int port, bool checkJni, const char* output);

// Connects the client library to the host; false when it has not answered
// within 30 s.
bool awaitHost(const Host& host, int port);

void stopHost(Host& host);

// How many lines of `file` contain `what`.
long linesWith(const std::string& file, const char* what);

}  // namespace vel::bench
