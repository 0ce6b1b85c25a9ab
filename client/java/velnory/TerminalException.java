package velnory;

/**
 * A call on a {@link Terminal} that failed: the message is the library's
 * reason, naming the address and port tried, such as "connect to
 * 127.0.1.1:12081: connection refused". A host's "no" is never an exception:
 * it is {@code false}.
 */
public class TerminalException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public TerminalException(String reason) {
        super(reason);
    }
}
