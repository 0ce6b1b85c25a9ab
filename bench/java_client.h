// The Java rows: the Java client, in a JVM of its own running VelTerm,
// driven block by block through its standard streams.
#pragma once

#include <vector>

#include "bench.h"
#include "process.h"

namespace vel::bench {

class JavaClient {
public:
    JavaClient() = default;
    ~JavaClient() { abandon(); }
    JavaClient(const JavaClient&) = delete;
    JavaClient& operator=(const JavaClient&) = delete;

    bool start(const Paths& paths, int port, const Options& o);

    // "go" or "connect": the client takes the connection, runs, and gives
    // it up again.
    bool run(const char* command);

    // Ends the client and adds its rows.
    bool finish(double smallFloor, double screenFloor, std::vector<Row>& rows);

    // Ends the client if it still runs.
    void abandon() { finishWatched(child_, 1000); }

private:
    Child child_;
};

}  // namespace vel::bench
