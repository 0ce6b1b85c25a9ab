package velnory;

/**
 * The host said no to an action ({@link Terminal#type}, {@link Terminal#press},
 * {@link Terminal#reset}, {@link Terminal#setHostTimeout}): a field that is
 * not there, a text that does not fit, a key the host does not know. The
 * message names the call and its arguments (a secret text by its length
 * only). The {@code try...} forms of those calls answer {@code false} instead.
 */
public class HostRefusedException extends TerminalException {
    private static final long serialVersionUID = 1L;

    /** An exception with the library's reason as its message. */
    public HostRefusedException(String reason) {
        super(reason);
    }
}
