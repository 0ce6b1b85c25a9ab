package velnory;

/**
 * A call on a {@link Terminal} that failed: the message is the library's
 * reason, naming the address and port tried, such as "connect to
 * 127.0.1.1:12081: connection refused".
 */
public class TerminalException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** An exception with the library's reason as its message. */
    public TerminalException(String reason) {
        super(reason);
    }
}
