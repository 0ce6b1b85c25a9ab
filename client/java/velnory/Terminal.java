package velnory;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Optional;
import java.util.function.Predicate;
import java.util.regex.Pattern;

/**
 * One terminal session in a Java host application, driven over a connection
 * of its own to the host's velnorys request processor, through the native
 * library velnoryc.
 *
 * <pre>
 * try (Terminal t = Terminal.open(12081)) {
 *     t.type("demo", 6, 53, true);
 *     t.typeSecret("demo", 7, 53, true);
 *     t.press("[enter]");
 *     int which = t.waitForAny(Duration.ofSeconds(5), "Main Menu", "Invalid password");
 *     System.out.println(t.snapshot(Format.TEXT));
 * }
 * </pre>
 *
 * <p>Opening connects nothing: the first call connects, and so does the first
 * call after a broken connection. A call blocks until the host has answered,
 * within the library's default reply time-out; {@link #withTimeouts} sets
 * other bounds. A host serves one client at a time, so close a Terminal you
 * no longer need.
 *
 * <p>Answers: a question's "no" ({@link #hasText}, {@link #canInput}) is
 * {@code false}; an action the host refuses ({@link #type}, {@link #press},
 * {@link #reset}, {@link #setHostTimeout}) throws {@link HostRefusedException},
 * and its {@code try...} form answers {@code false}. A call that fails throws
 * a {@link TerminalException} whose message is the library's reason:
 * {@link NoConnectionException}, {@link BrokenConnectionException},
 * {@link TerminalTimeoutException} (a wait ran out; it names what was
 * awaited), {@link NoReplyException}, {@link TextTooLongException} or
 * {@link TerminalFileException} (a trace, page or screen model file). Texts
 * are sent up to their first U+0000. A null text is a NullPointerException;
 * an empty text to look for, a shape or time-out out of range an
 * IllegalArgumentException; nothing is sent then. What the integers select
 * is the host's business; the meanings given here are the demo host's.
 *
 * <p>Threads: use a Terminal from one thread at a time; using one from two
 * threads at once is not allowed, since the calls of one would fall between
 * those of the other. Separate Terminals may be used on separate threads at
 * the same time. A closed Terminal throws IllegalStateException; a close from
 * another thread waits for the call under way, so no call ever reaches a
 * freed terminal.
 */
public final class Terminal implements AutoCloseable {
    static {
        // VelTerm loads velnoryc, with an error that says where it looked.
        try {
            Class.forName("qorin.outsideinterface.VelTerm");
        } catch (ClassNotFoundException e) {
            throw new NoClassDefFoundError(e.getMessage());
        }
    }

    private static final Duration LONGEST = Duration.ofMillis(Integer.MAX_VALUE);

    /** VEL_DEFAULT_PORT of velnory.h: the port a host serves on unless told otherwise. */
    public static final int DEFAULT_PORT = 12081;

    /** VEL_MAX_TEXT_UNITS of velnory.h: the most UTF-16 units a text sent may have. */
    public static final int MAX_TEXT_UNITS = 1023;

    /** VEL_DEFAULT_QUIET_MS of velnory.h: the quiet time after an action that counts as the host's answer. */
    public static final Duration ANSWER_QUIET = Duration.ofMillis(200);

    // All guarded by this object's lock, which every method takes.
    private long handle;  // 0 once closed
    // What the natives hand back besides their status.
    private final Object[] out = new Object[1];
    private final int[] pair = new int[2];
    private final long[] screenId = new long[1];
    private char[] room = new char[2048];  // text's units pass through here: a 24 x 80 screen and its line ends
    private Duration defaultTimeout = Duration.ofSeconds(5);
    private int rows = 24, cols = 80;  // the shape, as withShape set it

    private Terminal(long handle) {
        this.handle = handle;
    }

    /** A terminal for the host on this computer's own address at {@code port}. */
    public static Terminal open(int port) {
        return open(null, port);
    }

    /**
     * A terminal for the host at {@code address} (a dotted IPv4 address or a
     * host name, whose first IPv4 address is taken at each connect; null for
     * this computer's own address) and {@code port}.
     */
    public static Terminal open(String address, int port) {
        final long t = velOpen(address, port);
        if (t == 0) throw new OutOfMemoryError("no memory for a terminal");
        return new Terminal(t);
    }

    /**
     * As {@link #open(String, int)}, with every call recorded in the file
     * {@code trace} (see {@link #withTrace}).
     */
    public static Terminal open(String address, int port, Path trace) {
        final Terminal t = open(address, port);
        try {
            return t.withTrace(Objects.requireNonNull(trace, "trace"));
        } catch (RuntimeException e) {
            t.close();
            throw e;
        }
    }

    /**
     * Bounds the connect and each reply; {@link Duration#ZERO} waits as long
     * as it takes. A reply time-out closes the connection and throws
     * {@link NoReplyException}. New terminals have the library's defaults.
     */
    public synchronized Terminal withTimeouts(Duration connect, Duration reply) {
        answer(velSetTimeouts(handle(), millis(connect), millis(reply)));
        return this;
    }

    /**
     * The screen's shape (default 24 x 80), 1 to 1000 each: {@link #screen},
     * {@link #find}, the waits and {@link #snapshot} read the rectangle
     * (1, 1, rows, cols).
     */
    public synchronized Terminal withShape(int rows, int cols) {
        answer(velSetScreen(handle(), rows, cols));
        this.rows = rows;
        this.cols = cols;
        return this;
    }

    /** The host's text for the rectangle (row1, col1) to (row2, col2); empty when the host has none. */
    public synchronized String text(int row1, int col1, int row2, int col2) {
        answer(velReadText(handle(), row1, col1, row2, col2, room, pair, out));
        if (out[0] != null) room = (char[]) take();  // a longer text came in a room of its own
        // String(char[], int, int) compresses with the JIT's vector code, unlike JNI's NewString.
        return new String(room, 0, pair[0]);
    }

    /**
     * The screen's rows, top to bottom, as many as the shape has, each padded
     * to its columns: the core's read of the screen and the cursor, one
     * getText and one getCursor.
     */
    public synchronized List<String> screen() {
        answer(velReadScreen(handle(), out, pair, screenId));
        return List.of((String[]) take());
    }

    /** The id of the screen that {@link #screen()} read last: the same for the same rows, cursor and shape. */
    public synchronized long screenId() {
        return screenId[0];
    }

    /** The cursor; (-1, -1) when the host has none. */
    public synchronized Position cursor() {
        answer(velGetCursor(handle(), pair));
        return new Position(pair[0], pair[1]);
    }

    /** Whether the cursor stands at (row, col). */
    public synchronized boolean atCursor(int row, int col) {
        return answer(velCheckCursor(handle(), row, col, 0, 0));
    }

    /** Whether the terminal takes input now. */
    public synchronized boolean canInput() {
        return answer(velCanInput(handle()));
    }

    /**
     * Types {@code text} into the field at (row, col), blanking it first when
     * {@code clear}; throws {@link HostRefusedException} when the host says no.
     */
    public synchronized void type(String text, int row, int col, boolean clear) {
        if (!tryType(text, row, col, clear)) throw refused("type", quote(text), row, col, clear);
    }

    /** Types {@code text} at the cursor; throws {@link HostRefusedException} when the host says no. */
    public synchronized void type(String text) {
        type(text, 0, 0, false);
    }

    /** As {@link #type(String, int, int, boolean)}, answering the host's yes or no. */
    public synchronized boolean tryType(String text, int row, int col, boolean clear) {
        return answer(velInputText(handle(), row, col, 0, 0, Objects.requireNonNull(text, "text"), clear));
    }

    /**
     * As {@link #type(String, int, int, boolean)} for a text that must not be
     * kept: a trace records its length only, and so does a refusal's message.
     * (A trace holds every other text typed.)
     */
    public synchronized void typeSecret(String text, int row, int col, boolean clear) {
        if (!tryTypeSecret(text, row, col, clear)) {
            throw refused("typeSecret", "(" + text.length() + " characters)", row, col, clear);
        }
    }

    /** As {@link #typeSecret}, answering the host's yes or no. */
    public synchronized boolean tryTypeSecret(String text, int row, int col, boolean clear) {
        Objects.requireNonNull(text, "text");
        answer(velSetTraceMask(handle(), true));
        try {
            return tryType(text, row, col, clear);
        } finally {
            velSetTraceMask(handle, false);
        }
    }

    /**
     * Presses the keys that {@code keys} names: characters and key names such
     * as "[enter]"; throws {@link HostRefusedException} when the host says no.
     */
    public synchronized void press(String keys) {
        if (!tryPress(keys)) throw refused("press", quote(keys));
    }

    /** As {@link #press}, answering the host's yes or no. */
    public synchronized boolean tryPress(String keys) {
        return answer(velPressKeys(handle(), Objects.requireNonNull(keys, "keys")));
    }

    /** Whether {@code text} is on the screen, by the host's own check (which may wait up to the host's time-out). */
    public synchronized boolean hasText(String text) {
        return answer(velCheckText(handle(), Objects.requireNonNull(text, "text")));
    }

    /** Whether {@code text} is within the rectangle (row1, col1) to (row2, col2), by the host's own check. */
    public synchronized boolean hasTextIn(String text, int row1, int col1, int row2, int col2) {
        return answer(velCheckTextIn(handle(), row1, col1, row2, col2, Objects.requireNonNull(text, "text")));
    }

    /**
     * Passes {@code value} to the host's setTimeOut (the demo host: how long
     * its checks wait, in ms); throws {@link HostRefusedException} when the
     * host says no.
     */
    public synchronized void setHostTimeout(int value) {
        if (!trySetHostTimeout(value)) throw refused("setHostTimeout", value);
    }

    /** As {@link #setHostTimeout}, answering the host's yes or no. */
    public synchronized boolean trySetHostTimeout(int value) {
        return answer(velSetHostTimeout(handle(), value));
    }

    /**
     * Passes {@code message} and {@code value} to the host's resetTerm (the
     * demo host: back to sign-on); throws {@link HostRefusedException} when
     * the host says no.
     */
    public synchronized void reset(String message, int value) {
        if (!tryReset(message, value)) throw refused("reset", quote(message), value);
    }

    /** {@code reset("", 0)}. */
    public synchronized void reset() {
        reset("", 0);
    }

    /** As {@link #reset(String, int)}, answering the host's yes or no. */
    public synchronized boolean tryReset(String message, int value) {
        return answer(velResetTerm(handle(), Objects.requireNonNull(message, "message"), value));
    }

    // ---- screens by name, fields by label (docs/screens.md) ----

    /**
     * Loads the screen models in {@code path}: a folder's {@code *.json}
     * files or one file. A model of a name already loaded replaces it.
     * IllegalArgumentException naming the file and its fault; TerminalException
     * naming a file that cannot be read.
     */
    public synchronized Terminal loadScreens(Path path) {
        answer(velLoadScreens(handle(), utf8z(Objects.requireNonNull(path, "path").toString())));
        return this;
    }

    /** Adds one screen model given as its JSON text. */
    public synchronized Terminal addScreen(String json) {
        answer(velAddScreen(handle(), utf8z(Objects.requireNonNull(json, "json"))));
        return this;
    }

    /** The name of the screen showing (one read of the screen), or empty when no model knows it. */
    public synchronized Optional<String> screenName() {
        if (!answer(velScreenName(handle(), out))) return Optional.empty();
        return Optional.of(new String((byte[]) take(), StandardCharsets.UTF_8));
    }

    /**
     * The field {@code name} of the screen showing, found by its model: its
     * label on the screen and the offset from it, or its fixed place. A
     * {@link FieldException} names the screen, the field and its label, and
     * shows the screen.
     */
    public synchronized Field field(String name) {
        final int[] numbers = new int[5];
        fieldAnswer(velFindField(handle(), utf8z(Objects.requireNonNull(name, "name")), numbers, out));
        return new Field(name, numbers[0], numbers[1], numbers[2], (String) take(), numbers[3] != 0, numbers[4] != 0);
    }

    /**
     * Types each text into its field by name ({@code fill(Map.of("User",
     * "demo", "Password", secret))}), each field cleared first, in the
     * model's order. Every field is found first: when one cannot be, or is
     * read-only, a {@link FieldException} and nothing is typed. A field the
     * model marks secret is kept out of the trace. HostRefusedException,
     * naming the field, when the host says no.
     */
    public synchronized void fill(Map<String, String> texts) {
        final int count = Objects.requireNonNull(texts, "texts").size();
        final Object[] names = new Object[count];
        final String[] values = new String[count];
        int i = 0;
        for (Map.Entry<String, String> e : texts.entrySet()) {
            names[i] = utf8z(Objects.requireNonNull(e.getKey(), "name"));
            values[i++] = Objects.requireNonNull(e.getValue(), "text");
        }
        if (!fieldAnswer(velFill(handle(), names, values))) {
            throw new HostRefusedException(new String(velError(handle), StandardCharsets.UTF_8));
        }
    }

    /** Until the screen its model calls {@code name} shows; how long that took. */
    public synchronized Duration waitForScreen(String name, Duration timeout) {
        final long started = System.nanoTime();
        answer(velWaitScreen(handle(), utf8z(Objects.requireNonNull(name, "name")), millis(timeout)));
        return Duration.ofNanos(System.nanoTime() - started);
    }

    /** Until the field {@code name} holds {@code text} (trailing blanks dropped); how long that took. */
    public synchronized Duration waitForField(String name, String text, Duration timeout) {
        final long started = System.nanoTime();
        answer(velWaitField(handle(), utf8z(Objects.requireNonNull(name, "name")), Objects.requireNonNull(text, "text"),
                            millis(timeout)));
        return Duration.ofNanos(System.nanoTime() - started);
    }

    // A field's status: its own exception, with the screen after the library's words.
    private boolean fieldAnswer(int status) {
        if (status > -8 || status < -11) return answer(status);
        final String reason = new String(velError(handle), StandardCharsets.UTF_8);
        String screen;
        try {
            screen = snapshot(Format.TEXT);
        } catch (RuntimeException e) {
            screen = "(no screen: " + e.getMessage() + ")";
        }
        throw new FieldException(FieldException.Reason.values()[-8 - status], reason + "\n" + screen);
    }

    /** Every place where {@code text} starts on one row of the screen, in reading order. */
    public synchronized List<Position> find(String text) {
        answer(velFindText(handle(), Objects.requireNonNull(text, "text"), rows * cols, out));
        final int[] places = (int[]) take();
        final List<Position> found = new ArrayList<>(places.length / 2);
        for (int i = 0; i < places.length; i += 2) found.add(new Position(places[i], places[i + 1]));
        return List.copyOf(found);
    }

    /**
     * Reads the screen until {@code text} is on it: at once, then again and
     * again, each look one request. Returns how long that took; throws
     * {@link TerminalTimeoutException}, naming the text, when {@code timeout}
     * went by first ({@link Duration#ZERO}: one look).
     */
    public synchronized Duration waitFor(String text, Duration timeout) {
        return waitFor(text, null, timeout);
    }

    /** As {@link #waitFor(String, Duration)} within the terminal's {@link #defaultTimeout}. */
    public synchronized Duration waitFor(String text) {
        return waitFor(text, null, defaultTimeout);
    }

    /**
     * As {@link #waitFor(String, Duration)}, looking only within {@code area}
     * (null: the whole screen), which must lie within the screen's shape.
     */
    public synchronized Duration waitFor(String text, Area area, Duration timeout) {
        return waitText(text, area, timeout, false);
    }

    /** As {@link #waitFor(String, Duration)}, until {@code text} is no longer on the screen. */
    public synchronized Duration waitForGone(String text, Duration timeout) {
        return waitText(text, null, timeout, true);
    }

    /** As {@link #waitFor(String, Area, Duration)}, until {@code text} is no longer in {@code area}. */
    public synchronized Duration waitForGone(String text, Area area, Duration timeout) {
        return waitText(text, area, timeout, true);
    }

    /**
     * As {@link #waitFor(String, Area, Duration)}, until {@code pattern} is
     * found within one row of {@code area} (null: the whole screen).
     */
    public synchronized Duration waitFor(Pattern pattern, Area area, Duration timeout) {
        Objects.requireNonNull(pattern, "pattern");
        try {
            return waitUntil(rows -> rows.stream().anyMatch(r -> pattern.matcher(r).find()), area, timeout);
        } catch (NoReplyException e) {
            throw e;
        } catch (TerminalTimeoutException e) {  // the core's words say "the test": say which
            throw new TerminalTimeoutException("/" + pattern + "/ did not appear" + (area == null ? "" : " in " + area)
                + " on " + peer() + " within " + millis(timeout) + " ms");
        }
    }

    /** As {@link #waitFor(Pattern, Area, Duration)} on the whole screen. */
    public synchronized Duration waitFor(Pattern pattern, Duration timeout) {
        return waitFor(pattern, null, timeout);
    }

    /**
     * Until one of {@code texts} is in {@code area} (null: the whole screen);
     * returns the index of the one found (the first of them when several are).
     */
    public synchronized int waitForAny(List<String> texts, Area area, Duration timeout) {
        final String[] all = texts.toArray(new String[0]);
        for (String text : all) Objects.requireNonNull(text, "text");
        answer(velWaitAny(handle(), all, box(area), millis(timeout), pair));
        return pair[0];
    }

    /** {@code waitForAny(List.of(texts), null, timeout)}. */
    public synchronized int waitForAny(Duration timeout, String... texts) {
        return waitForAny(List.of(texts), null, timeout);
    }

    /**
     * Until the host has answered an action: it takes input again, then the
     * screen and the cursor stay the same for {@code quiet} (the core's
     * {@link #ANSWER_QUIET} unless given), both within {@code timeout}.
     */
    public synchronized Duration waitForAnswer(Duration quiet, Duration timeout) {
        final long started = System.nanoTime();
        answer(velWaitAnswer(handle(), millis(quiet == null ? ANSWER_QUIET : quiet), millis(timeout)));
        return Duration.ofNanos(System.nanoTime() - started);
    }

    /** Until the screen and the cursor have stayed the same for {@code quiet}. */
    public synchronized Duration waitUntilSettled(Duration quiet, Duration timeout) {
        final long started = System.nanoTime();
        answer(velWaitSettled(handle(), millis(quiet), millis(timeout)));
        return Duration.ofNanos(System.nanoTime() - started);
    }

    /**
     * Until the screen differs from the last one this terminal read: the
     * guard after an action, so that a wait never takes the screen from
     * before it.
     */
    public synchronized Duration waitForChange(Duration timeout) {
        final long started = System.nanoTime();
        answer(velWaitChange(handle(), millis(timeout)));
        return Duration.ofNanos(System.nanoTime() - started);
    }

    /**
     * Until {@code test} holds for the rows of {@code area} (null: the whole
     * screen), each row as wide as the area, padded with spaces. The test
     * runs on this thread during the wait; an exception it throws ends the
     * wait and comes out of this call.
     */
    public synchronized Duration waitUntil(Predicate<List<String>> test, Area area, Duration timeout) {
        Objects.requireNonNull(test, "test");
        final long started = System.nanoTime();
        answer(velWaitUntil(handle(), new Look(test), box(area), millis(timeout)));
        return Duration.ofNanos(System.nanoTime() - started);
    }

    /** As {@link #waitFor(String, Duration)}, until the terminal takes input. */
    public synchronized Duration waitInput(Duration timeout) {
        final long started = System.nanoTime();
        answer(velWaitInput(handle(), millis(timeout)));
        return Duration.ofNanos(System.nanoTime() - started);
    }

    /**
     * As {@link #waitFor(String, Duration)}, until the cursor stands at
     * (row, col). The host is asked where the cursor is on each look, so a
     * cursor that moves without a change of the screen (a tab between
     * fields) is seen too; a time-out's message says where it stood.
     */
    public synchronized Duration waitForCursor(int row, int col, Duration timeout) {
        final long started = System.nanoTime();
        answer(velWaitCursor(handle(), row, col, millis(timeout)));
        return Duration.ofNanos(System.nanoTime() - started);
    }

    /**
     * The time-out of the waits and expectations that take none (5 s unless
     * set with {@link #withDefaultTimeout}).
     */
    public synchronized Duration defaultTimeout() {
        return defaultTimeout;
    }

    /** Sets {@link #defaultTimeout}. */
    public synchronized Terminal withDefaultTimeout(Duration timeout) {
        millis(timeout);
        defaultTimeout = timeout;
        return this;
    }

    /**
     * From now on every call on this terminal is recorded in {@code trace}
     * (JSON lines, appended; see the trace format in the docs); null stops.
     * A trace holds what was typed, except through {@link #typeSecret}.
     */
    public synchronized Terminal withTrace(Path trace) {
        answer(velSetTrace(handle(), trace == null ? null : utf8z(trace.toString())));
        return this;
    }

    /** Renders the trace file {@code trace} as one self-contained HTML page {@code html}. */
    public static void traceToHtml(Path trace, Path html) {
        final int status = velTraceToHtml(utf8z(Objects.requireNonNull(trace, "trace").toString()),
                                          utf8z(Objects.requireNonNull(html, "html").toString()));
        if (status < 0) throw failure(status, new String(velError(0), StandardCharsets.UTF_8));
    }

    /** "ADDRESS:PORT" of the last connect tried (or of the one the next call makes). */
    public synchronized String peer() {
        return new String(velPeer(handle()), StandardCharsets.UTF_8);
    }

    /** The screen and the cursor rendered in {@code format}. */
    public synchronized String snapshot(Format format) {
        answer(velSnapshot(handle(), Objects.requireNonNull(format, "format").code, out));
        return new String((byte[]) take(), StandardCharsets.UTF_8);
    }

    /** Closes the connection, if any, and frees the terminal; later calls throw IllegalStateException. */
    @Override
    public synchronized void close() {
        final long t = handle;
        handle = 0;
        if (t != 0) velClose(t);
    }

    private Duration waitText(String text, Area area, Duration timeout, boolean untilGone) {
        Objects.requireNonNull(text, "text");
        final long started = System.nanoTime();
        answer(velWaitText(handle(), text, box(area), millis(timeout), untilGone));
        return Duration.ofNanos(System.nanoTime() - started);
    }

    private long handle() {
        if (handle == 0) throw new IllegalStateException("the terminal is closed");
        return handle;
    }

    private Object take() {
        final Object o = out[0];
        out[0] = null;
        return o;
    }

    // The library's statuses: 1 yes, 0 no, below 0 a failure described by its error line.
    private boolean answer(int status) {
        if (status >= 0) return status > 0;
        throw failure(status, new String(velError(handle), StandardCharsets.UTF_8));
    }

    private static RuntimeException failure(int status, String reason) {
        switch (status) {
            case -1: return new NoConnectionException(reason);
            case -2: return new BrokenConnectionException(reason);
            case -3: return new TerminalTimeoutException(reason);
            case -4: return new TextTooLongException(reason);
            case -5: return new IllegalArgumentException(reason);
            case -6: return new NoReplyException(reason);
            case -7: throw new OutOfMemoryError(reason);
            case -12: return new TerminalFileException(reason);
            default: return new TerminalException(reason);
        }
    }

    private HostRefusedException refused(String call, Object... arguments) {
        final StringBuilder b = new StringBuilder("the host at ").append(peerOrNothing()).append(" refused ")
            .append(call).append('(');
        for (int i = 0; i < arguments.length; ++i) b.append(i == 0 ? "" : ", ").append(arguments[i]);
        return new HostRefusedException(b.append(')').toString());
    }

    private String peerOrNothing() {
        try {
            return peer();
        } catch (RuntimeException e) {
            return "?";
        }
    }

    private static String quote(String text) {
        return '"' + text.replace("\\", "\\\\").replace("\"", "\\\"") + '"';
    }

    // A file name for the library: UTF-8 and a NUL.
    private static byte[] utf8z(String s) {
        final byte[] b = s.getBytes(StandardCharsets.UTF_8);
        return Arrays.copyOf(b, b.length + 1);
    }

    private static int[] box(Area area) {
        return area == null ? null : new int[] {area.row1(), area.col1(), area.row2(), area.col2()};
    }

    // What the native wait calls for each look: the area's units, row after row.
    private static final class Look {
        private final Predicate<List<String>> test;

        Look(Predicate<List<String>> test) {
            this.test = test;
        }

        boolean test(String units, int rows, int cols) {
            final List<String> split = new ArrayList<>(rows);
            for (int r = 0; r < rows; ++r) split.add(units.substring(r * cols, (r + 1) * cols));
            return test.test(List.copyOf(split));
        }
    }

    // Whole milliseconds, rounded up so that a short bound never becomes "no bound".
    private static int millis(Duration d) {
        if (Objects.requireNonNull(d, "time-out").isNegative()) {
            throw new IllegalArgumentException("negative time-out " + d);
        }
        if (d.compareTo(LONGEST) >= 0) return Integer.MAX_VALUE;
        final long ms = d.toMillis();
        return d.equals(Duration.ofMillis(ms)) ? (int) ms : (int) ms + 1;
    }

    // One native per vel_* function, each a thin call; outputs go to out[0] or pair.
    private static native long velOpen(String address, int port);
    private static native void velClose(long t);
    private static native byte[] velError(long t);
    private static native int velSetTimeouts(long t, int connectMs, int replyMs);
    private static native int velSetScreen(long t, int rows, int cols);
    private static native int velReadText(long t, int r1, int c1, int r2, int c2, char[] room, int[] length,
                                          Object[] grown);
    private static native int velGetCursor(long t, int[] rowCol);
    private static native int velCheckCursor(long t, int row, int col, int third, int fourth);
    private static native int velCanInput(long t);
    private static native int velInputText(long t, int row, int col, int third, int fourth, String text, boolean clear);
    private static native int velPressKeys(long t, String keys);
    private static native int velCheckText(long t, String text);
    private static native int velCheckTextIn(long t, int r1, int c1, int r2, int c2, String text);
    private static native int velSetHostTimeout(long t, int value);
    private static native int velResetTerm(long t, String text, int value);
    private static native int velFindText(long t, String text, int capacity, Object[] places);
    private static native int velWaitText(long t, String text, int[] area, int timeoutMs, boolean untilGone);
    private static native int velWaitAny(long t, String[] texts, int[] area, int timeoutMs, int[] which);
    private static native int velWaitSettled(long t, int quietMs, int timeoutMs);
    private static native int velWaitAnswer(long t, int quietMs, int timeoutMs);
    private static native int velReadScreen(long t, Object[] rows, int[] rowCol, long[] id);
    private static native int velWaitChange(long t, int timeoutMs);
    private static native int velWaitUntil(long t, Object look, int[] area, int timeoutMs);
    private static native int velSetTrace(long t, byte[] path);
    private static native int velSetTraceMask(long t, boolean on);
    private static native int velTraceToHtml(byte[] trace, byte[] html);
    private static native byte[] velPeer(long t);
    private static native int velWaitInput(long t, int timeoutMs);
    private static native int velWaitCursor(long t, int row, int col, int timeoutMs);
    private static native int velSnapshot(long t, int format, Object[] utf8);
    private static native int velLoadScreens(long t, byte[] path);
    private static native int velAddScreen(long t, byte[] json);
    private static native int velScreenName(long t, Object[] name);
    private static native int velWaitScreen(long t, byte[] name, int timeoutMs);
    private static native int velFindField(long t, byte[] name, int[] numbers, Object[] text);
    private static native int velWaitField(long t, byte[] name, String text, int timeoutMs);
    private static native int velFill(long t, Object[] names, String[] texts);
}
