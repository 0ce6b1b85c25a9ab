/*
 * Compares Java's Terminal.text with vel_get_text, both measured in one client JVM against a host
 * started for them. The host is warmed up through the C calls and released, then the client runs
 * to its end and its samples become two rows.
 */
#include "java_terminal.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "c_calls.h"
#include "host.h"
#include "process.h"
#include "velnoryc.h"

namespace vel::bench {

bool measureJavaTerminal(const Paths& paths, int port, const Options& o, std::vector<Row>& rows) {
    Host host = startHost(paths, port, false, "terminal-host.out");
    if (!awaitHost(host, port)) {
        std::fprintf(stderr, "velnory_bench: the host JVM did not answer (see terminal-host.out)\n");
        finishWatched(host.child, 1000);
        return false;
    }
    for (long i = 0; i < o.hostWarmup; ++i) request(i);
    reset();  // the host serves one client at a time: the Java client's turn
    const std::vector<std::string> argv = {
        paths.java, "-Djava.library.path=" + paths.lib, "-cp", paths.clientJars, "velnory.bench.TerminalBench",
        std::to_string(port), std::to_string(o.warmup), std::to_string(o.calls / o.blocks), std::to_string(o.blocks)};
    Child client = spawnWatched(argv, nullptr, "terminal-client.err");
    std::string text;
    const bool read = client.pid >= 0 && readToEnd(client.output, text, 10 * 60 * 1000);
    // Both processes are ended before the client's result is judged, so a failed client leaves no
    // host running.
    const bool ended = finishWatched(client, 15000) == 0;
    stopHost(host);
    if (!read || !ended) {
        std::fprintf(stderr, "velnory_bench: the Java Terminal client failed (see terminal-client.err)\n");
        return false;
    }
    Figures java, c;
    if (!readSamples(text, [&](const std::string& name, const Figures& f) { (name == "vel_get_text" ? c : java) = f; }))
        return false;
    // Both rows need samples, since the C median is the base of each.
    if (c.calls == 0 || java.calls == 0) return false;
    // The C row is its own floor: with medians of 40 and 50 us the rows stand at 1 and 1.25 times.
    rows.push_back({"C vel_get_text 24x80, Java client's JVM", Row::SameJvm, c, c.medianUs, true});
    rows.push_back({"Java Terminal.text 24x80, same JVM", Row::SameJvm, java, c.medianUs, true});
    return true;
}

}  // namespace vel::bench
