package velnory;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.regex.Pattern;
import org.opentest4j.AssertionFailedError;

/**
 * Expectations on a terminal's screen that wait: each looks again and again
 * until it holds or the time-out (the terminal's {@link Terminal#defaultTimeout},
 * or {@link #within}) runs out, then fails with an
 * {@link AssertionFailedError} that carries what was expected and the screen
 * that was there, so that an IDE shows the two side by side.
 *
 * <pre>
 * Expect.that(terminal).hasText("Main Menu").hasCursor(21, 7);
 * Expect.that(terminal).within(Duration.ofSeconds(10)).hasText(Pattern.compile("Customer \\d+ found"));
 * Expect.soft(terminal).hasText("Signed on as demo.", new Area(24, 1, 24, 80));
 * Expect.that(terminal).matchesScreen("lookup", new Area(1, 60, 1, 80));
 * Expect.that(terminal).isOn("Customer Lookup").hasField("Name", "Chen Mei");   // by the screen models
 * </pre>
 *
 * <p>{@link #soft} expectations record their failures and let the test go
 * on; the JUnit extension ({@code velnory.junit.VelnoryExtension}) fails the
 * test at its end with all of them, and {@link #verifySoft} does so anywhere
 * else.
 *
 * <p>Golden screens ({@link #matchesScreen}) are text files, one row a line,
 * in the folder named by the system property {@code velnory.screens}
 * (default {@code src/test/resources/__screens__}); with
 * {@code -Dvelnory.updateScreens=true} the expectation writes the screen
 * there instead of comparing it.
 *
 * <p>A terminal that fails (no connection, no reply) throws its
 * {@link TerminalException}, soft or not: that is no expectation's answer.
 */
public final class Expect {
    private static final Map<Terminal, List<AssertionError>> SOFT = new IdentityHashMap<>();

    private final Terminal t;
    private final boolean soft;
    private final Duration timeout;  // null: the terminal's default

    private Expect(Terminal t, boolean soft, Duration timeout) {
        this.t = Objects.requireNonNull(t, "terminal");
        this.soft = soft;
        this.timeout = timeout;
    }

    /** Expectations on {@code terminal} that throw when they fail. */
    public static Expect that(Terminal terminal) {
        return new Expect(terminal, false, null);
    }

    /** Expectations on {@code terminal} that record their failures for the test's end. */
    public static Expect soft(Terminal terminal) {
        return new Expect(terminal, true, null);
    }

    /** The same expectations with their own time-out. */
    public Expect within(Duration timeout) {
        if (Objects.requireNonNull(timeout, "timeout").isNegative()) {
            throw new IllegalArgumentException("negative time-out " + timeout);
        }
        return new Expect(t, soft, timeout);
    }

    /** The soft failures recorded for {@code terminal} so far, oldest first; the record is emptied. */
    public static List<AssertionError> softFailures(Terminal terminal) {
        synchronized (SOFT) {
            final List<AssertionError> failures = SOFT.remove(terminal);
            return failures == null ? List.of() : List.copyOf(failures);
        }
    }

    /** Throws the soft failures recorded for {@code terminal}, all in one error, and empties the record. */
    public static void verifySoft(Terminal terminal) {
        final AssertionError e = combined(softFailures(terminal));
        if (e != null) throw e;
    }

    /** One error for {@code failures}: null for none, the failure itself for one. */
    public static AssertionError combined(List<AssertionError> failures) {
        if (failures.isEmpty()) return null;
        if (failures.size() == 1) return failures.get(0);
        final StringBuilder b = new StringBuilder(failures.size() + " soft expectations failed:");
        for (AssertionError f : failures) b.append("\n- ").append(firstLine(f.getMessage()));
        final AssertionError all = new AssertionError(b.toString());
        failures.forEach(all::addSuppressed);
        return all;
    }

    /** Until {@code text} is on the screen. */
    public Expect hasText(String text) {
        return hasText(text, null);
    }

    /** Until {@code text} is within {@code area} (null: the whole screen). */
    public Expect hasText(String text, Area area) {
        Objects.requireNonNull(text, "text");
        return check(() -> t.waitFor(text, area, timeout()), "\"" + text + "\" to appear", text, area);
    }

    /** Until {@code pattern} is found within one row of the screen. */
    public Expect hasText(Pattern pattern) {
        return hasText(pattern, null);
    }

    /** Until {@code pattern} is found within one row of {@code area} (null: the whole screen). */
    public Expect hasText(Pattern pattern, Area area) {
        Objects.requireNonNull(pattern, "pattern");
        return check(() -> t.waitFor(pattern, area, timeout()), "/" + pattern + "/ to appear", pattern.pattern(), area);
    }

    /** Until {@code text} is not on the screen. */
    public Expect hasNoText(String text) {
        return hasNoText(text, null);
    }

    /** Until {@code text} is not within {@code area} (null: the whole screen). */
    public Expect hasNoText(String text, Area area) {
        Objects.requireNonNull(text, "text");
        return check(() -> t.waitForGone(text, area, timeout()), "\"" + text + "\" to go", "no " + text, area);
    }

    /** Until no row of {@code area} (null: the whole screen) holds {@code pattern}. */
    public Expect hasNoText(Pattern pattern, Area area) {
        Objects.requireNonNull(pattern, "pattern");
        return check(() -> t.waitUntil(rows -> rows.stream().noneMatch(r -> pattern.matcher(r).find()), area, timeout()),
                     "/" + pattern + "/ to go", "no " + pattern.pattern(), area);
    }

    /** Until no row of the screen holds {@code pattern}. */
    public Expect hasNoText(Pattern pattern) {
        return hasNoText(pattern, null);
    }

    /** Until the terminal takes input. */
    public Expect acceptsInput() {
        return check(() -> t.waitInput(timeout()), "the terminal to take input", "input taken", null);
    }

    /**
     * Until the cursor stands at (row, col): the host is asked where it is
     * on each look ({@link Terminal#waitForCursor}), so a cursor that moves
     * without a change of the screen counts.
     */
    public Expect hasCursor(int row, int col) {
        final Position want = new Position(row, col);
        try {
            t.waitForCursor(row, col, timeout());
            return this;
        } catch (NoReplyException e) {
            throw e;
        } catch (TerminalTimeoutException e) {
            final Position found = t.cursor();
            return fail(new AssertionFailedError(
                "expected the cursor at " + want + " within " + millis() + " ms, found " + found + "\n"
                    + t.snapshot(Format.TEXT), want, found));
        }
    }

    /** Until the screen its model calls {@code screen} shows ({@link Terminal#loadScreens}). */
    public Expect isOn(String screen) {
        Objects.requireNonNull(screen, "screen");
        return check(() -> t.waitForScreen(screen, timeout()), "to be on \"" + screen + "\"", screen, null);
    }

    /** Until the field {@code name} of the screen showing holds {@code text} (trailing blanks dropped). */
    public Expect hasField(String name, String text) {
        Objects.requireNonNull(name, "name");
        Objects.requireNonNull(text, "text");
        return check(() -> t.waitForField(name, text, timeout()), "the field \"" + name + "\" to hold \"" + text + "\"",
                     text, null);
    }

    /**
     * Until the screen, with each of {@code masks} blanked, is the golden
     * screen {@code name} ({@code name.txt} in the screens folder). With
     * {@code velnory.updateScreens=true} it writes the screen there instead.
     */
    public Expect matchesScreen(String name, Area... masks) {
        Objects.requireNonNull(name, "name");
        // As in Python: a name starts with a letter, digit or '_', so that it is no option and no hidden file.
        if (!name.matches("[A-Za-z0-9_][A-Za-z0-9._-]*")) {
            throw new IllegalArgumentException("a golden screen's name is letters, digits, '.', '_' and '-': " + name);
        }
        final Path file = screensFolder().resolve(name + ".txt");
        try {
            if (Boolean.getBoolean("velnory.updateScreens")) {
                Files.createDirectories(file.getParent());
                PrivateFiles.write(file, joined(golden(masked(t.screen(), masks))));
                return this;
            }
            if (!Files.exists(file)) {
                return fail(new AssertionFailedError("no golden screen " + file
                    + "; run once with -Dvelnory.updateScreens=true to write it from the screen"));
            }
            // A line may end in "\r\n" (a checkout with autocrlf), as Python reads it too.
            final List<String> golden = List.of(Files.readString(file, StandardCharsets.UTF_8).split("\r?\n", -1));
            final List<String> want =
                golden(golden.subList(0, golden.size() - (golden.get(golden.size() - 1).isEmpty() ? 1 : 0)));
            try {
                t.waitUntil(rows -> golden(masked(rows, masks)).equals(want), null, timeout());
                return this;
            } catch (NoReplyException e) {
                throw e;
            } catch (TerminalTimeoutException e) {
                final List<String> seen = golden(masked(t.screen(), masks));
                return fail(new AssertionFailedError("expected the screen to match " + file + " within " + millis()
                    + " ms; rows that differ (- golden, + screen):\n" + diff(want, seen), joined(want), joined(seen)));
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    private interface Wait {
        void run();
    }

    private Expect check(Wait wait, String what, Object expected, Area area) {
        try {
            wait.run();
            return this;
        } catch (NoReplyException e) {
            throw e;
        } catch (TerminalTimeoutException e) {
            final String where = area == null ? "" : " in " + area;
            final List<String> rows = t.screen();
            final String actual = joined(area == null ? rows : cut(rows, area));
            return fail(new AssertionFailedError("expected " + what + where + " within " + millis() + " ms ("
                + e.getMessage() + ")\n" + t.snapshot(Format.TEXT), expected, actual, e));
        }
    }

    private Expect fail(AssertionFailedError e) {
        if (!soft) throw e;
        synchronized (SOFT) {
            SOFT.computeIfAbsent(t, k -> new ArrayList<>()).add(e);
        }
        return this;
    }

    private Duration timeout() {
        return timeout != null ? timeout : t.defaultTimeout();
    }

    private long millis() {
        return timeout().toMillis();
    }

    private static Path screensFolder() {
        return Path.of(System.getProperty("velnory.screens", "src/test/resources/__screens__"));
    }

    // The rows with each mask's cells blanked.
    static List<String> masked(List<String> rows, Area... masks) {
        final List<String> out = new ArrayList<>(rows.size());
        for (int r = 0; r < rows.size(); ++r) {
            final char[] cells = rows.get(r).toCharArray();
            for (Area m : masks) {
                if (r + 1 < m.row1() || r + 1 > m.row2()) continue;
                for (int c = Math.max(m.col1(), 1); c <= Math.min(m.col2(), cells.length); ++c) cells[c - 1] = ' ';
            }
            out.add(new String(cells));
        }
        return out;
    }

    private static List<String> cut(List<String> rows, Area a) {
        final List<String> out = new ArrayList<>();
        for (int r = Math.max(a.row1(), 1); r <= Math.min(a.row2(), rows.size()); ++r) {
            final String row = rows.get(r - 1);
            out.add(row.substring(Math.min(a.col1() - 1, row.length()), Math.min(a.col2(), row.length())));
        }
        return out;
    }

    private static String diff(List<String> want, List<String> seen) {
        final StringBuilder b = new StringBuilder();
        for (int r = 0; r < Math.max(want.size(), seen.size()); ++r) {
            final String w = r < want.size() ? want.get(r) : null, s = r < seen.size() ? seen.get(r) : null;
            if (Objects.equals(w, s)) continue;
            final String n = String.format("%2d", r + 1);
            if (w != null) b.append(n).append(" - |").append(w).append("|\n");
            if (s != null) b.append(n).append(" + |").append(s).append("|\n");
        }
        return b.toString();
    }

    // A golden screen's file, the same in every front end: its rows, each
    // without the blanks (U+0020) at its end and ended by "\n", no header.
    // Both the file and the screen are compared in this form.
    static List<String> golden(List<String> rows) {
        final List<String> out = new ArrayList<>(rows.size());
        for (String row : rows) {
            int end = row.length();
            while (end > 0 && row.charAt(end - 1) == ' ') --end;
            out.add(row.substring(0, end));
        }
        return out;
    }

    private static String joined(List<String> rows) {
        return String.join("\n", rows) + "\n";
    }

    private static String firstLine(String s) {
        if (s == null) return "";
        final int nl = s.indexOf('\n');
        return nl < 0 ? s : s.substring(0, nl);
    }
}
