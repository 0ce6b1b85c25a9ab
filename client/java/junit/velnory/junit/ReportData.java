package velnory.junit;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import velnory.PrivateFiles;

/**
 * The report data of one test run (one JVM): the JSON file that
 * {@code python3 -m velnory.report merge} renders, together with the pytest
 * plugin's, into one report.
 */
final class ReportData {
    /** One terminal a test used: its last screen and the artifacts written for it (relative paths). */
    record TerminalRecord(String name, String screen, Map<String, String> artifacts) {}

    /** One test. */
    static final class TestRecord {
        final String id;
        String outcome = "passed";
        double duration;
        String message;
        final List<TerminalRecord> terminals = new ArrayList<>();
        final List<TestRecord> attempts = new ArrayList<>();  // a retried test's attempts before the last
        boolean flaky;  // it passed only on a retry
        long started;  // System.nanoTime() at the start, 0 before

        TestRecord(String id) {
            this.id = id;
        }
    }

    private final Map<String, TestRecord> tests = new LinkedHashMap<>();

    /** The record of the test {@code key} (its unique id), made when first asked for. */
    synchronized TestRecord test(String key, String id) {
        return tests.computeIfAbsent(key, k -> new TestRecord(id));
    }

    /** The ids of the tests that passed only on a retry. */
    synchronized List<String> flaky() {
        return tests.values().stream().filter(t -> t.flaky).map(t -> t.id).toList();
    }

    /**
     * Writes {@code dir/velnory-java-MACHINE-PID.json}, naming {@code artifacts}
     * relative to {@code dir} so that the two may be moved together.
     */
    synchronized Path write(Path dir, Path artifacts) throws IOException {
        Files.createDirectories(dir);
        final String machine = machine();
        final String where = dir.toAbsolutePath().normalize().relativize(artifacts.toAbsolutePath().normalize())
            .toString().replace('\\', '/');
        final StringBuilder b = new StringBuilder();
        b.append("{\"format\": \"velnory-report-data\", \"version\": 1, \"machine\": ").append(json(machine))
            .append(", \"worker\": \"main\", \"artifacts\": ").append(json(where.isEmpty() ? "." : where))
            .append(", \"tests\": [");
        String sep = "";
        for (TestRecord t : tests.values()) {
            b.append(sep).append("\n {");
            fields(b, t);
            if (!t.attempts.isEmpty()) {
                b.append(", \"attempts\": [");
                String asep = "";
                for (TestRecord a : t.attempts) {
                    b.append(asep).append('{');
                    fields(b, a);
                    b.append('}');
                    asep = ", ";
                }
                b.append("], \"flaky\": ").append(t.flaky);
            }
            b.append(", \"terminals\": [");
            String tsep = "";
            for (TerminalRecord r : t.terminals) {
                b.append(tsep).append("{\"name\": ").append(json(r.name())).append(", \"screen\": ")
                    .append(json(r.screen())).append(", \"artifacts\": {");
                String asep = "";
                for (Map.Entry<String, String> a : r.artifacts().entrySet()) {
                    b.append(asep).append(json(a.getKey())).append(": ").append(json(a.getValue()));
                    asep = ", ";
                }
                b.append("}}");
                tsep = ", ";
            }
            b.append("]}");
            sep = ",";
        }
        b.append("\n]}\n");
        final String base = "velnory-java-" + machine.replaceAll("[^A-Za-z0-9._-]", "_") + "-" + ProcessHandle.current().pid();
        Path file = dir.resolve(base + ".json");
        for (int n = 2; Files.exists(file); ++n) file = dir.resolve(base + "-" + n + ".json");
        PrivateFiles.write(file, b);
        return file;
    }

    // id, outcome, duration and message, as every record and attempt has them.
    private static void fields(StringBuilder b, TestRecord t) {
        b.append("\"id\": ").append(json(t.id)).append(", \"outcome\": ").append(json(t.outcome))
            .append(", \"duration\": ").append(String.format(java.util.Locale.ROOT, "%.3f", t.duration))
            .append(", \"message\": ").append(json(t.message));
    }

    private static String machine() {
        try {
            return Files.readString(Path.of("/proc/sys/kernel/hostname")).trim();
        } catch (IOException | RuntimeException e) {
            try {
                return java.net.InetAddress.getLocalHost().getHostName();
            } catch (IOException f) {
                return "unknown";
            }
        }
    }

    static String json(String s) {
        if (s == null) return "null";
        final StringBuilder b = new StringBuilder("\"");
        for (int i = 0; i < s.length(); ++i) {
            final char c = s.charAt(i);
            switch (c) {
                case '"': b.append("\\\""); break;
                case '\\': b.append("\\\\"); break;
                case '\n': b.append("\\n"); break;
                case '\r': b.append("\\r"); break;
                case '\t': b.append("\\t"); break;
                default:
                    if (c < 0x20 || Character.isSurrogate(c) && !validSurrogate(s, i)) {
                        b.append(String.format("\\u%04x", (int) c));
                    } else {
                        b.append(c);
                    }
            }
        }
        return b.append('"').toString();
    }

    // A lone surrogate is written escaped so that the file stays valid UTF-8.
    private static boolean validSurrogate(String s, int i) {
        final char c = s.charAt(i);
        if (Character.isHighSurrogate(c)) return i + 1 < s.length() && Character.isLowSurrogate(s.charAt(i + 1));
        return i > 0 && Character.isHighSurrogate(s.charAt(i - 1));
    }
}
