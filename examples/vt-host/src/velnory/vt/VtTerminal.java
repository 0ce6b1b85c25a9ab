package velnory.vt;

import java.io.IOException;
import velnory.host.HostOperations;

/**
 * A program on a pseudo-terminal with libvterm's screen of it, in the vt
 * host's own native library (velnory-vt): the ten operations of the host
 * object. Rows and columns count from 1. Thread-safe: the library holds one
 * lock over the screen, which its reader thread updates.
 */
public final class VtTerminal implements HostOperations, AutoCloseable {
    /** The native library, as {@link System#loadLibrary} takes it. */
    public static final String LIBRARY = "velnory-vt";
    public static final int MAX_TIMEOUT_MS = 60_000;

    private final long handle;
    private final int rows, cols;

    private VtTerminal(long handle, int rows, int cols) {
        this.handle = handle;
        this.rows = rows;
        this.cols = cols;
    }

    /**
     * Starts {@code argv} on a rows x cols terminal (TERM=xterm-256color);
     * canInput asks for {@code settleMs} of quiet. IOException with the
     * reason ("nosuch: no such program in PATH") when it cannot start.
     */
    public static VtTerminal start(String[] argv, int rows, int cols, int settleMs) throws IOException {
        return new VtTerminal(start0(argv, rows, cols, settleMs), rows, cols);
    }

    public int rows() { return rows; }

    public int cols() { return cols; }

    /** The rectangle's text, rows joined with "\n"; null when nothing of it is on the screen. */
    public String getText(int row1, int col1, int row2, int col2) { return text0(handle, row1, col1, row2, col2); }

    /** {row, col}. */
    public int[] getCursor() { return cursor0(handle); }

    public boolean checkCursor(int row, int col) {
        int[] at = getCursor();
        return at[0] == row && at[1] == col;
    }

    public boolean canInput() { return canInput0(handle); }

    public boolean inputText(int row, int col, String text, boolean clearFirst) {
        return text != null && inputText0(handle, row, col, text, clearFirst);
    }

    public boolean pressKeys(String keys) { return keys != null && pressKeys0(handle, keys); }

    public boolean checkText(String text) { return checkTextEx(1, 1, rows, cols, text); }

    public boolean checkTextEx(int row1, int col1, int row2, int col2, String text) {
        return text != null && checkText0(handle, row1, col1, row2, col2, text);
    }

    public boolean setTimeOut(int ms) { return setTimeOut0(handle, ms); }

    /**
     * Resets the emulator; an ended program starts again, and when it cannot
     * the reason goes to standard error. The message is not used.
     */
    @Override
    public boolean resetTerm(String message) {
        String problem = reset0(handle);
        if (problem != null) System.err.println("velnory-vt-host: cannot start the program again: " + problem);
        return problem == null;
    }

    /** The screen's version after a change to {@code version}, or {@code version} after timeoutMs. */
    public long awaitChange(long version, int timeoutMs) { return awaitChange0(handle, version, timeoutMs); }

    /** The program's process, group and session; -1 once it has ended. */
    public int pid() { return pid0(handle); }

    public boolean running() { return pid0(handle) > 0; }

    /** Its wait status once it has ended, as waitpid gives it. */
    public int exitStatus() { return exitStatus0(handle); }

    /** Ends the program and all of its process group; later calls answer as for an ended program. */
    @Override
    public void close() { close0(handle); }

    private static native long start0(String[] argv, int rows, int cols, int settleMs) throws IOException;
    private static native String text0(long h, int row1, int col1, int row2, int col2);
    private static native int[] cursor0(long h);
    private static native boolean canInput0(long h);
    private static native boolean inputText0(long h, int row, int col, String text, boolean clearFirst);
    private static native boolean pressKeys0(long h, String keys);
    private static native boolean checkText0(long h, int row1, int col1, int row2, int col2, String text);
    private static native boolean setTimeOut0(long h, int ms);
    private static native String reset0(long h);
    private static native long awaitChange0(long h, long version, int timeoutMs);
    private static native int pid0(long h);
    private static native int exitStatus0(long h);
    private static native void close0(long h);
}
