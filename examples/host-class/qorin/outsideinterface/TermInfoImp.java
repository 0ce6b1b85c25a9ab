package qorin.outsideinterface;

import velnory.testhost.HostScript;

/**
 * The tests' stand-in for the host application's class: it declares the
 * natives of velnorys and has the field and the ten methods the library
 * binds. Each host method records its call in {@link #script} and returns
 * what the script says.
 *
 * <p>{@code init0} is an instance native, as it must be; the other five
 * natives are static, since they only use their arguments.
 */
public class TermInfoImp {
    static {
        System.loadLibrary("velnorys");
    }

    /** The session handle init0 stores. */
    public int cppTermInfo;

    /** This object's calls and answers. */
    public final HostScript script = new HostScript();

    public native void init0();

    public static native int runRequestProcessor(int port, int handle);

    public static native void stop(int handle);

    public static native int getProductType(int handle);

    public static native int getCount(int handle);

    public static native boolean setDebug(boolean on);

    public String getText(int a1, int a2, int a3, int a4) {
        return (String) script.invoke("getText", a1, a2, a3, a4);
    }

    public int[] getCursor(int a1, int a2) {
        return (int[]) script.invoke("getCursor", a1, a2);
    }

    public boolean checkCursor(int a1, int a2, int a3, int a4) {
        return script.invokeBoolean("checkCursor", a1, a2, a3, a4);
    }

    public boolean canInput() {
        return script.invokeBoolean("canInput");
    }

    public boolean inputText(int a1, int a2, int a3, int a4, String text, boolean flag) {
        return script.invokeBoolean("inputText", a1, a2, a3, a4, text, flag);
    }

    public boolean pressKeys(String keys) {
        return script.invokeBoolean("pressKeys", keys);
    }

    public boolean checkTextEx(int a1, int a2, int a3, int a4, String text) {
        return script.invokeBoolean("checkTextEx", a1, a2, a3, a4, text);
    }

    public boolean checkText(String text) {
        return script.invokeBoolean("checkText", text);
    }

    public boolean setTimeOut(int value) {
        return script.invokeBoolean("setTimeOut", value);
    }

    public boolean resetTerm(String text, int value) {
        return script.invokeBoolean("resetTerm", text, value);
    }
}
