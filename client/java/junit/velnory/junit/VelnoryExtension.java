package velnory.junit;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.LinkedHashMap;
import java.util.List;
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
import org.junit.jupiter.api.extension.TestTemplateInvocationContext;
import org.junit.jupiter.api.extension.TestTemplateInvocationContextProvider;
import org.junit.jupiter.api.extension.TestWatcher;
import org.junit.jupiter.api.parallel.Execution;
import org.junit.jupiter.api.parallel.ExecutionMode;
import org.junit.platform.commons.support.AnnotationSupport;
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
 *
 * <p><b>Retries:</b> a {@link VelnoryRetryingTest} runs again after a
 * failure; each attempt keeps its own trace, and the report data records
 * the test once, with its earlier attempts and whether it was flaky.
 * {@code velnory.failOnFlaky=true} fails a test that passed only on a retry.
 */
public final class VelnoryExtension implements ParameterResolver, BeforeEachCallback, AfterTestExecutionCallback,
                                               AfterEachCallback, TestExecutionExceptionHandler,
                                               LifecycleMethodExecutionExceptionHandler, TestWatcher,
                                               TestTemplateInvocationContextProvider {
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
        test.captured()[0] = false;  // each attempt's failure has its snapshots
        final Lease shared = context.getStore(NS).get(Lease.class, Lease.class);  // a class's, if any
        if (shared != null) {
            try {
                shared.resetTerminal();
            } catch (RuntimeException e) {
                throw retried(context, e) instanceof Retried r ? r : e;
            }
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
        if (retried(context, soft) instanceof Retried r) throw r;
        throw soft;
    }

    @Override
    public void afterEach(ExtensionContext context) {
        final Run run = run(context);
        final Test test = test(context);
        final boolean failed = context.getExecutionException()
            .filter(e -> !(e instanceof TestAbortedException) || e instanceof Retried).isPresent();
        final Attempts attempts = test.attempts();
        final boolean again = attempts != null && failed && attempts.current < attempts.most;
        if (attempts != null) {
            attempts.lastFailed = failed;
            attempts.anyFailed |= failed;
        }
        final Lease lease = context.getStore(NS).get(Lease.class, Lease.class);
        if (lease != null) {
            String screen = null;
            try {
                if (!lease.noReply) screen = lease.terminal.snapshot(Format.PLAIN);
            } catch (TerminalException e) {
                // a host that has gone shows no last screen
            }
            // A test that failed an attempt keeps every attempt's trace.
            finishTrace(run, test, lease.terminal, failed || attempts != null && attempts.anyFailed,
                        again ? attempts.current : 0);
            if (!again) test.record().terminals.add(new ReportData.TerminalRecord(NAME, screen, Map.copyOf(test.artifacts)));
            removeIfEmpty(test.folder);
        }
        if (run.failOnFlaky && attempts != null && !failed && attempts.anyFailed) {
            throw new Flaky("velnory: " + test.id() + " passed only on attempt " + attempts.current + " of "
                            + attempts.most + ", and velnory.failOnFlaky is set");
        }
    }

    @Override
    public void handleTestExecutionException(ExtensionContext context, Throwable throwable) throws Throwable {
        final Lease lease = context.getStore(NS).get(Lease.class, Lease.class);
        for (Throwable t = throwable; t != null && lease != null; t = t.getCause()) {
            if (t instanceof NoReplyException) lease.noReply = true;
        }
        if (!(throwable instanceof TestAbortedException)) capture(context);
        throw retried(context, throwable);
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
        final ReportData.TestRecord r = record(context);
        r.outcome = "skipped";
        r.message = reason.orElse(null);
    }

    @Override
    public boolean supportsTestTemplate(ExtensionContext context) {
        return context.getTestMethod().filter(m -> AnnotationSupport.isAnnotated(m, VelnoryRetryingTest.class)).isPresent();
    }

    @Override
    public Stream<TestTemplateInvocationContext> provideTestTemplateInvocationContexts(ExtensionContext context) {
        final int retries = AnnotationSupport.findAnnotation(context.getRequiredTestMethod(), VelnoryRetryingTest.class)
            .orElseThrow().retries();
        if (retries < 0) throw new IllegalArgumentException("velnory: retries = " + retries + ": 0 or more");
        // Concurrent attempts would ask for the next before the last had failed, and a failure would pass as aborted.
        if (AnnotationSupport.findAnnotation(context.getRequiredTestMethod(), Execution.class)
                .filter(e -> e.value() == ExecutionMode.CONCURRENT).isPresent()) {
            throw new IllegalArgumentException("velnory: a @VelnoryRetryingTest runs its attempts one after the other;"
                                               + " it cannot be @Execution(CONCURRENT)");
        }
        final Attempts attempts = new Attempts(retries + 1);
        context.getStore(NS).put(Attempts.class, attempts);
        // Read as each attempt ends (they run in one thread): the next only after a failure.
        return Stream.iterate(1, n -> n == 1 || n <= attempts.most && attempts.lastFailed, n -> n + 1).map(n -> {
            attempts.current = n;
            attempts.lastFailed = false;
            return new TestTemplateInvocationContext() {
                @Override
                public String getDisplayName(int index) {
                    return "attempt " + n;
                }
            };
        });
    }

    // ---- the parts ----

    /** The attempts of a retrying test, as they run. */
    private static final class Attempts {
        final int most;
        volatile int current;
        volatile boolean lastFailed;
        volatile boolean anyFailed;

        Attempts(int most) {
            this.most = most;
        }
    }

    /** A failed attempt that another follows: to JUnit, aborted; to the report data, an attempt. */
    private static final class Retried extends TestAbortedException {
        private static final long serialVersionUID = 1L;

        Retried(int attempt, int most, Throwable cause) {
            super("attempt " + attempt + " of " + most + " failed, retried: " + cause, cause);
        }
    }

    /** A test that passed only on a retry, under velnory.failOnFlaky. */
    private static final class Flaky extends AssertionError {
        private static final long serialVersionUID = 1L;

        Flaky(String message) {
            super(message);
        }
    }

    // `failure`, or when it ends an attempt that is not the last, a Retried of it.
    private static Throwable retried(ExtensionContext c, Throwable failure) {
        final Attempts a = attempts(c);
        if (a == null || failure instanceof TestAbortedException || a.current >= a.most) return failure;
        return new Retried(a.current, a.most, failure);
    }

    // The attempts when `c` is one attempt of a retrying test, else null.
    private static Attempts attempts(ExtensionContext c) {
        return c.getParent().map(p -> p.getStore(NS).get(Attempts.class, Attempts.class)).orElse(null);
    }

    // The context whose record and folder `c`'s are: a retrying test's, for each of its attempts.
    private static ExtensionContext owner(ExtensionContext c) {
        return attempts(c) != null ? c.getParent().orElseThrow() : c;
    }

    private static ReportData.TestRecord record(ExtensionContext c) {
        final ExtensionContext o = owner(c);
        return run(c).report.test(o.getUniqueId(), id(o));
    }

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
        final boolean failOnFlaky;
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
            final String flaky = c.getConfigurationParameter("velnory.failOnFlaky").orElse("false").trim();
            if (!flaky.matches("true|false")) {
                throw new IllegalArgumentException("velnory.failOnFlaky: true or false, not \"" + flaky + "\"");
            }
            failOnFlaky = flaky.equals("true");
            Artifacts.prepare(artifacts);
        }

        @Override
        public void close() throws IOException {
            hosts.stopAll();
            final List<String> flaky = report.flaky();
            if (!flaky.isEmpty()) {
                System.out.println("velnory: " + flaky.size() + " flaky test(s), passed only on a retry"
                                   + (failOnFlaky ? " (they fail: velnory.failOnFlaky)" : "") + ": " + String.join(", ", flaky));
            }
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
                        ReportData.TestRecord record, boolean[] captured, Attempts attempts) {
        /** The trace of the attempt that runs: the first one's "terminal.trace.jsonl", then "terminal.attemptN.trace.jsonl". */
        Path trace() {
            final int n = attempts == null ? 1 : attempts.current;
            return folder.resolve(n <= 1 ? NAME + ".trace.jsonl" : NAME + ".attempt" + n + ".trace.jsonl");
        }
    }

    private static Run run(ExtensionContext c) {
        return c.getRoot().getStore(NS).getOrComputeIfAbsent(Run.class, k -> new Run(c), Run.class);
    }

    private static Test test(ExtensionContext c) {
        final Run run = run(c);
        final ExtensionContext o = owner(c);
        // Only this context's own: a class's record is not its tests'.
        return o.getStore(NS).getOrComputeIfAbsent(o.getUniqueId(), k -> {
            final String id = id(o);
            final Path relative = Path.of(Artifacts.folderName(id));
            return new Test(k, id, run.artifacts.resolve(relative), relative, new LinkedHashMap<>(),
                            run.report.test(k, id), new boolean[1], attempts(c));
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
        t.withTrace(test.trace());
    }

    // The trace of the attempt that ends, kept as "trace" (the last attempt's;
    // `attempt` 0) or "trace of attempt N" when another attempt follows.
    private static void finishTrace(Run run, Test test, Terminal t, boolean failed, int attempt) {
        if (run.trace.equals("off")) return;
        final Path trace = test.trace();
        final String kind = attempt == 0 ? "trace" : "trace of attempt " + attempt;
        final String pageKind = attempt == 0 ? "trace_html" : "trace page of attempt " + attempt;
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
            test.artifacts.put(kind, test.relative.resolve(trace.getFileName()).toString());
            if (failed) {
                final Path html = trace.resolveSibling(trace.getFileName().toString().replaceFirst("\\.jsonl$", ".html"));
                Terminal.traceToHtml(trace, html);
                test.artifacts.put(pageKind, test.relative.resolve(html.getFileName()).toString());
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
        final ReportData.TestRecord r = record(c);
        final double duration = r.started == 0 ? 0 : (System.nanoTime() - r.started) / 1e9;
        if (cause instanceof Retried) {
            final ReportData.TestRecord attempt = new ReportData.TestRecord(r.id);
            attempt.outcome = cause.getCause() instanceof AssertionError ? "failed" : "error";
            attempt.duration = duration;
            attempt.message = message(cause.getCause());
            r.attempts.add(attempt);
            return;
        }
        if (cause instanceof Flaky) {
            outcome = "passed";  // as it did; only the run fails
            cause = null;
        }
        r.outcome = outcome;
        r.duration = duration;
        if (cause != null) r.message = message(cause);
        if (!r.attempts.isEmpty()) r.flaky = outcome.equals("passed");
    }

    // The failure's class and the first line of its message.
    private static String message(Throwable cause) {
        final String m = String.valueOf(cause.getMessage());
        return cause.getClass().getSimpleName() + ": " + m.lines().findFirst().orElse("");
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
