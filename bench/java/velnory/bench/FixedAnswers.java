package velnory.bench;

import qorin.outsideinterface.TermInfoImp;

/**
 * The benchmark's host methods: each answers at once with a fixed value, so
 * that a measured call is the bridge alone and no terminal work. getText
 * returns the same 1920-character String (a 24 x 80 screen) every time;
 * getCursor the same two-element array.
 */
final class FixedAnswers implements TermInfoImp.Methods {
    static final int ROWS = 24;
    static final int COLUMNS = 80;

    private static final String SCREEN = screen();
    private static final int[] CURSOR = {3, 7};

    private static String screen() {
        StringBuilder b = new StringBuilder(ROWS * COLUMNS);
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLUMNS; ++column) {
                b.append((char) ('A' + (row + column) % 26));
            }
        }
        return b.toString();
    }

    @Override public String getText(int a1, int a2, int a3, int a4) { return SCREEN; }
    @Override public int[] getCursor(int a1, int a2) { return CURSOR; }
    @Override public boolean checkCursor(int a1, int a2, int a3, int a4) { return true; }
    @Override public boolean canInput() { return true; }
    @Override public boolean inputText(int a1, int a2, int a3, int a4, String text, boolean flag) { return true; }
    @Override public boolean pressKeys(String keys) { return true; }
    @Override public boolean checkTextEx(int a1, int a2, int a3, int a4, String text) { return true; }
    @Override public boolean checkText(String text) { return true; }
    @Override public boolean setTimeOut(int value) { return true; }
    @Override public boolean resetTerm(String text, int value) { return true; }
}
