package velnory.host;

import java.util.function.Consumer;
import qorin.outsideinterface.TermInfoImp;

/**
 * The hosts' host methods: the ten calls that the velnorys request
 * processor makes on the host object ({@link TermInfoImp}), on its own
 * thread, each done by a {@link HostOperations}, with a line per call for
 * --trace. Rows and columns count from 1; the integers a host ignores are
 * named unused. What each host makes of the arguments is in its own
 * operations (the demo's terminal; docs/vt-host.md for the vt host).
 */
public final class HostMethods implements TermInfoImp.Methods {
    private final HostOperations terminal;
    private final Consumer<String> trace;
    private volatile long lastCall = System.nanoTime();

    /** The host methods over {@code terminal}; {@code trace}, when not null, gets one line per call. */
    public HostMethods(HostOperations terminal, Consumer<String> trace) {
        this.terminal = terminal;
        this.trace = trace;
    }

    @Override
    public String getText(int row1, int col1, int row2, int col2) {
        String text = terminal.getText(row1, col1, row2, col2);
        log("getText(" + row1 + ", " + col1 + ", " + row2 + ", " + col2 + ") -> "
            + (text == null ? "null" : text.length() + " units"));
        return text;
    }

    @Override
    public int[] getCursor(int unused1, int unused2) {
        int[] at = terminal.getCursor();
        log("getCursor() -> " + (at == null ? "null" : at[0] + ", " + at[1]));
        return at;
    }

    @Override
    public boolean checkCursor(int row, int col, int unused3, int unused4) {
        return log("checkCursor(" + row + ", " + col + ")", terminal.checkCursor(row, col));
    }

    @Override
    public boolean canInput() { return log("canInput()", terminal.canInput()); }

    @Override
    public boolean inputText(int row, int col, int unused3, int unused4, String text, boolean clearFirst) {
        // The text may be a password: the trace shows its length only.
        return log("inputText(" + row + ", " + col + ", " + (text == null ? 0 : text.length()) + " chars, "
                + clearFirst + ")", terminal.inputText(row, col, text, clearFirst));
    }

    @Override
    public boolean pressKeys(String keys) {
        return log("pressKeys(\"" + keys + "\")", terminal.pressKeys(keys));
    }

    @Override
    public boolean checkTextEx(int row1, int col1, int row2, int col2, String text) {
        return log("checkTextEx(" + row1 + ", " + col1 + ", " + row2 + ", " + col2 + ", \"" + text + "\")",
            terminal.checkTextEx(row1, col1, row2, col2, text));
    }

    @Override
    public boolean checkText(String text) {
        return log("checkText(\"" + text + "\")", terminal.checkText(text));
    }

    @Override
    public boolean setTimeOut(int ms) { return log("setTimeOut(" + ms + ")", terminal.setTimeOut(ms)); }

    @Override
    public boolean resetTerm(String message, int unused) {
        return log("resetTerm(\"" + message + "\")", terminal.resetTerm(message));
    }

    /** System.nanoTime() at the end of the last call from a client (or of the object's making). */
    public long lastCall() { return lastCall; }

    private void log(String line) {
        lastCall = System.nanoTime();
        if (trace != null) trace.accept(line);
    }

    private boolean log(String call, boolean result) {
        log(call + " -> " + result);
        return result;
    }
}
