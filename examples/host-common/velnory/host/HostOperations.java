package velnory.host;

/**
 * The ten operations a host object relays, in a host's own terms: rows and
 * columns count from 1. The demo's terminal does them under its lock on the
 * caller's thread (or its window hands each to the Swing event thread); the
 * vt host's terminal does them on libvterm's screen. {@link HostMethods}
 * calls one of them for each call of the server.
 */
public interface HostOperations {
    String getText(int row1, int col1, int row2, int col2);

    int[] getCursor();

    boolean checkCursor(int row, int col);

    boolean canInput();

    boolean inputText(int row, int col, String text, boolean clearFirst);

    boolean pressKeys(String keys);

    boolean checkText(String text);

    boolean checkTextEx(int row1, int col1, int row2, int col2, String text);

    boolean setTimeOut(int ms);

    boolean resetTerm(String message);
}
