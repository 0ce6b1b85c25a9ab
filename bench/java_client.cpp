/*
 * Drives the Java client's process by lines: start passes the sizes as arguments, run sends one
 * command and waits for its answer, and finish ends the client and turns the samples it prints
 * into rows. They are called in that order, with finish last.
 */
#include "java_client.h"

#include <cstdint>
#include <string>

namespace vel::bench {

bool JavaClient::start(const Paths& paths, int port, const Options& o) {
    const std::vector<std::string> argv = {
        paths.java, "-Djava.library.path=" + paths.lib, "-cp", paths.clientJars,
        "velnory.bench.VelTermBench", std::to_string(port), std::to_string(o.warmup),
        std::to_string(o.calls / o.blocks), std::to_string(o.blocks), std::to_string(o.connects)};
    child_ = spawnWatched(argv, nullptr, "java-client.err");
    return child_.pid >= 0;
}

bool JavaClient::run(const char* command) {
    std::string line;
    // Only the line done, received within ten minutes, counts as success.
    return writeLine(child_.input, command) && readLine(child_.output, line, 10 * 60 * 1000) &&
           line == "done";
}

bool JavaClient::finish(double smallFloor, double screenFloor, std::vector<Row>& rows) {
    std::string text;
    const bool read = writeLine(child_.input, "end") && readToEnd(child_.output, text, 60 * 1000);
    // finishWatched comes first so that the client is ended even when reading failed.
    if (finishWatched(child_, 15000) != 0 || !read) return false;
    return readSamples(text, [&](const std::string& name, const Figures& f) {
        if (name == "connect")
            rows.push_back({"Java connect: isInputEnabled after reset", Row::Connect, f, smallFloor});
        else if (name == "getText")
            rows.push_back({"Java VelTerm.getText 24x80", Row::FromJava, f, screenFloor, true});
        else
            rows.push_back({"Java VelTerm." + name, Row::FromJava, f, smallFloor});
    });
}

}  // namespace vel::bench
