package velnory.host;

import java.util.function.Consumer;
import qorin.outsideinterface.TermInfoImp;

/**
 * Host methods that answer wrong on purpose, for the tests of velterm
 * check-host: the demo host's methods with one fault, chosen by the system
 * property {@code velnory.wrong}. Put its jar before the demo host's on the
 * class path and run {@code velnory.demo.Main}.
 * <ul>
 *   <li>{@code cursor}: getCursor counts columns from 0, one less than
 *       checkCursor and the screen do;
 *   <li>{@code padding}: getText drops the blanks at the end of each row.
 * </ul>
 */
public final class HostMethods implements TermInfoImp.Methods {
    private static final String FAULT = System.getProperty("velnory.wrong", "");

    private final HostOperations terminal;

    public HostMethods(HostOperations terminal, Consumer<String> trace) {
        if (!FAULT.equals("cursor") && !FAULT.equals("padding"))
            throw new IllegalArgumentException("-Dvelnory.wrong=cursor|padding, not '" + FAULT + "'");
        this.terminal = terminal;
    }

    @Override
    public String getText(int row1, int col1, int row2, int col2) {
        String text = terminal.getText(row1, col1, row2, col2);
        if (text == null || !FAULT.equals("padding")) return text;
        return String.join("\n", java.util.Arrays.stream(text.split("\n", -1)).map(String::stripTrailing)
            .toArray(String[]::new));
    }

    @Override
    public int[] getCursor(int unused1, int unused2) {
        int[] at = terminal.getCursor();
        if (FAULT.equals("cursor")) at[1] -= 1;
        return at;
    }

    @Override
    public boolean checkCursor(int row, int col, int unused3, int unused4) { return terminal.checkCursor(row, col); }

    @Override
    public boolean canInput() { return terminal.canInput(); }

    @Override
    public boolean inputText(int row, int col, int unused3, int unused4, String text, boolean clearFirst) {
        return terminal.inputText(row, col, text, clearFirst);
    }

    @Override
    public boolean pressKeys(String keys) { return terminal.pressKeys(keys); }

    @Override
    public boolean checkTextEx(int row1, int col1, int row2, int col2, String text) {
        return terminal.checkTextEx(row1, col1, row2, col2, text);
    }

    @Override
    public boolean checkText(String text) { return terminal.checkText(text); }

    @Override
    public boolean setTimeOut(int ms) { return terminal.setTimeOut(ms); }

    @Override
    public boolean resetTerm(String message, int unused) { return terminal.resetTerm(message); }
}
