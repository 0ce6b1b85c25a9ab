#include "latency.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "c_calls.h"
#include "connect.h"
#include "connect_cost.h"
#include "floor.h"
#include "host.h"
#include "java_client.h"
#include "velnoryc.h"

namespace vel::bench {
namespace {

constexpr int kHandoverCalls = 100;  // untimed, after the other client had the connection

}  // namespace

// Every row, against a host JVM with plain JNI. The rows are timed in
// blocks, each round one block of every row (the Java ones in the Java
// client), so that a machine whose speed drifts during the run weighs on
// the floor and on the full stack alike.
bool measureLatency(const Paths& paths, int port, const Options& o, std::vector<Row>& rows) {
    Host host = startHost(paths, port, false, "host.out");
    if (!awaitHost(host, port)) {
        std::fprintf(stderr, "velnory_bench: the host JVM did not answer (see host.out)\n");
        finishWatched(host.child, 1000);
        return false;
    }
    // The host's JIT compiles its methods within the first tens of
    // thousands of calls; that is not what the rows measure.
    for (long i = 0; i < o.hostWarmup; ++i) request(i);

    Floor smallFloor(kRequestBytes, kSmallReplyBytes), screenFloor(kRequestBytes, kScreenReplyBytes);
    JavaClient java;
    const bool withJava = !o.callRowsOnly;
    if (!smallFloor.ok() || !screenFloor.ok() || (withJava && !java.start(paths, port, o))) {
        std::fprintf(stderr, "velnory_bench: the floor or the Java client did not start\n");
        stopHost(host);
        return false;
    }
    struct Timed {
        const char* name;
        Row::Kind kind;
        std::function<bool()> call;
        bool screen;  // compared with the screen-sized floor
        Series series;
    } timedRows[] = {
        {"floor: raw TCP 20 B -> 1 B", Row::Floor, [&] { return smallFloor.roundTrip(); }, false, {}},
        {"floor: raw TCP 20 B -> 3844 B", Row::Floor, [&] { return screenFloor.roundTrip(); }, true, {}},
        {"C IsInput", Row::FromC, isInput, false, {}},
        {"C CheckCursor", Row::FromC, checkCursor, false, {}},
        {"C KeyInput", Row::FromC, keyInput, false, {}},
        {"C GetTeText 24x80", Row::FromC, getTeText, true, {}},
    };
    for (Timed& t : timedRows) {
        t.series.samplesNs.reserve(static_cast<std::size_t>(o.calls));
        untimed(o.warmup, t.call, t.series);
    }
    bool ok = true;
    for (int b = 0; ok && b < o.blocks; ++b) {
        for (Timed& t : timedRows) {
            // The first calls after the Java client's turn connect again.
            if (t.kind == Row::FromC) untimed(kHandoverCalls, t.call, t.series);
            timed(o.calls / o.blocks, t.call, t.series);
        }
        reset();  // the host serves one client at a time
        if (withJava) ok = java.run("go");
    }
    Series connect, connectUnchecked, lookupDiag, lookupProc, session, opened, rawSession;
    if (ok) {
        timeConnects(o.connects, connect, connectUnchecked);
        ok = timeSessions(port, o.connects, session, opened, rawSession);
        reset();
        if (withJava) ok = java.run("connect");
    }
    // A pass over /proc/net/tcp costs milliseconds: fewer calls, at the
    // table as the rows above left it and at about 40,000 lines.
    Series lookupProcLarge;
    const int procCalls = std::max(10, o.connects / 20);
    const int procLines = tcpTableLines();
    int procLinesLarge = 0;
    if (ok && withJava) ok = timeOwnerLookup("sock_diag", o.connects, lookupDiag) &&
                             timeOwnerLookup("proc", procCalls, lookupProc) && growTcpTable(40000);
    if (ok && withJava) {
        procLinesLarge = tcpTableLines();
        ok = timeOwnerLookup("proc", procCalls, lookupProcLarge);
    }

    const double smallMedian = timedRows[0].series.figures().medianUs;
    const double screenMedian = timedRows[1].series.figures().medianUs;
    for (Timed& t : timedRows)
        rows.push_back({t.name, t.kind, t.series.figures(), t.screen ? screenMedian : smallMedian, t.screen});
    rows.push_back({"C connect: IsInput after reset", Row::Connect, connect.figures(), smallMedian});
    rows.push_back({"C connect, client owner check off", Row::Connect, connectUnchecked.figures(), smallMedian});
    const double rawSessionMedian = rawSession.figures().medianUs;
    rows.push_back({"raw TCP connect + 20 B -> 1 B + close", Row::Connect, rawSession.figures(), rawSessionMedian});
    rows.push_back({"C connect + IsInput + reset (x raw)", Row::Connect, session.figures(), rawSessionMedian,
                    false, 1.3});
    rows.push_back({"C vel_open + vel_can_input + vel_close (x raw)", Row::Connect, opened.figures(),
                    rawSessionMedian, false, 1.15});
    if (withJava) {
        rows.push_back({"owner lookup alone: sock_diag", Row::Connect, lookupDiag.figures(), smallMedian});
        rows.push_back({format("owner lookup alone: /proc/net/tcp, %d lines", procLines), Row::Connect,
                        lookupProc.figures(), smallMedian});
        rows.push_back({format("owner lookup alone: /proc/net/tcp, %d lines", procLinesLarge), Row::Connect,
                        lookupProcLarge.figures(), smallMedian});
        ok = ok && java.finish(smallMedian, screenMedian, rows);
        if (!ok) {
            std::fprintf(stderr, "velnory_bench: the Java client failed (see java-client.err)\n");
            java.abandon();  // ends it, and with it the connection it may hold
        }
    }
    stopHost(host);
    return ok;
}

}  // namespace vel::bench
