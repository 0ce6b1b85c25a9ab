package velnory;

import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Objects;

/**
 * One terminal session in a Java host application, driven over a connection
 * of its own to the host's velnorys request processor, through the native
 * library velnoryc.
 *
 * <pre>
 * try (Terminal t = Terminal.open(12081).withTimeouts(Duration.ofSeconds(2), Duration.ofSeconds(10))) {
 *     t.type("demo", 6, 53, true);
 *     t.press("[enter]");
 *     t.waitFor("Main Menu", Duration.ofSeconds(5));
 *     System.out.println(t.snapshot(Format.TEXT));
 * }
 * </pre>
 *
 * <p>Opening connects nothing: the first call connects, and so does the first
 * call after a broken connection. A call blocks until the host has answered;
 * {@link #withTimeouts} bounds the connect and each reply. A host serves one
 * client at a time, so close a Terminal you no longer need.
 *
 * <p>Answers: a host's "no" is {@code false}. A call that fails throws a
 * {@link TerminalException} whose message is the library's reason:
 * {@link NoConnectionException}, {@link BrokenConnectionException},
 * {@link TerminalTimeoutException} or {@link TextTooLongException}. Texts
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

    // All three guarded by this object's lock, which every method takes.
    private long handle;  // 0 once closed
    // What the natives hand back besides their status.
    private final Object[] out = new Object[1];
    private final int[] pair = new int[2];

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
     * Bounds the connect and each reply; {@link Duration#ZERO} waits as long
     * as it takes (the default). A reply time-out closes the connection.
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
        return this;
    }

    /** The host's text for the rectangle (row1, col1) to (row2, col2); empty when the host has none. */
    public synchronized String text(int row1, int col1, int row2, int col2) {
        answer(velGetText(handle(), row1, col1, row2, col2, out));
        return (String) take();
    }

    /** The screen's rows, top to bottom, as many as the shape has, each cut to its columns. */
    public synchronized List<String> screen() {
        final String[] rows = snapshot(Format.PLAIN).split("\n", -1);
        return List.of(Arrays.copyOf(rows, rows.length - 1));  // nothing follows the last "\n"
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

    /** Types {@code text} into the field at (row, col), blanking it first when {@code clear}. */
    public synchronized boolean type(String text, int row, int col, boolean clear) {
        return answer(velInputText(handle(), row, col, 0, 0, Objects.requireNonNull(text, "text"), clear));
    }

    /** Types {@code text} at the cursor. */
    public synchronized boolean type(String text) {
        return type(text, 0, 0, false);
    }

    /** Presses the keys that {@code keys} names: characters and key names such as "[enter]". */
    public synchronized boolean press(String keys) {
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

    /** Passes {@code value} to the host's setTimeOut (the demo host: how long its checks wait, in ms). */
    public synchronized boolean setHostTimeout(int value) {
        return answer(velSetHostTimeout(handle(), value));
    }

    /** Passes {@code message} and {@code value} to the host's resetTerm (the demo host: back to sign-on). */
    public synchronized boolean reset(String message, int value) {
        return answer(velResetTerm(handle(), Objects.requireNonNull(message, "message"), value));
    }

    /** {@code reset("", 0)}. */
    public synchronized boolean reset() {
        return reset("", 0);
    }

    /** Every place where {@code text} starts on one row of the screen, in reading order. */
    public synchronized List<Position> find(String text) {
        answer(velFindText(handle(), Objects.requireNonNull(text, "text"), out));
        final int[] places = (int[]) take();
        final List<Position> found = new ArrayList<>(places.length / 2);
        for (int i = 0; i < places.length; i += 2) found.add(new Position(places[i], places[i + 1]));
        return List.copyOf(found);
    }

    /**
     * Reads the screen until {@code text} is on it: at once, then every 20 ms.
     * Returns how long that took; throws TerminalTimeoutException when
     * {@code timeout} went by first ({@link Duration#ZERO}: one look).
     */
    public synchronized Duration waitFor(String text, Duration timeout) {
        return waitText(text, timeout, false);
    }

    /** As {@link #waitFor}, until {@code text} is no longer on the screen. */
    public synchronized Duration waitForGone(String text, Duration timeout) {
        return waitText(text, timeout, true);
    }

    /** As {@link #waitFor}, until the terminal takes input. */
    public synchronized Duration waitInput(Duration timeout) {
        final long started = System.nanoTime();
        answer(velWaitInput(handle(), millis(timeout)));
        return Duration.ofNanos(System.nanoTime() - started);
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

    private Duration waitText(String text, Duration timeout, boolean untilGone) {
        Objects.requireNonNull(text, "text");
        final long started = System.nanoTime();
        answer(velWaitText(handle(), text, millis(timeout), untilGone));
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
        final String reason = new String(velError(handle), StandardCharsets.UTF_8);
        switch (status) {
            case -1: throw new NoConnectionException(reason);
            case -2: throw new BrokenConnectionException(reason);
            case -3: case -6: throw new TerminalTimeoutException(reason);
            case -4: throw new TextTooLongException(reason);
            case -5: throw new IllegalArgumentException(reason);
            default: throw new TerminalException(reason);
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
    private static native int velGetText(long t, int r1, int c1, int r2, int c2, Object[] text);
    private static native int velGetCursor(long t, int[] rowCol);
    private static native int velCheckCursor(long t, int row, int col, int a3, int a4);
    private static native int velCanInput(long t);
    private static native int velInputText(long t, int row, int col, int a3, int a4, String text, boolean clear);
    private static native int velPressKeys(long t, String keys);
    private static native int velCheckText(long t, String text);
    private static native int velCheckTextIn(long t, int r1, int c1, int r2, int c2, String text);
    private static native int velSetHostTimeout(long t, int value);
    private static native int velResetTerm(long t, String text, int value);
    private static native int velFindText(long t, String text, Object[] places);
    private static native int velWaitText(long t, String text, int timeoutMs, boolean untilGone);
    private static native int velWaitInput(long t, int timeoutMs);
    private static native int velSnapshot(long t, int format, Object[] utf8);
}
