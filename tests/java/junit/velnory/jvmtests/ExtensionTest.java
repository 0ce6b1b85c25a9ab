package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Stream;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.api.parallel.Execution;
import org.junit.jupiter.api.parallel.ExecutionMode;
import org.junit.platform.engine.TestExecutionResult.Status;
import velnory.Expect;
import velnory.Terminal;
import velnory.junit.VelnoryExtension;
import velnory.junit.VelnoryRetryingTest;
import velnory.junit.VelnoryTest;
import velnory.testhost.LocalNet;

/**
 * velnory.junit.VelnoryExtension, by running small test classes (below)
 * through JUnit's launcher as a build tool would, against real demo hosts.
 */
class ExtensionTest {
    @TempDir
    Path dir;

    // ---- the test classes the launcher runs ----

    /** Every Terminal parameter of one test is the same terminal, back on sign-on. */
    @ExtendWith(VelnoryExtension.class)
    @TestMethodOrder(MethodOrderer.OrderAnnotation.class)
    static class Resolution {
        private final Terminal fromConstructor;
        private Terminal fromBeforeEach;

        Resolution(Terminal t) {
            fromConstructor = t;
        }

        @BeforeEach
        void before(Terminal t) {
            fromBeforeEach = t;
            assertTrue(t.hasTextIn("Sign On", 1, 1, 1, 80), "reset before the test");
        }

        @Test
        @Order(1)
        void signsOn(Terminal t) {
            assertSame(fromConstructor, t);
            assertSame(fromBeforeEach, t);
            t.type("demo", 6, 53, true);
            t.typeSecret("demo", 7, 53, true);
            t.press("[enter]");
            Expect.that(t).hasText("Main Menu");
        }

        @VelnoryTest
        @Order(2)
        void findsSignOnAgain(Terminal t) {
            assertSame(fromBeforeEach, t);
            Expect.that(t).hasText("Sign On");
        }
    }

    /** A terminal taken in @BeforeAll: the class's, reset before each test. */
    @ExtendWith(VelnoryExtension.class)
    @TestMethodOrder(MethodOrderer.OrderAnnotation.class)
    static class ClassWide {
        static Terminal held;

        @BeforeAll
        static void take(Terminal t) {
            held = t;
        }

        @Test
        @Order(1)
        void signsOn(Terminal t) {
            assertSame(held, t);
            signOn(t);
        }

        @Test
        @Order(2)
        void isBackOnSignOn(Terminal t) {
            assertSame(held, t);
            assertTrue(t.hasTextIn("Sign On", 1, 1, 1, 80));
        }
    }

    /** Two tests that each sign on. */
    @ExtendWith(VelnoryExtension.class)
    static class SignsOn {
        @Test
        void first(Terminal t) {
            signOn(t);
        }

        @Test
        void second(Terminal t) {
            signOn(t);
        }
    }

    /** A failing test, a passing one, and soft expectations. */
    @ExtendWith(VelnoryExtension.class)
    static class Failing {
        static volatile boolean wentOn;

        @Test
        void fails(Terminal t) {
            t.type("alice", 6, 53, true);
            Expect.that(t).within(java.time.Duration.ofMillis(300)).hasText("Nowhere");
        }

        @Test
        void passes(Terminal t) {
            Expect.that(t).hasText("Sign On");
        }

        @Test
        void softly(Terminal t) {
            Expect.soft(t).within(java.time.Duration.ofMillis(200)).hasText("First missing");
            Expect.soft(t).hasText("Sign On");
            Expect.soft(t).within(java.time.Duration.ofMillis(200)).hasText("Second missing");
            wentOn = true;
        }
    }

    /** A sign-on in @BeforeEach that breaks. */
    @ExtendWith(VelnoryExtension.class)
    static class FailingBeforeEach {
        @BeforeEach
        void signOn(Terminal t) {
            t.type("bob", 6, 53, true);
            t.typeSecret("hunter2", 7, 53, true);
            throw new IllegalStateException("the sign-on broke");
        }

        @Test
        void never(Terminal t) {}
    }

    /** A class-wide sign-on in @BeforeAll that breaks: JUnit runs none of the class's tests. */
    @ExtendWith(VelnoryExtension.class)
    static class FailingBeforeAll {
        @BeforeAll
        static void signOn(Terminal t) {
            t.type("carol", 6, 53, true);
            throw new IllegalStateException("the class sign-on broke");
        }

        @Test
        void neverRuns(Terminal t) {}
    }

    /** Tests at the same time, each typing its own name and finding it still there. */
    @ExtendWith(VelnoryExtension.class)
    static class Parallel {
        static final AtomicInteger running = new AtomicInteger(), most = new AtomicInteger();

        @Test
        void one(Terminal t) throws Exception {
            alone(t, "one");
        }

        @Test
        void two(Terminal t) throws Exception {
            alone(t, "two");
        }

        @Test
        void three(Terminal t) throws Exception {
            alone(t, "three");
        }

        @Test
        void four(Terminal t) throws Exception {
            alone(t, "four");
        }

        private static void alone(Terminal t, String name) throws Exception {
            most.accumulateAndGet(running.incrementAndGet(), Math::max);
            try {
                t.type(name, 6, 53, true);
                Thread.sleep(300);
                assertEquals(name, t.text(6, 53, 6, 62).trim());
            } finally {
                running.decrementAndGet();
            }
        }
    }

    /** Fails its first attempt and passes its second, each typing a word of its own. */
    static class Wobbly {
        static final AtomicInteger tries = new AtomicInteger(), setUps = new AtomicInteger();

        @BeforeEach
        void setUp() {
            setUps.incrementAndGet();
        }

        @VelnoryRetryingTest(retries = 2)
        void wobbly(Terminal t) {
            final int n = tries.incrementAndGet();
            t.type(n == 1 ? "alpha" : "omega", 6, 53, true);
            assertTrue(n > 1, "the first attempt fails");
        }
    }

    /** Fails every attempt, with an error. */
    static class NeverPasses {
        static final AtomicInteger tries = new AtomicInteger();

        @VelnoryRetryingTest(retries = 2)
        void never(Terminal t) {
            t.type("try" + tries.incrementAndGet(), 6, 53, true);
            throw new IllegalStateException("the host is never ready");
        }
    }

    /** Asks for attempts at the same time, which cannot be. */
    static class ConcurrentAttempts {
        @VelnoryRetryingTest(retries = 1)
        @Execution(ExecutionMode.CONCURRENT)
        void concurrent(Terminal t) {}
    }

    static void signOn(Terminal t) {
        t.type("demo", 6, 53, true);
        t.typeSecret("demo", 7, 53, true);
        t.press("[enter]");
        Expect.that(t).hasText("Signed on as demo.");
    }

    // ---- the tests ----

    @Test
    void terminalsAreResolvedAndResetForEachTest() {
        final Launched l = Launched.run(config(), Resolution.class);
        assertEquals(Map.of(), l.notPassed());
        assertEquals(List.of("signsOn", "findsSignOnAgain", "Resolution"), List.copyOf(l.outcomes.keySet()));
        assertEquals(Map.of(), Launched.run(config(), ClassWide.class).notPassed());
    }

    @Test
    void eachHostModeServesTheTestsAndStopsWhatItStarted() throws Exception {
        final Path ports = dir.resolve("ports");
        final Path script = dir.resolve("my-host");
        Files.writeString(script, "#!/bin/sh\necho \"$1\" >> '" + ports + "'\nexec " + demoHostCommand() + " --port \"$1\"\n");
        script.toFile().setExecutable(true);
        try (DemoHost running = new DemoHost(dir.resolve("running").toString(), 0, "--trace")) {
            final Map<String, Map<String, String>> modes = new LinkedHashMap<>();
            modes.put("the demo host", config());
            modes.put("a running host", config("velnory.host", LocalNet.address().getHostAddress() + ":" + running.port));
            modes.put("a host command", config("velnory.hostCommand", script + " {port}"));
            for (Map.Entry<String, Map<String, String>> mode : modes.entrySet()) {
                final Launched l = Launched.run(mode.getValue(), SignsOn.class);
                assertEquals(Map.of(), l.notPassed(), mode.getKey());
                assertEquals(List.of(), childrenBut(running), mode.getKey() + ": every host started is stopped");
            }
            assertEquals(2, running.output().lines().filter(s -> s.startsWith("call resetTerm")).count(),
                         "the running host served both tests");
            final List<String> started = Files.readAllLines(ports);
            assertEquals(1, started.size(), "one host for tests run one after the other");
            assertFalse(LocalNet.isListening(Integer.parseInt(started.get(0))));
        }
    }

    @Test
    void failuresLeaveTheScreenTheSnapshotsAndTheTraceOnce() throws Exception {
        final Path artifacts = dir.resolve("artifacts"), data = dir.resolve("data");
        Files.createDirectories(artifacts.resolve("stale"));
        Files.writeString(artifacts.resolve(".velnory-artifacts"), "");  // the last run's
        Failing.wentOn = false;

        final Launched l = Launched.run(config("velnory.artifacts", artifacts.toString(), "velnory.reportData",
                                               data.toString()), Failing.class, FailingBeforeEach.class,
                                               FailingBeforeAll.class);

        assertEquals(Status.SUCCESSFUL, l.of("passes").status());
        final Map<String, String> typed = Map.of("fails", "alice", "softly", "Sign On", "never", "bob");
        final Map<String, String> classOf = Map.of("fails", "Failing", "softly", "Failing", "never", "FailingBeforeEach");
        for (Map.Entry<String, String> test : typed.entrySet()) {
            final String name = test.getKey();
            final Launched.Outcome o = l.of(name);
            assertEquals(Status.FAILED, o.status(), name);
            assertEquals(1, o.entries().size(), name + ": one screen record");
            assertTrue(o.entries().get(0).getKeyValuePairs().get("velnory screen (terminal)").contains(test.getValue()), name);
            final Path folder = artifacts.resolve(folderOf("velnory.jvmtests.ExtensionTest$" + classOf.get(name) + "#"
                                                           + name.replace("()", "")));
            for (String file : List.of("terminal.txt", "terminal.html", "terminal.trace.jsonl", "terminal.trace.html")) {
                assertTrue(Files.size(folder.resolve(file)) > 0, folder.resolve(file).toString());
            }
            assertTrue(Files.readString(folder.resolve("terminal.txt")).contains(test.getValue()), name);
        }
        assertTrue(l.of("fails").message().contains("\"Nowhere\""), l.of("fails").message());
        final String soft = l.of("softly").message();
        assertTrue(soft.startsWith("2 soft expectations failed") && soft.contains("First missing")
                   && soft.contains("Second missing"), soft);
        assertTrue(Failing.wentOn, "a soft failure lets the test go on");
        assertTrue(l.of("never").message().contains("the sign-on broke"));
        assertFalse(Files.exists(artifacts.resolve(folderOf("velnory.jvmtests.ExtensionTest$Failing#passes"))),
                    "a passing test leaves nothing");
        final String trace = Files.readString(
            artifacts.resolve(folderOf("velnory.jvmtests.ExtensionTest$FailingBeforeEach#never")).resolve("terminal.trace.jsonl"));
        assertTrue(trace.contains("bob") && !trace.contains("hunter2"), "a secret text is traced by its length only");
        assertFalse(Files.exists(artifacts.resolve("stale")), "the last run's artifacts are gone");

        // One report data file, with every test once and paths that exist.
        try (Stream<Path> files = Files.list(data)) {
            final List<Path> all = files.toList();
            assertEquals(1, all.size(), all.toString());
            final String check = String.join("\n",
                "import json, os, sys",
                "d = json.load(open(sys.argv[1], encoding='utf-8'))",
                "assert d['format'] == 'velnory-report-data' and d['version'] == 1 and d['worker'] == 'main', d",
                "got = {t['id'].split('#')[1]: t for t in d['tests'] if '#' in t['id']}",
                "classes = {t['id']: t for t in d['tests'] if '#' not in t['id']}",
                "assert list(classes) == ['velnory.jvmtests.ExtensionTest$FailingBeforeAll'], classes",
                "c = classes['velnory.jvmtests.ExtensionTest$FailingBeforeAll']",
                "assert c['outcome'] == 'error' and 'the class sign-on broke' in c['message'], c",
                "assert 'carol' in c['terminals'][0]['screen'] and sorted(c['terminals'][0]['artifacts']) == ['html', 'text'], c",
                "assert {k: t['outcome'] for k, t in got.items()} == {'fails': 'failed', 'passes': 'passed',"
                    + " 'softly': 'failed', 'never': 'error'}, got",
                "assert got['passes']['message'] is None and got['passes']['terminals'][0]['artifacts'] == {}",
                "assert 'Sign On' in got['passes']['terminals'][0]['screen']",
                "assert 'Nowhere' in got['fails']['message'] and '\\n' not in got['fails']['message']",
                "for t in d['tests']:",
                "    assert isinstance(t['duration'], float) and (t['duration'] > 0 or t in classes.values()), t",
                "    for a in t['terminals'][0]['artifacts'].values():",
                "        assert os.path.isfile(os.path.join(sys.argv[2], a)), a",
                "assert sorted(got['fails']['terminals'][0]['artifacts']) == ['html', 'text', 'trace', 'trace_html']");
            assertEquals("", python(check, all.get(0).toString(), artifacts.toString()), Files.readString(all.get(0)));
            // The format the pytest plugin writes too: both are held to the one schema.
            validate(all.get(0));
        }
        // The report the Python side makes of it links each artifact where it is.
        final Path report = dir.resolve("report").resolve("report.html");
        python("import sys; from velnory.report import main; sys.exit(main(sys.argv[1:]))",
               "merge", data.toString(), "--output", report.toString());
        final String page = Files.readString(report);
        assertTrue(page.contains("velnory.jvmtests.ExtensionTest$Failing#fails"), page);
        assertTrue(page.contains("velnory.jvmtests.ExtensionTest$FailingBeforeAll"), "a failed @BeforeAll is in the report");
        assertTrue(page.contains("../artifacts/" + folderOf("velnory.jvmtests.ExtensionTest$Failing#fails") + "/terminal.trace.html"), page);
    }

    @Test
    void aFolderOfOtherFilesIsNeverEmptied() throws Exception {
        final Path mine = dir.resolve("mine");
        Files.createDirectories(mine);
        Files.writeString(mine.resolve("notes.txt"), "keep me");
        final Launched l = Launched.run(config("velnory.artifacts", mine.toString()), Failing.class);
        assertEquals(Status.FAILED, l.of("fails").status());
        assertEquals("keep me", Files.readString(mine.resolve("notes.txt")));
        assertTrue(Files.exists(mine.resolve(folderOf("velnory.jvmtests.ExtensionTest$Failing#fails")).resolve("terminal.txt")));
    }

    @Test
    void parallelTestsEachHaveAHostOfTheirOwn() {
        Parallel.most.set(0);
        final Launched l = Launched.run(config("junit.jupiter.execution.parallel.enabled", "true",
                                               "junit.jupiter.execution.parallel.mode.default", "concurrent",
                                               "junit.jupiter.execution.parallel.config.strategy", "fixed",
                                               "junit.jupiter.execution.parallel.config.fixed.parallelism", "4"),
                                        Parallel.class);
        assertEquals(Map.of(), l.notPassed());
        assertTrue(Parallel.most.get() > 1, "at most " + Parallel.most.get() + " at a time");
        assertEquals(List.of(), childrenBut(null));
    }

    // Hosts that do not start: what they printed is in the failure, and
    // nothing they started is left in the process table.
    @Test
    void aHostThatDoesNotStartSaysWhatItPrintedAndLeavesNothing() throws Exception {
        final Path pids = dir.resolve("pids");
        final Map<String, String> hosts = new LinkedHashMap<>();
        // Its reason on standard error, and a status.
        hosts.put("no licence for port", "echo \"no licence for port $1\" >&2; exit 4");
        // A launcher that ends early, its child (the real host) left behind it.
        hosts.put("launched", "sleep 300 & echo $! >>'" + pids + "'; echo launched >&2; exit 0");
        // Accepts and closes: the readiness check breaks, never a no-connection.
        hosts.put("accepting", "echo $$ >>'" + pids + "'; echo accepting >&2; exec python3 -c '"
            + "import socket, sys\ns = socket.create_server((\"\", int(sys.argv[1])))\n"
            + "while True: s.accept()[0].close()' \"$1\"");
        for (Map.Entry<String, String> host : hosts.entrySet()) {
            final Path script = dir.resolve("host.sh");
            Files.writeString(script, "#!/bin/sh\n" + host.getValue() + "\n");
            script.toFile().setExecutable(true);
            final Launched l = Launched.run(config("velnory.hostCommand", script + " {port}"), SignsOn.class);
            final String message = l.of("first").message();
            assertEquals(Status.FAILED, l.of("first").status(), host.getKey());
            assertTrue(message.contains("did not start") && message.contains("it printed:\n" + host.getKey()), message);
        }
        final long end = System.nanoTime() + Duration.ofSeconds(20).toNanos();
        List<Long> left;
        do {
            left = Files.readAllLines(pids).stream().map(Long::parseLong)
                .filter(pid -> ProcessHandle.of(pid).map(ProcessHandle::isAlive).orElse(false)).toList();
        } while (!left.isEmpty() && System.nanoTime() < end && pause());
        // A fault found must not leave them running past the test.
        left.forEach(pid -> ProcessHandle.of(pid).ifPresent(ProcessHandle::destroyForcibly));
        assertEquals(List.of(), left, "what the hosts started is gone");
        assertEquals(List.of(), childrenBut(null));
    }

    private static boolean pause() {
        try {
            Thread.sleep(50);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        return true;
    }

    // Another client holds the host: each test fails once its reply time-out
    // has passed, the failure's snapshots not tried on the busy host again.
    @Test
    void aBusyHostFailsATestOnceWithinTheReplyTimeout() throws Exception {
        try (DemoHost running = new DemoHost(dir.resolve("busy").toString(), 0, "--trace");
             Terminal holder = Terminal.open(LocalNet.address().getHostAddress(), running.port)) {
            holder.canInput();  // connected: the host serves this one client
            final long began = System.nanoTime();
            final Launched l = Launched.run(config("velnory.host", LocalNet.address().getHostAddress() + ":" + running.port,
                                                   "velnory.replyTimeout", "1000"), SignsOn.class);
            final Duration took = Duration.ofNanos(System.nanoTime() - began);
            assertEquals(Status.FAILED, l.of("first").status());
            assertTrue(l.of("first").message().contains("within 1000 ms"), l.of("first").message());
            final String shown = l.of("first").entries().get(0).getKeyValuePairs().get("velnory screen (terminal)");
            assertTrue(shown.contains("no snapshot: the host did not answer within the reply time-out"), shown);
            assertTrue(took.compareTo(Duration.ofSeconds(30)) < 0, "two tests took " + took);
        }
    }

    @Test
    void aBadSettingFailsTheTestsThatNeedAHostSayingWhy() {
        final Map<String, String> bad = Map.of(
            "velnory.host", "no port here",
            "velnory.hostCommand", "my-host --port",
            "velnory.trace", "sometimes",
            "velnory.replyTimeout", "0",
            "velnory.failOnFlaky", "sometimes");
        bad.forEach((key, value) -> {
            final Launched l = Launched.run(config(key, value), SignsOn.class);
            assertEquals(Status.FAILED, l.of("first").status(), key);
            assertTrue(l.of("first").message().contains(key), l.of("first").message());
        });
    }

    // Runs Python's `code` with the build's velnory package; what it printed, and fails unless it exits 0.
    // The folder the pytest plugin names for the test `id`: both front ends
    // name it alike, cleaned and, where cleaning changed the id, hashed.
    private static String folderOf(String id) throws IOException, InterruptedException {
        return pythonOf(System.getProperty("velnory.pythonExe", "python3"),
                        "import sys\nfrom velnory.pytest_plugin import folder_name\nprint(folder_name(sys.argv[1]))", id).strip();
    }

    private static String python(String code, String... args) throws IOException, InterruptedException {
        return pythonOf("python3", code, args);
    }

    private static String pythonOf(String interpreter, String code, String... args)
            throws IOException, InterruptedException {
        final List<String> cmd = new ArrayList<>(List.of(interpreter, "-c", code));
        cmd.addAll(List.of(args));
        final ProcessBuilder b = new ProcessBuilder(cmd).redirectErrorStream(true);
        b.environment().put("PYTHONPATH", System.getProperty("velnory.python"));
        final Process p = b.start();
        final String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(p.waitFor(30, TimeUnit.SECONDS));
        assertEquals(0, p.exitValue(), out);
        return out;
    }

    // A retried test: each attempt a test of its own to JUnit (the failed
    // ones aborted), one record in the report data with every attempt and
    // each attempt's trace; velnory.failOnFlaky fails a flaky one. Under
    // parallel execution too: the next attempt waits for the last.
    @Test
    void aRetriedTestIsOneRecordWithItsAttemptsAndEachAttemptsTrace() throws Exception {
        final Map<String, List<String>> runs = new LinkedHashMap<>();
        runs.put("by default", List.of());
        runs.put("failOnFlaky", List.of("velnory.failOnFlaky", "true"));
        runs.put("parallel", List.of("junit.jupiter.execution.parallel.enabled", "true",
                                     "junit.jupiter.execution.parallel.mode.default", "concurrent"));
        for (Map.Entry<String, List<String>> run : runs.entrySet()) {
            final String where = run.getKey();
            final boolean failOnFlaky = run.getValue().contains("velnory.failOnFlaky");
            final Path artifacts = dir.resolve("artifacts " + where), data = dir.resolve("data " + where);
            Wobbly.tries.set(0);
            Wobbly.setUps.set(0);
            NeverPasses.tries.set(0);
            final Map<String, String> settings = config("velnory.artifacts", artifacts.toString(), "velnory.reportData",
                                                        data.toString());
            for (int i = 0; i < run.getValue().size(); i += 2) settings.put(run.getValue().get(i), run.getValue().get(i + 1));
            final PrintStream out = System.out;
            final ByteArrayOutputStream printed = new ByteArrayOutputStream();
            final Launched l;
            System.setOut(new PrintStream(printed, true, StandardCharsets.UTF_8));
            try {
                l = Launched.run(settings, Wobbly.class, NeverPasses.class);
            } finally {
                System.setOut(out);
            }
            assertTrue(printed.toString(StandardCharsets.UTF_8).contains("velnory: 1 flaky test(s), passed only on a retry"
                + (failOnFlaky ? " (they fail: velnory.failOnFlaky)" : "") + ": velnory.jvmtests.ExtensionTest$Wobbly#wobbly\n"),
                printed.toString(StandardCharsets.UTF_8));
            assertEquals(Status.ABORTED, l.of("wobbly attempt 1").status(), where);
            assertTrue(l.of("wobbly attempt 1").message().contains("the first attempt fails"), l.of("wobbly attempt 1").message());
            assertEquals(failOnFlaky ? Status.FAILED : Status.SUCCESSFUL, l.of("wobbly attempt 2").status(), where);
            if (failOnFlaky) assertTrue(l.of("wobbly attempt 2").message().contains("velnory.failOnFlaky"), where);
            assertFalse(l.outcomes.containsKey("wobbly attempt 3"), "no attempt after a pass");
            assertEquals(2, Wobbly.setUps.get(), "each attempt has its @BeforeEach");
            for (String attempt : List.of("never attempt 1", "never attempt 2")) {
                assertEquals(Status.ABORTED, l.of(attempt).status(), attempt);
            }
            assertEquals(Status.FAILED, l.of("never attempt 3").status(), where);
            assertTrue(l.of("never attempt 3").message().contains("the host is never ready"), l.of("never attempt 3").message());
            final Path file = onlyFile(data);
            final String check = String.join("\n",
                "import json, os, stat, sys",
                "d = json.load(open(sys.argv[1], encoding='utf-8'))",
                "got = {t['id'].split('#')[1]: t for t in d['tests']}",
                "assert sorted(got) == ['never', 'wobbly'], got",
                "w, n = got['wobbly'], got['never']",
                "assert (w['outcome'], w['flaky']) == ('passed', True) and w['message'] is None, w",
                "assert [(a['outcome'], 'the first attempt fails' in a['message']) for a in w['attempts']]"
                    + " == [('failed', True)], w",
                "assert (n['outcome'], n['flaky']) == ('error', False) and 'never ready' in n['message'], n",
                "assert [a['outcome'] for a in n['attempts']] == ['error', 'error'], n",
                "assert all(a['id'] == t['id'] and a['duration'] > 0 for t in d['tests'] for a in t['attempts'])",
                "def text(t, kind): return open(os.path.join(sys.argv[2], t['terminals'][0]['artifacts'][kind]), encoding='utf-8').read()",
                "assert len(w['terminals']) == 1 and len(n['terminals']) == 1, d",
                "assert 'alpha' in text(w, 'trace of attempt 1') and 'omega' not in text(w, 'trace of attempt 1')",
                "assert 'omega' in text(w, 'trace') and 'alpha' not in text(w, 'trace')",
                "assert 'alpha' in text(w, 'trace page of attempt 1') and 'omega' in text(w, 'trace_html')",
                "for k, kind in enumerate(['trace of attempt 1', 'trace of attempt 2', 'trace']):",
                "    assert 'try%d' % (k + 1) in text(n, kind), kind",
                "for t in d['tests']:",
                "    paths = list(t['terminals'][0]['artifacts'].values())",
                "    assert len(set(paths)) == len(paths), paths",
                "    for a in paths:",
                "        assert stat.S_IMODE(os.stat(os.path.join(sys.argv[2], a)).st_mode) & 0o077 == 0, a");
            assertEquals("", python(check, file.toString(), artifacts.toString()), Files.readString(file));
            validate(file);
            final Path report = dir.resolve("report " + where + ".html");
            python("import sys; from velnory.report import main; sys.exit(main(sys.argv[1:]))",
                   "merge", data.toString(), "--output", report.toString());
            assertTrue(Files.readString(report).contains("flaky: <b>1</b>"), where);
        }
        final Launched.Outcome concurrent = Launched.run(config(), ConcurrentAttempts.class).of("concurrent");
        assertEquals(Status.FAILED, concurrent.status());
        assertTrue(concurrent.message().contains("@Execution(CONCURRENT)"), concurrent.message());
    }

    // The pytest plugin's record of a test that passed on a rerun has the
    // same fields, attempts and artifact kinds as the extension's.
    @Test
    void aRetriedTestsRecordHasThePytestPluginsShape() throws Exception {
        Wobbly.tries.set(0);
        final Path javaData = dir.resolve("java-data");
        Launched.run(config("velnory.reportData", javaData.toString()), Wobbly.class);
        final Path project = Files.createDirectories(dir.resolve("pytest"));
        Files.writeString(project.resolve("test_wobbly.py"), String.join("\n",
            "import pathlib",
            "def test_wobbly(terminal):",
            "    tries = pathlib.Path('tries')",
            "    tries.write_text(tries.read_text() + 'x' if tries.exists() else 'x')",
            "    terminal.type('alpha' if len(tries.read_text()) == 1 else 'omega', 6, 53, True)",
            "    assert len(tries.read_text()) > 1, 'the first attempt fails'", ""));
        try (DemoHost host = new DemoHost(dir.resolve("host").toString(), 0)) {
            final ProcessBuilder b = new ProcessBuilder(System.getProperty("velnory.pythonExe", "python3"), "-m", "pytest",
                "-p", "velnory.pytest_plugin", "-p", "no:cacheprovider", "--reruns=1", "-q",
                "--velnory-host=" + LocalNet.address().getHostAddress() + ":" + host.port, "--velnory-report-data=data",
                "test_wobbly.py").directory(project.toFile()).redirectErrorStream(true);
            b.environment().put("PYTHONPATH", System.getProperty("velnory.python"));
            final Process p = b.start();
            final String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertTrue(p.waitFor(120, TimeUnit.SECONDS), out);
            assertEquals(0, p.exitValue(), out);
        }
        final String shape = String.join("\n",
            "import json, sys",
            "def shape(f):",
            "    [t] = json.load(open(f, encoding='utf-8'))['tests']",
            "    return (t['outcome'], t['flaky'], sorted(t), [(a['outcome'], sorted(a)) for a in t['attempts']],",
            "            [(sorted(r), sorted(r['artifacts'])) for r in t['terminals']])",
            "java, python = shape(sys.argv[1]), shape(sys.argv[2])",
            "assert java == python, (java, python)",
            "print(java)");
        final String both = python(shape, onlyFile(javaData).toString(), onlyFile(project.resolve("data")).toString());
        assertTrue(both.contains("'trace of attempt 1'") && both.contains("'passed', True"), both);
    }

    private static Path onlyFile(Path dir) throws IOException {
        try (Stream<Path> files = Files.list(dir)) {
            final List<Path> all = files.toList();
            assertEquals(1, all.size(), all.toString());
            return all.get(0);
        }
    }

    // Holds `data` to the report data's schema, as the pytest plugin's is held.
    private static void validate(Path data) throws IOException, InterruptedException {
        pythonOf(System.getProperty("velnory.pythonExe", "python3"), String.join("\n",
            "import json, sys, jsonschema",
            "jsonschema.validate(json.load(open(sys.argv[1], encoding='utf-8')),"
                + " json.load(open(sys.argv[2], encoding='utf-8')), cls=jsonschema.Draft202012Validator)"),
            data.toString(), System.getProperty("velnory.reportSchema"));
    }

    /** A test that holds its terminal until its JVM is killed. */
    @ExtendWith(VelnoryExtension.class)
    static class HoldsItsHost {
        @Test
        void holds(Terminal t) throws Exception {
            Expect.that(t).hasText("Sign On");
            Files.writeString(Path.of(System.getProperty("velnory.holding")), "holding");
            Thread.sleep(120_000);
        }
    }

    /** The JVM that {@link #aKilledJvmLeavesNoHostAndNoKeeper} kills: runs {@link HoldsItsHost} with KEY=VALUE settings. */
    public static void main(String[] args) {
        final Map<String, String> c = new LinkedHashMap<>();
        for (String a : args) c.put(a.substring(0, a.indexOf('=')), a.substring(a.indexOf('=') + 1));
        Launched.run(c, HoldsItsHost.class);
    }

    // SIGKILL runs nothing more in the JVM: the keeper alone stops the host
    // (in a session of its own, with a child of its own), and then ends.
    @Test
    void aKilledJvmLeavesNoHostAndNoKeeper() throws Exception {
        Assumptions.assumeTrue(Files.isDirectory(Path.of("/proc")) && Files.isExecutable(Path.of("/usr/bin/setsid")));
        final Path pid = dir.resolve("host.pid"), holding = dir.resolve("holding");
        final Path script = dir.resolve("host.sh");
        Files.writeString(script, "#!/bin/sh\necho $$ > '" + pid + "'\nsleep 300 &\nexec " + demoHostCommand()
                          + " --port \"$1\"\n");
        script.toFile().setExecutable(true);
        final List<String> command = new ArrayList<>(List.of(
            Path.of(System.getProperty("java.home"), "bin", "java").toString(),
            "-Djava.library.path=" + System.getProperty("java.library.path"), "-Dvelnory.holding=" + holding,
            "-cp", classPath(), ExtensionTest.class.getName()));
        config("velnory.hostCommand", script + " {port}").forEach((k, v) -> command.add(k + "=" + v));
        final Process jvm = new ProcessBuilder(command).redirectErrorStream(true)
            .redirectOutput(dir.resolve("jvm.out").toFile()).start();
        final List<ProcessHandle> started = new ArrayList<>();
        long group = 0;
        try {
            final long end = System.nanoTime() + Duration.ofSeconds(60).toNanos();
            while (!Files.exists(holding) && jvm.isAlive() && System.nanoTime() < end) Thread.sleep(20);
            assertTrue(Files.exists(holding), "the test holds its host: " + Files.readString(dir.resolve("jvm.out")));
            group = Long.parseLong(Files.readString(pid).trim());
            jvm.descendants().forEach(started::add);
            assertFalse(inGroup(group).isEmpty(), "the host runs");
            assertTrue(started.stream().anyMatch(h -> h.info().arguments().map(a -> List.of(a).contains("velnory-keeper"))
                                                        .orElse(false)), "a keeper runs: " + started);
            jvm.destroyForcibly();  // SIGKILL
            assertTrue(jvm.waitFor(30, TimeUnit.SECONDS));
            List<Long> left = running(group, started);
            for (long until = System.nanoTime() + Duration.ofSeconds(30).toNanos();
                 !left.isEmpty() && System.nanoTime() < until; left = running(group, started)) {
                Thread.sleep(50);
            }
            assertEquals(List.of(), left, "the host, its child or the keeper outlived the killed JVM");
        } finally {
            jvm.destroyForcibly();
            started.forEach(ProcessHandle::destroyForcibly);
            if (group > 0) inGroup(group).forEach(p -> ProcessHandle.of(p).ifPresent(ProcessHandle::destroyForcibly));
        }
    }

    // The console's class path (JUnit itself) and where the tested classes were loaded from.
    private static String classPath() throws Exception {
        final List<String> path = new ArrayList<>(List.of(System.getProperty("java.class.path")));
        for (Class<?> c : List.of(ExtensionTest.class, VelnoryExtension.class, Terminal.class, LocalNet.class)) {
            path.add(Path.of(c.getProtectionDomain().getCodeSource().getLocation().toURI()).toString());
        }
        return String.join(java.io.File.pathSeparator, path);
    }

    // The processes still running (not zombies) of group `group` and among `started`, by the process table.
    private static List<Long> running(long group, List<ProcessHandle> started) throws IOException {
        final List<Long> left = new ArrayList<>(inGroup(group));
        for (ProcessHandle h : started) {
            if (h.isAlive() && !left.contains(h.pid()) && !zombie(h.pid())) left.add(h.pid());
        }
        return left;
    }

    private static List<Long> inGroup(long group) throws IOException {
        final List<Long> in = new ArrayList<>();
        try (Stream<Path> procs = Files.list(Path.of("/proc"))) {
            for (Path p : procs.filter(f -> f.getFileName().toString().matches("\\d+")).toList()) {
                final String[] f = stat(p);
                if (f != null && !f[0].equals("Z") && Long.parseLong(f[2]) == group) in.add(Long.parseLong(p.getFileName().toString()));
            }
        }
        return in;
    }

    private static boolean zombie(long pid) {
        final String[] f = stat(Path.of("/proc", Long.toString(pid)));
        return f == null || f[0].equals("Z");
    }

    // A process's /proc stat after the command's ")": state, parent, group, ...; null once it has gone.
    private static String[] stat(Path proc) {
        try {
            final String stat = Files.readString(proc.resolve("stat"));
            return stat.substring(stat.lastIndexOf(')') + 2).split(" ");
        } catch (IOException e) {
            return null;
        }
    }

    // Settings for a run: the artifacts go into this test's folder unless named.
    private Map<String, String> config(String... pairs) {
        final Map<String, String> c = new LinkedHashMap<>();
        c.put("velnory.artifacts", dir.resolve("velnory-artifacts").toString());
        c.put("velnory.demoHostArgs", "--delay 50");
        for (int i = 0; i < pairs.length; i += 2) c.put(pairs[i], pairs[i + 1]);
        return c;
    }

    private static String demoHostCommand() {
        return Path.of(System.getProperty("java.home"), "bin", "java") + " -Djava.library.path="
            + System.getProperty("velnory.lib") + " -cp " + System.getProperty("velnory.demohost") + " velnory.demo.Main";
    }

    // The processes this JVM started that are still running, but `kept`'s.
    private static List<ProcessHandle> childrenBut(DemoHost kept) throws RuntimeException {
        final List<ProcessHandle> alive = new ArrayList<>();
        ProcessHandle.current().children().filter(ProcessHandle::isAlive).forEach(alive::add);
        if (kept != null) alive.removeIf(p -> p.pid() == kept.pid());
        return alive;
    }
}
