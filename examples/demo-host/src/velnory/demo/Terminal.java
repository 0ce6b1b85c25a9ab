package velnory.demo;

import java.util.List;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import velnory.host.HostOperations;

/**
 * The demo's terminal: a {@link Screen} driven by the {@link SampleApp}, with
 * the ten operations that the host object offers. Rows and columns count
 * from 1.
 *
 * <p>An attention key locks the keyboard and blanks the message line; the
 * application answers after the processing delay, on a thread of its own,
 * and unlocks the keyboard. Typing (inputText, pressKeys) waits for the
 * keyboard up to the time-out; checkText and checkTextEx wait up to the
 * time-out for their text to appear. The other operations answer at once.
 *
 * <p>What the server's integer arguments mean here:
 * <ul>
 *   <li>{@code getText(row1, col1, row2, col2)}: the rectangle with these
 *       corners, both included; rows joined with "\n", none after the last.
 *       Corners off the screen move onto its edge; null (an empty text for
 *       the client) when nothing of the rectangle is left.
 *   <li>{@code getCursor(_, _)}: both ignored; returns {row, col}, or null
 *       when the window's event thread did not answer in time.
 *   <li>{@code checkCursor(row, col, _, _)}: whether the cursor is at (row,
 *       col); the last two are ignored.
 *   <li>{@code inputText(row, col, _, _, text, clearFirst)}: types text into
 *       the input field at (row, col), at the cursor for (0, 0); clearFirst
 *       blanks the field from there to its end first; the third and fourth
 *       are ignored.
 *   <li>{@code checkTextEx(row1, col1, row2, col2, text)}: text within one row
 *       of the rectangle, corners as for getText.
 *   <li>{@code setTimeOut(ms)}: how long, in milliseconds (0 to 60000), the
 *       checks wait for their text and typing waits for a locked keyboard.
 *   <li>{@code resetTerm(message, _)}: back to the sign-on screen with the
 *       message (may be empty) on its message line; the number is ignored.
 * </ul>
 * pressKeys takes characters and key names such as "[enter]", "[tab]",
 * "[pf3]" or "[clear]"; {@link Keys} lists them all.
 *
 * <p>Thread-safe: every operation holds this object's lock, which the waits
 * give up while they wait; the screen is changed only under it.
 */
public final class Terminal implements HostOperations, AutoCloseable {
    /** The longest time-out setTimeOut takes, in milliseconds. */
    public static final int MAX_TIMEOUT_MS = 60_000;
    public static final int DEFAULT_TIMEOUT_MS = 2_000;

    /** Runs the application's answers; a test can run them at once. */
    public interface Scheduler extends AutoCloseable {
        void schedule(Runnable task, long delayMs);

        @Override
        void close();
    }

    /** What a viewer needs to draw the screen, taken at one moment. */
    public static final class Snapshot {
        public final long version;
        public final String[] rows;
        public final boolean[][] input;  // [row-1][col-1]: an input position
        public final int cursorRow, cursorCol;
        public final boolean locked;

        Snapshot(long version, Screen s, boolean locked) {
            this.version = version;
            this.rows = new String[Screen.ROWS];
            this.input = new boolean[Screen.ROWS][Screen.COLS];
            for (int r = 1; r <= Screen.ROWS; r++) {
                rows[r - 1] = s.row(r);
                for (int c = 1; c <= Screen.COLS; c++) input[r - 1][c - 1] = s.isInput(r, c);
            }
            this.cursorRow = s.cursorRow();
            this.cursorCol = s.cursorCol();
            this.locked = locked;
        }
    }

    private final SampleApp app;
    private final Screen screen = new Screen();
    private final long delayMs;
    private final Scheduler scheduler;
    private int timeoutMs = DEFAULT_TIMEOUT_MS;
    private boolean locked;
    private long generation;  // changes on reset, so that a pending answer is dropped
    private long version;     // changes with every change a viewer can see

    /** A terminal whose application answers {@code delayMs} after an attention key. */
    public Terminal(String user, String password, long delayMs) {
        this(new SampleApp(user, password), delayMs, executorScheduler());
    }

    Terminal(SampleApp app, long delayMs, Scheduler scheduler) {
        this.app = app;
        this.delayMs = delayMs;
        this.scheduler = scheduler;
        synchronized (this) {
            app.signOn(screen, "");
        }
    }

    /**
     * The text of the rectangle from (row1, col1) to (row2, col2), corners
     * included, rows joined with "\n" (none after the last). Corners off the
     * screen are moved onto its edge; null when nothing is left.
     */
    public synchronized String getText(int row1, int col1, int row2, int col2) {
        return screen.text(row1, col1, row2, col2);
    }

    /** The cursor as {row, col}. */
    public synchronized int[] getCursor() { return new int[] {screen.cursorRow(), screen.cursorCol()}; }

    public synchronized boolean checkCursor(int row, int col) {
        return screen.cursorRow() == row && screen.cursorCol() == col;
    }

    /** Whether the keyboard is unlocked. */
    public synchronized boolean canInput() { return !locked; }

    /**
     * Types {@code text} into the input field at (row, col), or at the cursor
     * when row and col are both 0, after blanking the field from there to its
     * end when {@code clearFirst}. The cursor ends on the position after the
     * text, or on the field's last position when the text fills it. False, with
     * nothing changed, when the position is not in an input field, the text
     * does not fit in the rest of the field or holds a control character, or
     * the keyboard stays locked for the time-out.
     */
    public synchronized boolean inputText(int row, int col, String text, boolean clearFirst) {
        if (text == null || !awaitKeyboard()) return false;
        if (row == 0 && col == 0) {
            row = screen.cursorRow();
            col = screen.cursorCol();
        }
        if (!Screen.onScreen(row, col)) return false;
        Screen.Field f = screen.fieldAt(row, col);
        if (f == null || text.length() > f.lastCol() - col + 1) return false;
        for (int i = 0; i < text.length(); i++) if (Character.isISOControl(text.charAt(i))) return false;
        screen.moveCursor(row, col);
        if (clearFirst) screen.eraseToEnd();
        for (int i = 0; i < text.length(); i++) screen.type(text.charAt(i));
        // type() skips to the next field after the last position; stay at the field's end instead.
        if (text.length() == f.lastCol() - col + 1) screen.moveCursor(f.row, f.lastCol());
        changed();
        return true;
    }

    /**
     * Presses the keys of {@code keys} in order (see {@link Keys} for names).
     * False when the text is not well formed (nothing is done then), when a
     * key cannot be done (typing outside a field: the keys before it have
     * taken effect), or when the keyboard stays locked for the time-out.
     */
    public synchronized boolean pressKeys(String keys) {
        if (keys == null) return false;
        List<Keys.Key> parsed;
        try {
            parsed = Keys.parse(keys);
        } catch (IllegalArgumentException e) {
            return false;
        }
        if (parsed.isEmpty() || !awaitKeyboard()) return false;
        boolean ok = true;
        for (Keys.Key k : parsed) {
            if (!press(k)) {
                ok = false;
                break;
            }
        }
        changed();
        return ok;
    }

    /** Whether {@code text} appears on one row of the screen, waiting up to the time-out for it. */
    public synchronized boolean checkText(String text) {
        return checkTextEx(1, 1, Screen.ROWS, Screen.COLS, text);
    }

    /**
     * Whether {@code text} appears on one row of the rectangle (corners as
     * for getText), waiting up to the time-out for it.
     */
    public synchronized boolean checkTextEx(int row1, int col1, int row2, int col2, String text) {
        if (text == null || text.isEmpty() || screen.text(row1, col1, row2, col2) == null) return false;
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        while (!screen.contains(row1, col1, row2, col2, text)) {
            if (!waitUntil(deadline)) return false;
        }
        return true;
    }

    /** Sets the time-out of the waits, in milliseconds, 0 to {@link #MAX_TIMEOUT_MS}; false otherwise. */
    public synchronized boolean setTimeOut(int ms) {
        if (ms < 0 || ms > MAX_TIMEOUT_MS) return false;
        timeoutMs = ms;
        return true;
    }

    public synchronized int timeOut() { return timeoutMs; }

    /** A number that changes with every change a viewer can see. */
    public synchronized long version() { return version; }

    /**
     * Back to the sign-on screen, with {@code message} (may be empty) on its
     * message line; a pending answer is dropped and the keyboard unlocked.
     */
    public synchronized boolean resetTerm(String message) {
        generation++;
        locked = false;
        app.signOn(screen, message == null ? "" : message);
        changed();
        return true;
    }

    /** The current screen, for a viewer. */
    public synchronized Snapshot snapshot() { return new Snapshot(version, screen, locked); }

    /**
     * Waits until the screen differs from {@code version}, at most
     * {@code timeoutMs}; the screen then, or null when nothing changed.
     */
    public synchronized Snapshot awaitChange(long version, long timeoutMs) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        while (this.version == version) {
            long left = deadline - System.nanoTime();
            if (left <= 0) return null;
            TimeUnit.NANOSECONDS.timedWait(this, left);
        }
        return snapshot();
    }

    @Override
    public void close() { scheduler.close(); }

    // Under the lock from here on.

    private boolean press(Keys.Key k) {
        if (k.name == null) return screen.type(k.ch);
        if (k.isAttention()) {
            attention(k);
            return true;
        }
        switch (k.name) {
            case "tab": screen.tab(); return true;
            case "backtab": screen.backtab(); return true;
            case "home": screen.home(); return true;
            case "left": screen.step(-1); return true;
            case "right": screen.step(1); return true;
            case "up": screen.stepRow(-1); return true;
            case "down": screen.stepRow(1); return true;
            case "eraseeof": return screen.eraseToEnd();
            default: return false;
        }
    }

    private void attention(Keys.Key aid) {
        locked = true;
        app.clearMessage(screen);
        final long answering = generation;
        scheduler.schedule(() -> answer(answering, aid), delayMs);
    }

    private synchronized void answer(long answering, Keys.Key aid) {
        if (answering != generation) return;  // reset meanwhile
        app.attention(screen, aid);
        locked = false;
        changed();
    }

    private boolean awaitKeyboard() {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        while (locked) {
            if (!waitUntil(deadline)) return false;
        }
        return true;
    }

    // Waits for a change until the deadline; false once it has passed or on interruption.
    private boolean waitUntil(long deadline) {
        long left = deadline - System.nanoTime();
        if (left <= 0) return false;
        try {
            TimeUnit.NANOSECONDS.timedWait(this, left);
            return true;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return false;
        }
    }

    private void changed() {
        version++;
        notifyAll();
    }

    private static Scheduler executorScheduler() {
        ScheduledExecutorService ex = Executors.newSingleThreadScheduledExecutor(r -> {
            Thread t = new Thread(r, "demo-application");
            t.setDaemon(true);
            return t;
        });
        return new Scheduler() {
            @Override
            public void schedule(Runnable task, long delayMs) { ex.schedule(task, delayMs, TimeUnit.MILLISECONDS); }

            @Override
            public void close() { ex.shutdownNow(); }
        };
    }
}
