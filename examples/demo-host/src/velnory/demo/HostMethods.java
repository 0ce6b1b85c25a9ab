package velnory.demo;

import java.util.function.Consumer;
import qorin.outsideinterface.TermInfoImp;

/**
 * The demo's host methods: the ten calls that the velnorys request
 * processor makes on the host object ({@link TermInfoImp}), on its own
 * thread, done by the demo's {@link HostOperations} (its terminal, or the
 * window's hand-off to the event thread). Rows and columns count from 1.
 *
 * <p>What the integer arguments mean here:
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
 * "[pf3]" or "[clear]"; {@code velnory.demo.Keys} lists them all.
 */
final class HostMethods implements TermInfoImp.Methods {
    private final HostOperations terminal;
    private final Consumer<String> trace;

    /** The host methods over {@code terminal}; {@code trace}, when not null, gets one line per call. */
    HostMethods(HostOperations terminal, Consumer<String> trace) {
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

    private void log(String line) {
        if (trace != null) trace.accept(line);
    }

    private boolean log(String call, boolean result) {
        log(call + " -> " + result);
        return result;
    }
}
