/*
 * Turns the benchmark's measurements into printed tables and a pass or fail verdict. A call row's
 * times are judged as multiples of that row's own floor median, so rows with different floors can
 * be compared. The worst ratio of a kind is gathered first; then target() prints one line per goal
 * and hands back the outcome, which callers fold together with &=. That operator evaluates its
 * right side even after a miss, so one failed target does not hide the ones after it. Failed calls
 * are looked at last and spoil the verdict even when the targets are met.
 */
#include "report.h"

#include <cstdio>
#include <string>

namespace vel::bench {
namespace {

constexpr long kMiBInKiB = 1024;

// Returns `met` unchanged, so a caller can print a target and accumulate its outcome in one
// expression.
bool target(const char* what, const std::string& figure, bool met) {
    std::printf("  %-46s %-44s %s\n", what, figure.c_str(), met ? "met" : "NOT MET");
    return met;
}

void printRows(const std::vector<Row>& rows) {
    std::printf("  %-48s %9s %9s %10s %8s\n", "row", "median", "p99", "calls/s", "median");
    std::printf("  %-48s %9s %9s %10s %8s\n", "", "us", "us", "", "x floor");
    for (const Row& r : rows) {
        const Figures& f = r.figures;
        std::printf("  %-48s %9.1f %9.1f %10.0f %8.3f\n", r.name.c_str(), f.medianUs, f.p99Us,
                    f.callsPerSecond, f.medianUs / r.floorMedianUs);
    }
}

// The worst row of each kind against each target.
struct Worst {
    // Starting from 0 with a strict comparison, the first of two equal ratios keeps its name. When
    // no row is taken, the ratio stays 0 and the name empty, which passes an upper limit.
    double ratio = 0;
    std::string row;
    void take(double r, const std::string& name) {
        if (r > ratio) ratio = r, row = name;
    }
};

// The targets of the C rows and of the rows with a goal of their own.
bool callTargets(const std::vector<Row>& rows) {
    // Screen rows are kept apart because their limit is looser: one at 1.15 x meets its own 1.2
    // but would fail the 1.1 of the one-byte replies.
    Worst fromC, fromCScreen;
    for (const Row& r : rows)
        if (r.kind == Row::FromC) (r.screen ? fromCScreen : fromC).take(r.figures.medianUs / r.floorMedianUs, r.name);
    bool all = true;
    all &= target("C median <= 1.1 x floor, 1-byte replies",
                  format("worst %.3f x: %s", fromC.ratio, fromC.row.c_str()), fromC.ratio <= 1.1);
    all &= target("C median <= 1.2 x floor, the screen",
                  format("%.3f x: %s", fromCScreen.ratio, fromCScreen.row.c_str()), fromCScreen.ratio <= 1.2);
    // The name is cut at its first " (" to fit the column; without one, find gives npos and substr
    // keeps it whole. With a goal of 1.5 and a floor median of 20 us, medians up to 30 us pass.
    for (const Row& r : rows)
        if (r.goal > 0)
            all &= target(format("%s <= %g x", r.name.substr(0, r.name.find(" (")).c_str(), r.goal).c_str(),
                          format("%.3f x (median %.1f us)", r.figures.medianUs / r.floorMedianUs, r.figures.medianUs),
                          r.figures.medianUs <= r.goal * r.floorMedianUs);
    return all;
}

// Prints the rows whose calls failed; true when any did or `failed` already.
bool anyFailures(const std::vector<Row>& rows, bool failed = false) {
    // `failed` carries trouble that no row records; the heading below may then stand with no row
    // under it.
    bool failures = failed;
    for (const Row& r : rows) failures = failures || r.figures.failures > 0;
    if (failures) {
        std::printf("\n  some calls did not give the host's fixed answer: the figures are not valid\n");
        for (const Row& r : rows)
            if (r.figures.failures > 0) std::printf("    %s: %ld\n", r.name.c_str(), r.figures.failures);
    }
    return failures;
}

}  // namespace

bool reportCallRows(const std::vector<Row>& rows) {
    printRows(rows);
    std::printf("\n  targets\n");
    const bool all = callTargets(rows);
    // anyFailures comes first in the && so that a missed target cannot short-circuit it and drop
    // its printed list.
    return !anyFailures(rows) && all;
}

bool report(const std::vector<Row>& rows, const Memory& m, const Waits& w) {
    printRows(rows);

    // The first row's floor is the yardstick for the out-of-step check below, so the order of
    // `rows` matters. Without rows it is 0, and that ratio prints as 0.
    const double smallFloorUs = rows.empty() ? 0 : rows.front().floorMedianUs;
    std::printf("\n  %-48s %9s %9s\n", "waits (vel_wait_text)", "median", "p99");
    std::printf("  %-48s %9.1f %9.1f\n", "change -> return, change 0-10 ms in, looks, us", w.soon.medianUs,
                w.soon.p99Us);
    std::printf("  %-48s %9.1f %9.1f\n", "change -> return, 30 ms-1.5 s in, looks, us", w.later.medianUs,
                w.later.p99Us);
    std::printf("  %-48s %9.1f %9.1f\n", "change -> return, 30 ms-1.5 s in, host waits, us", w.onHost.medianUs,
                w.onHost.p99Us);
    // The loop tells the two waits apart by address to pick the label, so it must run over
    // pointers to the members and not over copies.
    for (const WaitCost* c : {&w.looking, &w.hostWaiting})
        std::printf("  %-48s %9.3f %%  host %.1f ms CPU, %ld requests\n",
                    c == &w.looking ? "a 5 s wait, looks: client CPU" : "a 5 s wait, host waits: client CPU",
                    c->clientPercent, c->hostUs / 1e3, c->requests);
    std::printf("  %-48s %9.1f us  (%.2f x a screen read's %.1f us)\n", "client CPU per look", w.lookUs,
                w.screenReadUs > 0 ? w.lookUs / w.screenReadUs : 0, w.screenReadUs);
    std::printf("  %-48s %9.1f us  (%.2f x)\n", "  a screen read every 20 ms, for comparison", w.spacedReadUs,
                w.spacedReadUs > 0 ? w.lookUs / w.spacedReadUs : 0);
    std::printf("  %-44s %9.2f %9.2f  (%.3f x the floor's median)\n", "out-of-step check alone (FIONREAD), us",
                w.strayCheck.medianUs, w.strayCheck.p99Us,
                smallFloorUs > 0 ? w.strayCheck.medianUs / smallFloorUs : 0);

    std::printf("\n  %-44s %10s %10s %10s\n", format("memory over %ld requests", m.requests).c_str(),
                "before", "after", "growth");
    // These differences mean something only when both readings succeeded, since an unreadable one
    // is -1; the memory targets check for that themselves.
    const long hostGrowth = m.hostAfter - m.hostBefore;
    const long clientGrowth = m.clientAfter - m.clientBefore;
    const long refGrowth = m.refWarningsAfter - m.refWarningsBefore;
    std::printf("  %-44s %10ld %10ld %+10ld\n", "host JVM VmRSS, KiB", m.hostBefore, m.hostAfter, hostGrowth);
    std::printf("  %-44s %10ld %10ld %+10ld\n", "client (this program) VmRSS, KiB", m.clientBefore,
                m.clientAfter, clientGrowth);
    std::printf("  %-44s %10ld %10ld %+10ld\n", "host -Xcheck:jni \"JNI local refs\" warnings",
                m.refWarningsBefore, m.refWarningsAfter, refGrowth);
    std::printf("  %-44s %10s %10ld\n", "host -Xcheck:jni warnings of any kind", "", m.jniWarnings);

    // The tail sets p99 against the floor's median, not its p99, and leaves out the SameJvm rows.
    Worst fromJava, tail, sameJvm;
    for (const Row& r : rows) {
        if (r.kind == Row::FromJava) fromJava.take(r.figures.medianUs / r.floorMedianUs, r.name);
        if (r.kind == Row::SameJvm) sameJvm.take(r.figures.medianUs / r.floorMedianUs, r.name);
        if (r.kind == Row::FromC || r.kind == Row::FromJava)
            tail.take(r.figures.p99Us / r.floorMedianUs, r.name);
    }
    std::printf("\n  targets\n");
    bool all = callTargets(rows);
    all &= target("Java median <= 1.3 x floor median",
                  format("worst %.3f x: %s", fromJava.ratio, fromJava.row.c_str()), fromJava.ratio <= 1.3);
    all &= target("Java Terminal.text <= 1.1 x C, same JVM",
                  format("%.3f x: %s", sameJvm.ratio, sameJvm.row.c_str()), sameJvm.ratio <= 1.1);
    all &= target("p99 <= 5 x floor median",
                  format("worst %.3f x: %s", tail.ratio, tail.row.c_str()), tail.ratio <= 5);
    // Growth alone is not enough: 50000 before and -1 after gives -50001, which is below the limit
    // though nothing was measured. The comparison is strict, so 1023 KiB passes and 1024 does not.
    all &= target("host memory growth < 1 MiB", format("%+ld KiB", hostGrowth),
                  m.hostBefore > 0 && m.hostAfter > 0 && hostGrowth < kMiBInKiB);
    all &= target("client memory growth < 1 MiB", format("%+ld KiB", clientGrowth),
                  m.clientBefore > 0 && m.clientAfter > 0 && clientGrowth < kMiBInKiB);
    // Both counts must be 0, not just equal: two unset counts of -1 also show no growth, and a
    // warning already there before the phase counts as a miss.
    all &= target("no local reference growth",
                  format("%ld local-ref warnings, %+ld over the phase", m.refWarningsAfter, refGrowth),
                  m.refWarningsBefore == 0 && m.refWarningsAfter == 0);
    // The wait figures are in microseconds, so the limit of 2000 is the 2 ms of the label; only
    // the printed figure is divided.
    all &= target("wait: change 0-10 ms in, median <= 2 ms", format("%.3f ms", w.soon.medianUs / 1e3),
                  w.soon.medianUs <= 2000);
    all &= target("wait: change 30 ms-1.5 s in, median <= 2 ms",
                  format("%.3f ms (host waits)", w.onHost.medianUs / 1e3), w.onHost.medianUs <= 2000);
    all &= target("wait: change 30 ms-1.5 s in, p99 <= 5 ms",
                  format("%.3f ms (host waits)", w.onHost.p99Us / 1e3), w.onHost.p99Us <= 5000);
    all &= target("wait: client CPU <= 1 % of a core, looks", format("%.3f %%", w.looking.clientPercent),
                  w.looking.clientPercent <= 1);
    all &= target("wait: client CPU <= 1 % of a core, host waits", format("%.3f %%", w.hostWaiting.clientPercent),
                  w.hostWaiting.clientPercent <= 1);
    // The host's side of a 5 s host wait: three checks, each a sleep.
    all &= target("wait: host CPU <= 5 ms over a 5 s host wait", format("%.3f ms", w.hostWaiting.hostUs / 1e3),
                  w.hostWaiting.hostUs <= 5000);
    // A look after a pause meets cold caches, as a screen read after the same pause does.
    all &= target("wait: CPU per look <= 1.5 x a paced read",
                  format("%.3f x", w.spacedReadUs > 0 ? w.lookUs / w.spacedReadUs : 0),
                  w.lookUs <= 1.5 * w.spacedReadUs);
    // A host that stopped answering or a wait phase that was not ok fails the report even when
    // each row's calls succeeded.
    return !anyFailures(rows, !m.answering || !w.ok) && all;
}

}  // namespace vel::bench
