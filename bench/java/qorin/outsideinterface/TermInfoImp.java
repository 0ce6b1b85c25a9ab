package qorin.outsideinterface;

/**
 * The benchmark's host object: the field and the ten methods that velnorys
 * binds, each answering at once with a fixed value, so that a measured call
 * is the bridge alone and no terminal work. getText returns the same
 * 1920-character String (a 24 x 80 screen) every time; getCursor the same
 * two-element array.
 */
public class TermInfoImp {
    public static final int ROWS = 24;
    public static final int COLUMNS = 80;

    /** The session handle that init0 stores. */
    public int cppTermInfo;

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

    public native void init0();
    public native int runRequestProcessor(int port, int handle);
    public native void stop(int handle);
    public native int getProductType(int handle);
    public native int getCount(int handle);
    public native boolean setDebug(boolean on);

    public String getText(int a1, int a2, int a3, int a4) { return SCREEN; }
    public int[] getCursor(int a1, int a2) { return CURSOR; }
    public boolean checkCursor(int a1, int a2, int a3, int a4) { return true; }
    public boolean canInput() { return true; }
    public boolean inputText(int a1, int a2, int a3, int a4, String text, boolean flag) { return true; }
    public boolean pressKeys(String keys) { return true; }
    public boolean checkTextEx(int a1, int a2, int a3, int a4, String text) { return true; }
    public boolean checkText(String text) { return true; }
    public boolean setTimeOut(int value) { return true; }
    public boolean resetTerm(String text, int value) { return true; }
}
