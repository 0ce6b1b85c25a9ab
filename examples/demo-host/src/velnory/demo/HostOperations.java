package velnory.demo;

/**
 * The ten operations the host object relays, in the demo's own terms: rows
 * and columns count from 1. {@link Terminal} does them under its lock on
 * the caller's thread; {@link EventThreadOperations} hands each to the Swing
 * event thread. {@link HostMethods} calls one of them.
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
