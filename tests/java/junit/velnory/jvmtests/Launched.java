package velnory.jvmtests;

import static org.junit.platform.engine.discovery.DiscoverySelectors.selectClass;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.platform.engine.TestExecutionResult;
import org.junit.platform.engine.support.descriptor.ClassSource;
import org.junit.platform.engine.support.descriptor.MethodSource;
import org.junit.platform.engine.reporting.ReportEntry;
import org.junit.platform.launcher.TestExecutionListener;
import org.junit.platform.launcher.TestIdentifier;
import org.junit.platform.launcher.core.LauncherDiscoveryRequestBuilder;
import org.junit.platform.launcher.core.LauncherFactory;

/**
 * Test classes run through JUnit's launcher in this JVM, as a build tool
 * would run them, with configuration parameters of the caller's choice:
 * what each test (and each class) came to, and the report entries published.
 */
final class Launched {
    /** A test's or a class's outcome. */
    record Outcome(TestExecutionResult.Status status, Throwable failure, List<ReportEntry> entries) {
        String message() {
            return failure == null ? "" : String.valueOf(failure.getMessage());
        }
    }

    /** By the test method's name (and an invocation's display name), or the class's simple name. */
    final Map<String, Outcome> outcomes = new LinkedHashMap<>();
    private final Map<String, List<ReportEntry>> entries = new LinkedHashMap<>();

    static Launched run(Map<String, String> configuration, Class<?>... classes) {
        final Launched l = new Launched();
        final LauncherDiscoveryRequestBuilder request = LauncherDiscoveryRequestBuilder.request()
            .configurationParameters(configuration);
        for (Class<?> c : classes) request.selectors(selectClass(c));
        LauncherFactory.create().execute(request.build(), new TestExecutionListener() {
            @Override
            public void reportingEntryPublished(TestIdentifier id, ReportEntry entry) {
                synchronized (l) {
                    l.entries.computeIfAbsent(key(id), k -> new ArrayList<>()).add(entry);
                }
            }

            @Override
            public void executionFinished(TestIdentifier id, TestExecutionResult result) {
                if (id.getSource().isEmpty()) return;  // the engine
                synchronized (l) {
                    l.outcomes.put(key(id), new Outcome(result.getStatus(), result.getThrowable().orElse(null),
                        l.entries.getOrDefault(key(id), List.of())));
                }
            }
        });
        return l;
    }

    private static String key(TestIdentifier id) {
        final Object source = id.getSource().orElse(null);
        // An invocation of a test template (a retrying test's attempt): "METHOD DISPLAY NAME".
        if (source instanceof MethodSource m && id.getUniqueId().contains("-invocation:")) {
            return m.getMethodName() + " " + id.getDisplayName();
        }
        if (source instanceof MethodSource m) return m.getMethodName();
        if (source instanceof ClassSource c) return c.getJavaClass().getSimpleName();
        return id.getDisplayName();
    }

    Outcome of(String name) {
        final Outcome o = outcomes.get(name);
        if (o == null) throw new AssertionError("no outcome for " + name + " among " + outcomes.keySet());
        return o;
    }

    /** Every test and class that did not pass, with why. */
    Map<String, String> notPassed() {
        final Map<String, String> out = new LinkedHashMap<>();
        outcomes.forEach((k, o) -> {
            if (o.status() != TestExecutionResult.Status.SUCCESSFUL) out.put(k, o.message());
        });
        return out;
    }
}
