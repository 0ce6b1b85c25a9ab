package velnory.junit;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Optional;
import java.util.stream.Stream;
import org.junit.jupiter.api.extension.AfterEachCallback;
import org.junit.jupiter.api.extension.AfterTestExecutionCallback;
import org.junit.jupiter.api.extension.BeforeEachCallback;
import org.junit.jupiter.api.extension.ExtensionContext;
import org.junit.jupiter.api.extension.ExtensionContext.Namespace;
import org.junit.jupiter.api.extension.ExtensionContext.Store.CloseableResource;
import org.junit.jupiter.api.extension.LifecycleMethodExecutionExceptionHandler;
import org.junit.jupiter.api.extension.ParameterContext;
import org.junit.jupiter.api.extension.ParameterResolutionException;
import org.junit.jupiter.api.extension.ParameterResolver;
import org.junit.jupiter.api.extension.TestExecutionExceptionHandler;
import org.junit.jupiter.api.extension.TestWatcher;
import org.opentest4j.TestAbortedException;
import velnory.PrivateFiles;
import velnory.Expect;
import velnory.Format;
import velnory.NoReplyException;
import velnory.Terminal;
import velnory.TerminalException;

/**
 * JUnit Jupiter tests on a terminal host: {@code @ExtendWith(VelnoryExtension.class)}
 * on a test class (or {@link VelnoryTest} on a method) gives every
 * {@link Terminal} parameter of its test methods, constructors and lifecycle
 * methods a terminal on a host of the test's own.
 *
 * <pre>
 * &#64;ExtendWith(VelnoryExtension.class)
 * class SignOnTest {
 *     &#64;Test
 *     void signsOn(Terminal t) {
 *         t.type("demo", 6, 53, true);
 *         t.typeSecret("demo", 7, 53, true);
 *         t.press("[enter]");
 *         Expect.that(t).hasText("Main Menu");
 *     }
 * }
 * </pre>
 *
 * <p><b>Hosts.</b> By default the demo host ({@code velnory-demo-host.jar}
 * beside {@code velnoryc.jar}), started when a test first needs one, on a
 * free port, and stopped at the end of the run: one while tests run one
 * after another, one for each test running at the same time under JUnit's
 * parallel execution. {@code velnory.host=ADDRESS:PORT} uses a running host
 * instead (tests take turns at it: a host serves one client at a time);
 * {@code velnory.hostCommand="COMMAND ... {port}"} starts your own host
 * program the same way as the demo host ({@code {port}} becomes the free
 * port; the words are passed as they are, no shell sees them), ready once it
 * answers a request. Each is a JUnit configuration parameter: a system
 * property ({@code -D}) or a line of {@code junit-platform.properties}.
 *
 * <p><b>Each test</b> gets its terminal back on a known state: the demo
 * host's time-out set to its default and {@code reset()} called; the
 * terminal's {@link Terminal#defaultTimeout} is {@code velnory.timeout}
 * milliseconds (default 5000), and each reply of the host is bounded by
 * {@code velnory.replyTimeout} milliseconds (default the library's). All {@code Terminal} parameters of one test
 * are the same terminal, closed after the test. A terminal first asked for
 * by a class-level method ({@code @BeforeAll}, or a constructor under
 * {@code PER_CLASS}) serves every test of the class, reset before each.
 *
 * <p><b>On a failure</b> in a test or its lifecycle methods (or soft
 * expectations failed, see {@link Expect#soft}) the extension writes under
 * the artifacts folder ({@code velnory.artifacts}, default
 * {@code velnory-artifacts}, emptied at the start of the run when it is one
 * the extension made) a folder named from the test, with
 * {@code terminal.txt} (the text snapshot, also published as the test's
 * report entry), {@code terminal.html}, {@code terminal.trace.jsonl} and
 * {@code terminal.trace.html}, and prints their paths.
 * {@code velnory.trace=off|on|retain-on-failure} (default retain-on-failure)
 * says which tests keep their trace.
 *
 * <p><b>Report data:</b> with {@code velnory.reportData=DIR} the run writes
 * one JSON file into DIR with every test's outcome, duration, message, last
 * screen and artifacts, the format {@code python3 -m velnory.report merge}
 * reads together with the pytest plugin's.
 */
public final class VelnoryExtension implements ParameterResolver, BeforeEachCallback, AfterTestExecutionCallback,
                                               AfterEachCallback, TestExecutionExceptionHandler,
                                               LifecycleMethodExecutionExceptionHandler, TestWatcher {
    private static final Namespace NS = Namespace.create(VelnoryExtension.class);
    private static final String NAME = "terminal";
    private static final int DEMO_HOST_TIMEOUT_MS = 2000;  // the demo host's own default for setTimeOut

    /** The extension, as JUnit makes it. */
    public VelnoryExtension() {}

    // ---- what JUnit calls ----

    @Override
    public boolean supportsParameter(ParameterContext parameter, ExtensionContext context) {
        return parameter.getParameter().getType() == Terminal.class;
    }

    @Override
    public Object resolveParameter(ParameterContext parameter, ExtensionContext context) {
        try {
            return lease(context).terminal;
        } catch (IOException e) {
            throw new ParameterResolutionException("velnory: no host for the terminal: " + e.getMessage(), e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new ParameterResolutionException("velnory: interrupted while starting a host", e);
        }
    }

    @Override
    public void beforeEach(ExtensionContext context) {
        final Run run = run(context);
        final Test test = test(context);
        test.record().started = System.nanoTime();
        final Lease shared = context.getStore(NS).get(Lease.class, Lease.class);  // a class's, if any
        if (shared != null) {
            shared.resetTerminal();
            startTrace(run, test, shared.terminal);
        }
    }

    @Override
    public void afterTestExecution(ExtensionContext context) {
        final Lease lease = context.getStore(NS).get(Lease.class, Lease.class);
        if (lease == null) return;
        final AssertionError soft = Expect.combined(Expect.softFailures(lease.terminal));
        if (soft == null) return;
        capture(context);
        throw soft;
    }

    @Override
    public void afterEach(ExtensionContext context) {
        final Run run = run(context);
        final Test test = test(context);
        final Lease lease = context.getStore(NS).get(Lease.class, Lease.class);
        if (lease == null) return;
        final boolean failed = context.getExecutionException().filter(e -> !(e instanceof TestAbortedException))
            .isPresent();
        String screen = null;
        try {
            if (!lease.noReply) screen = lease.terminal.snapshot(Format.PLAIN);
        } catch (TerminalException e) {
            // a host that has gone shows no last screen
        }
        finishTrace(run, test, lease.terminal, failed);
        test.record().terminals.add(new ReportData.TerminalRecord(NAME, screen, Map.copyOf(test.artifacts)));
        removeIfEmpty(test.folder);
    }

    @Override
    public void handleTestExecutionException(ExtensionContext context, Throwable throwable) throws Throwable {
        final Lease lease = context.getStore(NS).get(Lease.class, Lease.class);
        for (Throwable t = throwable; t != null && lease != null; t = t.getCause()) {
            if (t instanceof NoReplyException) lease.noReply = true;
        }
        if (!(throwable instanceof TestAbortedException)) capture(context);
        throw throwable;
    }

    @Override
    public void handleBeforeAllMethodExecutionException(ExtensionContext context, Throwable throwable) throws Throwable {
        try {
            handleTestExecutionException(context, throwable);
        } finally {
            classFailed(context, throwable);
        }
    }

    @Override
    public void handleBeforeEachMethodExecutionException(ExtensionContext context, Throwable throwable) throws Throwable {
        handleTestExecutionException(context, throwable);
    }

    @Override
    public void handleAfterEachMethodExecutionException(ExtensionContext context, Throwable throwable) throws Throwable {
        handleTestExecutionException(context, throwable);
    }

    @Override
    public void handleAfterAllMethodExecutionException(ExtensionContext context, Throwable throwable) throws Throwable {
        try {
            handleTestExecutionException(context, throwable);
        } finally {
            classFailed(context, throwable);
        }
    }

    @Override
    public void testSuccessful(ExtensionContext context) {
        finished(context, "passed", null);
    }

    @Override
    public void testFailed(ExtensionContext context, Throwable cause) {
        finished(context, cause instanceof AssertionError ? "failed" : "error", cause);
    }

    @Override
    public void testAborted(ExtensionContext context, Throwable cause) {
        finished(context, "skipped", cause);
    }

    @Override
    public void testDisabled(ExtensionContext context, Optional<String> reason) {
        final ReportData.TestRecord r = run(context).report.test(context.getUniqueId(), id(context));
        r.outcome = "skipped";
        r.message = reason.orElse(null);
    }

    // ---- the parts ----

    /** The settings and hosts of one run (one JVM's tests), closed when the run ends. */
    private static final class Run implements CloseableResource {
        final Hosts hosts;
        final boolean demo;
        final Path artifacts;
        final String trace;
        final Path reportData;
        final Duration timeout;
        final Duration replyTimeout;  // null: the library's
        final Path screenModels;  // null: none
        final ReportData report = new ReportData();

        Run(ExtensionContext c) {
            hosts = new Hosts(key -> c.getConfigurationParameter(key).filter(v -> !v.isBlank()).orElse(null));
            demo = c.getConfigurationParameter("velnory.host").isEmpty()
                && c.getConfigurationParameter("velnory.hostCommand").isEmpty();
            artifacts = Path.of(c.getConfigurationParameter("velnory.artifacts").orElse("velnory-artifacts"));
            trace = c.getConfigurationParameter("velnory.trace").orElse("retain-on-failure");
            if (!trace.matches("off|on|retain-on-failure")) {
                throw new IllegalArgumentException("velnory.trace: off, on or retain-on-failure, not \"" + trace + "\"");
            }
            reportData = c.getConfigurationParameter("velnory.reportData").map(Path::of).orElse(null);
            timeout = Duration.ofMillis(c.getConfigurationParameter("velnory.timeout", Long::parseLong).orElse(5000L));
            replyTimeout = c.getConfigurationParameter("velnory.replyTimeout", Long::parseLong).map(Duration::ofMillis)
                .orElse(null);
            if (replyTimeout != null && replyTimeout.toMillis() <= 0) {
                throw new IllegalArgumentException("velnory.replyTimeout: milliseconds, more than 0, not "
                    + replyTimeout.toMillis());
            }
            // velnory.screens names the golden screens' folder already: the models' setting is its own.
            final Path models = c.getConfigurationParameter("velnory.screenModels").map(Path::of)
                .orElse(Path.of("src/test/resources/screens"));
            screenModels = c.getConfigurationParameter("velnory.screenModels").isPresent() || Files.isDirectory(models)
                ? models : null;
            Artifacts.prepare(artifacts);
        }

        @Override
        public void close() throws IOException {
            hosts.stopAll();
            if (reportData != null) System.out.println("velnory: report data in " + report.write(reportData, artifacts));
        }
    }

    /** A host taken for one test (or one class) and the terminal on it. */
    private static final class Lease implements CloseableResource {
        final Run run;
        final Host host;
        final Terminal terminal;

        Lease(Run run, Host host) {
            this.run = run;
            this.host = host;
            terminal = Terminal.open(host.address, host.port).withDefaultTimeout(run.timeout);
            if (run.replyTimeout != null) terminal.withTimeouts(Duration.ZERO, run.replyTimeout);
            try {
                if (run.screenModels != null) terminal.loadScreens(run.screenModels);
            } catch (RuntimeException e) {
                terminal.close();
                throw e;
            }
        }

        // A host that did not answer is busy (another client holds it):
        // asking it again for the snapshots would wait the whole time-out once more.
        volatile boolean noReply;

        // The host outlives the test: undo what an earlier test left.
        void resetTerminal() {
            try {
                if (run.demo) terminal.setHostTimeout(DEMO_HOST_TIMEOUT_MS);
                terminal.reset();
            } catch (NoReplyException e) {
                noReply = true;
                throw e;
            }
        }

        @Override
        public void close() {
            terminal.close();
            run.hosts.give(host);
        }
    }

    /** One test's (or class's) folder and what was written into it, relative to the artifacts folder. */
    private record Test(String key, String id, Path folder, Path relative, Map<String, String> artifacts,
                        ReportData.TestRecord record, boolean[] captured) {}

    private static Run run(ExtensionContext c) {
        return c.getRoot().getStore(NS).getOrComputeIfAbsent(Run.class, k -> new Run(c), Run.class);
    }

    private static Test test(ExtensionContext c) {
        final Run run = run(c);
        // Only this context's own: a class's record is not its tests'.
        return c.getStore(NS).getOrComputeIfAbsent(c.getUniqueId(), k -> {
            final String id = id(c);
            final Path relative = Path.of(Artifacts.folderName(id));
            return new Test(k, id, run.artifacts.resolve(relative), relative, new LinkedHashMap<>(),
                            run.report.test(k, id), new boolean[1]);
        }, Test.class);
    }

    private static Lease lease(ExtensionContext c) throws IOException, InterruptedException {
        final Lease held = c.getStore(NS).get(Lease.class, Lease.class);
        if (held != null) return held;
        final Run run = run(c);
        final Host host = run.hosts.take();
        final Lease lease;
        try {
            lease = new Lease(run, host);
        } catch (RuntimeException | Error e) {
            run.hosts.give(host);
            throw e;
        }
        c.getStore(NS).put(Lease.class, lease);
        lease.resetTerminal();
        if (c.getTestMethod().isPresent()) startTrace(run, test(c), lease.terminal);
        return lease;
    }

    private static void startTrace(Run run, Test test, Terminal t) {
        if (run.trace.equals("off")) return;
        try {
            Files.createDirectories(test.folder);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        t.withTrace(test.folder.resolve(NAME + ".trace.jsonl"));
    }

    private static void finishTrace(Run run, Test test, Terminal t, boolean failed) {
        if (run.trace.equals("off")) return;
        final Path trace = test.folder.resolve(NAME + ".trace.jsonl");
        try {
            t.withTrace(null);
        } catch (TerminalException e) {
            // the trace ends with the terminal
        }
        try {
            if (!failed && run.trace.equals("retain-on-failure")) {
                Files.deleteIfExists(trace);
                return;
            }
            if (!Files.exists(trace)) return;
            test.artifacts.put("trace", test.relative.resolve(trace.getFileName()).toString());
            if (failed) {
                final Path html = test.folder.resolve(NAME + ".trace.html");
                Terminal.traceToHtml(trace, html);
                test.artifacts.put("trace_html", test.relative.resolve(html.getFileName()).toString());
                System.out.println("velnory: " + test.id + ": trace " + html);
            }
        } catch (IOException | TerminalException e) {
            System.out.println("velnory: " + test.id + ": no trace page: " + e.getMessage());
        }
    }

    // The snapshots of the test's terminal, once per test, at its first failure.
    private static void capture(ExtensionContext c) {
        final Lease lease = c.getStore(NS).get(Lease.class, Lease.class);
        if (lease == null) return;
        final Test test = test(c);
        if (test.captured[0]) return;
        test.captured[0] = true;
        final StringBuilder paths = new StringBuilder();
        String text;
        try {
            if (lease.noReply) throw new NoReplyException("the host did not answer within the reply time-out");
            Files.createDirectories(test.folder);
            text = lease.terminal.snapshot(Format.TEXT);
            for (Format f : new Format[] {Format.TEXT, Format.HTML}) {
                final String kind = f == Format.TEXT ? "text" : "html";
                final Path file = test.folder.resolve(NAME + (f == Format.TEXT ? ".txt" : ".html"));
                PrivateFiles.write(file, f == Format.TEXT ? text : lease.terminal.snapshot(f));
                test.artifacts.put(kind, test.relative.resolve(file.getFileName()).toString());
                paths.append(paths.length() == 0 ? "" : ", ").append(file);
            }
        } catch (IOException | TerminalException e) {
            text = "no snapshot: " + e.getMessage();
        }
        c.publishReportEntry("velnory screen (" + NAME + ")", text);
        if (paths.length() > 0) System.out.println("velnory: " + test.id + ": snapshots " + paths);
    }

    private static void finished(ExtensionContext c, String outcome, Throwable cause) {
        final ReportData.TestRecord r = run(c).report.test(c.getUniqueId(), id(c));
        r.outcome = outcome;
        if (r.started != 0) r.duration = (System.nanoTime() - r.started) / 1e9;
        if (cause != null) {
            final String m = String.valueOf(cause.getMessage());
            r.message = cause.getClass().getSimpleName() + ": " + m.lines().findFirst().orElse("");
        }
    }

    // JUnit reports none of a class's tests once its @BeforeAll fails, so the class
    // is the record, an error as a failing setup is; so too for a failing @AfterAll.
    private static void classFailed(ExtensionContext c, Throwable cause) {
        final Test test = test(c);
        finished(c, cause instanceof TestAbortedException ? "skipped" : "error", cause);
        final Lease lease = c.getStore(NS).get(Lease.class, Lease.class);
        if (lease == null || !test.record().terminals.isEmpty()) return;
        String screen = null;
        try {
            if (!lease.noReply) screen = lease.terminal.snapshot(Format.PLAIN);
        } catch (TerminalException e) {
            // a host that has gone shows no last screen
        }
        test.record().terminals.add(new ReportData.TerminalRecord(NAME, screen, Map.copyOf(test.artifacts)));
    }

    // CLASS#METHOD, with the invocation's name for a repeated or parameterized test.
    private static String id(ExtensionContext c) {
        final String cls = c.getTestClass().map(Class::getName).orElse(c.getDisplayName());
        final Optional<Method> m = c.getTestMethod();
        if (m.isEmpty()) return cls;
        String id = cls + "#" + m.get().getName();
        if (c.getUniqueId().contains("-invocation:")) id += " " + c.getDisplayName();
        return id;
    }

    private static void removeIfEmpty(Path folder) {
        try (Stream<Path> in = Files.list(folder)) {
            if (in.findAny().isEmpty()) Files.delete(folder);
        } catch (IOException e) {
            // not there, or not empty
        }
    }
}
