package qorin.outsideinterface;

/**
 * Our stand-in for the host application's class, the one that the demo
 * host, the tests' hosts and the benchmark's host bind: the field and the
 * natives that velnorys implements, and the ten host methods that its
 * request processor calls, on its own thread. Each host method hands its
 * call to the {@link Methods} the object was made with, so that what a host
 * does (the demo's terminal, a test's script, the benchmark's fixed answers)
 * is the only part that differs, and the natives are declared once.
 *
 * <p>It loads no library: a program loads {@link #LIBRARY} before it makes
 * a host object.
 */
public class TermInfoImp {
    /** The server library, as {@link System#loadLibrary} takes it. */
    public static final String LIBRARY = "velnorys";

    /** What the ten host methods do; the integers mean what the host says. */
    public interface Methods {
        String getText(int a1, int a2, int a3, int a4);

        int[] getCursor(int a1, int a2);

        boolean checkCursor(int a1, int a2, int a3, int a4);

        boolean canInput();

        boolean inputText(int a1, int a2, int a3, int a4, String text, boolean clearFirst);

        boolean pressKeys(String keys);

        boolean checkTextEx(int a1, int a2, int a3, int a4, String text);

        boolean checkText(String text);

        boolean setTimeOut(int value);

        boolean resetTerm(String text, int value);
    }

    /** Set by {@link #init0}: the session handle, 0 for none. */
    public int cppTermInfo;

    private final Methods methods;

    /** A host object whose host methods are {@code methods}'. */
    public TermInfoImp(Methods methods) {
        this.methods = methods;
    }

    /** The handle that init0 stored, 0 before it or when it made no session. */
    public int handle() { return cppTermInfo; }

    // Implemented by velnorys. Only init0 looks at the object; the others take a handle.

    public native void init0();

    public native int runRequestProcessor(int port, int handle);

    public native void stop(int handle);

    public native int getProductType(int handle);

    public native int getCount(int handle);

    public native boolean setDebug(boolean on);

    // Called by velnorys, on the request processor's thread.

    public String getText(int a1, int a2, int a3, int a4) { return methods.getText(a1, a2, a3, a4); }

    public int[] getCursor(int a1, int a2) { return methods.getCursor(a1, a2); }

    public boolean checkCursor(int a1, int a2, int a3, int a4) { return methods.checkCursor(a1, a2, a3, a4); }

    public boolean canInput() { return methods.canInput(); }

    public boolean inputText(int a1, int a2, int a3, int a4, String text, boolean clearFirst) {
        return methods.inputText(a1, a2, a3, a4, text, clearFirst);
    }

    public boolean pressKeys(String keys) { return methods.pressKeys(keys); }

    public boolean checkTextEx(int a1, int a2, int a3, int a4, String text) {
        return methods.checkTextEx(a1, a2, a3, a4, text);
    }

    public boolean checkText(String text) { return methods.checkText(text); }

    public boolean setTimeOut(int value) { return methods.setTimeOut(value); }

    public boolean resetTerm(String text, int value) { return methods.resetTerm(text, value); }
}
