package qorin.outsideinterface;

import java.util.function.Consumer;
import velnory.vt.VtTerminal;

/**
 * The vt host's host object: the ten methods that the velnorys request
 * processor calls, on its own thread, over a {@link VtTerminal}, and the
 * natives of the library. Rows and columns count from 1; docs/vt-host.md
 * has what each method makes of its arguments on a VT screen.
 */
public class TermInfoImp {
    /** The server library, as {@link System#loadLibrary} takes it. */
    public static final String LIBRARY = "velnorys";

    /** Set by {@link #init0}: the session handle, 0 for none. */
    private int cppTermInfo;

    private final VtTerminal terminal;
    private final Consumer<String> trace;
    private volatile long lastCall = System.nanoTime();

    /** A host object over {@code terminal}; {@code trace}, when not null, gets one line per call. */
    public TermInfoImp(VtTerminal terminal, Consumer<String> trace) {
        this.terminal = terminal;
        this.trace = trace;
    }

    /** The handle that init0 stored, 0 before it or when it made no session. */
    public int handle() { return cppTermInfo; }

    /** System.nanoTime() at the end of the last call from a client (or of the object's making). */
    public long lastCall() { return lastCall; }

    // Implemented by velnorys.

    public native void init0();

    public native int runRequestProcessor(int port, int handle);

    public native void stop(int handle);

    public native int getProductType(int handle);

    public native int getCount(int handle);

    public native boolean setDebug(boolean on);

    // Called by velnorys, on the request processor's thread.

    public String getText(int row1, int col1, int row2, int col2) {
        String text = terminal.getText(row1, col1, row2, col2);
        log("getText(" + row1 + ", " + col1 + ", " + row2 + ", " + col2 + ") -> "
            + (text == null ? "null" : text.length() + " units"));
        return text;
    }

    public int[] getCursor(int unused1, int unused2) {
        int[] at = terminal.getCursor();
        log("getCursor() -> " + at[0] + ", " + at[1]);
        return at;
    }

    public boolean checkCursor(int row, int col, int unused3, int unused4) {
        return log("checkCursor(" + row + ", " + col + ")", terminal.checkCursor(row, col));
    }

    public boolean canInput() { return log("canInput()", terminal.canInput()); }

    public boolean inputText(int row, int col, int unused3, int unused4, String text, boolean clearFirst) {
        // The text may be a password: the trace shows its length only.
        return log("inputText(" + row + ", " + col + ", " + (text == null ? 0 : text.length()) + " chars, "
                + clearFirst + ")", terminal.inputText(row, col, text, clearFirst));
    }

    public boolean pressKeys(String keys) {
        return log("pressKeys(\"" + keys + "\")", terminal.pressKeys(keys));
    }

    public boolean checkTextEx(int row1, int col1, int row2, int col2, String text) {
        return log("checkTextEx(" + row1 + ", " + col1 + ", " + row2 + ", " + col2 + ", \"" + text + "\")",
            terminal.checkTextEx(row1, col1, row2, col2, text));
    }

    public boolean checkText(String text) {
        return log("checkText(\"" + text + "\")", terminal.checkText(text));
    }

    public boolean setTimeOut(int ms) { return log("setTimeOut(" + ms + ")", terminal.setTimeOut(ms)); }

    /** Resets the emulator; an ended program starts again. The message and number are not used. */
    public boolean resetTerm(String message, int unused) {
        String problem = terminal.resetTerm();
        if (problem != null) System.err.println("velnory-vt-host: cannot start the program again: " + problem);
        return log("resetTerm(\"" + message + "\")" + (problem == null ? "" : " (" + problem + ")"), problem == null);
    }

    private void log(String line) {
        lastCall = System.nanoTime();
        if (trace != null) trace.accept(line);
    }

    private boolean log(String call, boolean result) {
        log(call + " -> " + result);
        return result;
    }
}
