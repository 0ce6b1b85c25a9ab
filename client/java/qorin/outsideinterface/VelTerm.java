package qorin.outsideinterface;

/**
 * Drives the terminal of a Java host application that runs the velnorys
 * request processor, through the native library velnoryc.
 *
 * <p>All methods are static: the library keeps one connection for the whole
 * process, made by the first call that needs it (port 12081 on this
 * computer's own address unless {@link #resetport} says otherwise), and
 * shared with native code of the same process that calls velnoryc's C
 * functions. Make one call at a time in the whole process: the library takes
 * no lock.
 *
 * <p>What the integer arguments select on the screen is the host's business;
 * they are passed through unchanged. A method that asks the host a yes/no
 * question returns false when there is no connection. A String argument is
 * sent up to its first U+0000; a null String returns false without
 * connecting.
 */
public final class VelTerm {
    /** The name of the native library, as {@link System#loadLibrary} takes it. */
    public static final String LIBRARY = "velnoryc";

    static {
        try {
            System.loadLibrary(LIBRARY);
        } catch (UnsatisfiedLinkError e) {
            UnsatisfiedLinkError clear = new UnsatisfiedLinkError(
                "cannot load the native library '" + LIBRARY + "' ("
                + System.mapLibraryName(LIBRARY) + ") from java.library.path="
                + System.getProperty("java.library.path") + ": " + e.getMessage());
            clear.initCause(e);
            throw clear;
        }
    }

    private VelTerm() {}

    /** The host's text for the four integers; null without a connection or for an empty text. */
    public static native String getText(int a1, int a2, int a3, int a4);

    /** The cursor as first * 100 + second; -101 when the host has none; 0 without a connection. */
    public static native long getCursor();

    /** The host's answer, 1 or 0, whether the cursor stands where the integers say; 0 without a connection. */
    public static native int checkCursor(int a1, int a2, int a3, int a4);

    /** Whether the terminal takes input now. */
    public static native boolean isInputEnabled();

    /** Types {@code text} at the place the integers select; {@code flag} is passed to the host. */
    public static native boolean input(int a1, int a2, int a3, int a4, String text, boolean flag);

    /** Presses the keys that {@code keys} names. */
    public static native boolean pressKeys(String keys);

    /** Whether {@code text} appears where the integers select. */
    public static native boolean checkTextEx(int a1, int a2, int a3, int a4, String text);

    /** Whether {@code text} appears on the screen. */
    public static native boolean checkText(String text);

    /** Passes {@code value} to the host's setTimeOut. */
    public static native boolean setTimeOut(int value);

    /** Closes the connection, if any; the next call connects again. */
    public static native void reset();

    /** Sets the port for the next connect (negative: 8007) and closes the connection. */
    public static native void resetport(int port);

    /** Passes {@code text} and {@code value} to the host's resetTerm. */
    public static native boolean resetTerm(String text, int value);
}
